// SPDX-License-Identifier: GPL-3.0-or-later
// Where Delete puts a Same file for a moment, on Windows: DIR\.pairsift-aside\PID-START\NAME,
// hidden, reached by renames on the file's own volume; START is the process's creation time, as
// process ids are reused. The area inherits the directory's permissions: Windows gives no
// "writable by nobody else" bit to check, so the area is only ours by its name.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "actions/action_error.h"
#include "actions/set_aside.h"
#include "core/fix_path.h"
#include "core/win_handle.h"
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

std::uint64_t Ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// When a process was created, in 100 ns ticks since 1601; 0 when that cannot be told.
std::uint64_t CreatedAt(HANDLE hProcess) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(hProcess, &created, &exited, &kernel, &user)) return 0;
    return Ticks(created);
}

// Whether the process that made an area (its id, and its creation time where the name tells it)
// may still be at work in it. An older name without the time counts as its maker's only while a
// process of that id runs that was created before the area last changed.
bool MakerMayRun(DWORD nPid, std::optional<std::uint64_t> nStart, const std::string& sOwn) {
    if (nPid == GetCurrentProcessId()) return false;  // an earlier Delete of this very process
    win::UniqueHandle h(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, nPid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;  // another user's: it cannot be told
    if (WaitForSingleObject(h.get(), 0) != WAIT_TIMEOUT) return false;
    const std::uint64_t nCreated = CreatedAt(h.get());
    if (nStart) return nCreated == 0 || nCreated == *nStart;
    WIN32_FILE_ATTRIBUTE_DATA area;
    if (nCreated == 0 || !GetFileAttributesExW(Long(sOwn).c_str(), GetFileExInfoStandard, &area))
        return false;
    return nCreated <= Ticks(area.ftLastWriteTime) + 20000000;  // two seconds of slack
}

// The owner an area's name tells, "PID-START" or the older "PID"; false for any other name.
bool ParseArea(const std::string& sName, DWORD& nPid, std::optional<std::uint64_t>& nStart) {
    const auto number = [](const std::string& s, std::size_t nMax) {
        return !s.empty() && s.size() <= nMax && s.find_first_not_of("0123456789") == s.npos;
    };
    const std::size_t nDash = sName.find('-');
    const std::string sPid = sName.substr(0, nDash);
    if (!number(sPid, 10)) return false;
    nPid = static_cast<DWORD>(std::stoull(sPid));
    nStart.reset();
    if (nDash == std::string::npos) return true;
    const std::string sStart = sName.substr(nDash + 1);
    if (!number(sStart, 20)) return false;
    nStart = std::stoull(sStart);
    return true;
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
    : dir_(FixPath(sDir)),
      own_(std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(CreatedAt(GetCurrentProcess()))) {}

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

bool AsideArea::SetAside(const std::string& sName) {
    // The area is made for the file, and the file is what the user looks for: every failure is
    // told of the file.
    try {
        Open();
        if (MoveToFreeName(dir_ + sName, AsidePath(sName))) return true;
        FailDelete(dir_ + sName, std::make_error_code(std::errc::file_exists));
    } catch (const FileActionError& e) {
        const std::error_code ec = e.code();
        if (ec == win::Win32Error(ERROR_DISK_FULL) || ec == win::Win32Error(ERROR_HANDLE_DISK_FULL))
            return false;
        if (e.path() == dir_ + sName) throw;
        throw FileActionError(FileOperation::Delete, dir_ + sName, ec);
    }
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
        DWORD nPid = 0;
        std::optional<std::uint64_t> nStart;
        if (!ParseArea(sPid, nPid, nStart)) continue;  // not one of ours
        const std::string sOwn = sArea + "\\" + sPid;
        if (MakerMayRun(nPid, nStart, sOwn)) continue;
        // The user learns of every file found: it was hidden since that Delete was interrupted.
        for (const std::string& sName : Names(sOwn, false)) {
            const std::string sAside = sOwn + "\\" + sName;
            if (MoveToFreeName(sAside, FixPath(sDir) + sName))
                oReport.kept.push_back({FixPath(sDir) + sName, KeepReason::PutBack});
            else
                oReport.kept.push_back({sAside, KeepReason::LeftAside});
        }
        RemoveDirectoryW(Long(sOwn).c_str());
    }
    RemoveDirectoryW(win::Widen(sArea).c_str());
}

}  // namespace pairsift
