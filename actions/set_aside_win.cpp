// SPDX-License-Identifier: GPL-3.0-or-later
// Where Delete puts a Same file for a moment, on Windows: DIR\.pairsift-aside\PID\NAME, hidden,
// reached by renames on the file's own volume. The area inherits the directory's permissions:
// Windows gives no "writable by nobody else" bit to check, so the area is only ours by its name
// and its process id.
#include <windows.h>

#include "actions/action_error.h"
#include "actions/set_aside.h"
#include "core/fix_path.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

constexpr const char* kArea = ".pairsift-aside";

[[noreturn]] void FailDelete(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Delete, sPath, ec);
}

std::wstring Long(const std::string& sPath) {
    try {
        return win::LongPath(sPath);
    } catch (const std::system_error& e) {
        FailDelete(sPath, e.code());
    }
}

// Renames sFrom to a free name sTo; false when sTo is taken.
bool MoveToFreeName(const std::string& sFrom, const std::string& sTo) {
    if (MoveFileExW(Long(sFrom).c_str(), Long(sTo).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD nError = GetLastError();
    if (nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS) return false;
    FailDelete(sFrom, win::Win32Error(nError));
}

void MakeDirectory(const std::string& sPath, bool bHidden) {
    const std::wstring sLong = Long(sPath);
    if (!CreateDirectoryW(sLong.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        FailDelete(sPath, win::LastError());
    if (bHidden) SetFileAttributesW(sLong.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

bool ProcessRuns(DWORD nPid) {
    if (nPid == GetCurrentProcessId()) return true;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, nPid);
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;  // another user's: it runs
    const bool bRuns = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return bRuns;
}

// The names in a directory, "." and ".." left out; directories or files only.
std::vector<std::string> Names(const std::string& sDir, bool bDirectories) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((Long(sDir) + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view sName(data.cFileName);
        if (sName == L"." || sName == L"..") continue;
        if (((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == bDirectories)
            names.push_back(win::Narrow(sName));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
}

}  // namespace

AsideArea::AsideArea(const std::string& sDir)
    : dir_(FixPath(sDir)), own_(std::to_string(GetCurrentProcessId())) {}

AsideArea::~AsideArea() {
    // Only empty ones go; the system refuses the others.
    RemoveDirectoryW(win::Widen(dir_ + kArea + "\\" + own_).c_str());
    RemoveDirectoryW(win::Widen(dir_ + kArea).c_str());
}

void AsideArea::Open() {
    MakeDirectory(dir_ + kArea, true);
    MakeDirectory(dir_ + kArea + "\\" + own_, false);
}

std::string AsideArea::AsidePath(const std::string& sName) const {
    return dir_ + kArea + "\\" + own_ + "\\" + sName;
}

void AsideArea::SetAside(const std::string& sName) {
    Open();
    if (!MoveToFreeName(dir_ + sName, AsidePath(sName)))
        FailDelete(dir_ + sName, std::make_error_code(std::errc::file_exists));
}

bool AsideArea::PutBack(const std::string& sName) {
    return MoveToFreeName(AsidePath(sName), dir_ + sName);
}

void AsideArea::Remove(const std::string& sName) {
    const std::string sAside = AsidePath(sName);
    if (!DeleteFileW(Long(sAside).c_str())) FailDelete(dir_ + sName, win::LastError());
}

void RecoverSetAside(const std::string& sDir, ActionReport& oReport) {
    const std::string sArea = FixPath(sDir) + kArea;
    for (const std::string& sPid : Names(sArea, true)) {
        char* pEnd = nullptr;
        const unsigned long nPid = std::strtoul(sPid.c_str(), &pEnd, 10);
        if (sPid.empty() || *pEnd != '\0') continue;  // not one of ours
        if (nPid != GetCurrentProcessId() && ProcessRuns(static_cast<DWORD>(nPid))) continue;
        const std::string sOwn = sArea + "\\" + sPid;
        for (const std::string& sName : Names(sOwn, false)) {
            const std::string sAside = sOwn + "\\" + sName;
            if (!MoveToFreeName(sAside, FixPath(sDir) + sName))
                oReport.kept.push_back({sAside, KeepReason::LeftAside});
        }
        RemoveDirectoryW(Long(sOwn).c_str());
    }
    RemoveDirectoryW(win::Widen(sArea).c_str());
}

}  // namespace pairsift
