// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "actions/aside_dir.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

// Implements the aside primitives on Windows by path. An AsideDir here is only its path text with
// a descriptor of -1, so nothing stays open between calls and a name is resolved anew each time.
// The functions that call the system directly first build a long path with Long, which turns a
// thrown std::system_error into a returned code, and they stop there if it fails. OpenOwnDir
// decides by attributes whether an area may be used.
constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, not in every SDK

std::string Join(const std::string& sDir, const std::string& sName) {
    return sDir + "\\" + sName;
}

// The long form of sDir\sName, so that a path of any length works; the reason when it has none.
std::error_code Long(const AsideDir& dir, const std::string& sName, std::wstring& out) {
    try {
        // An empty sName stands for the directory itself, which avoids a trailing backslash.
        out = win::LongPath(sName.empty() ? dir.path() : Join(dir.path(), sName));
    } catch (const std::system_error& e) {
        return e.code();
    }
    return {};
}

}  // namespace

const bool kAsideOwnershipProven = false;

void AsideDir::reset() {
    fd_ = -1;  // Windows names directories by path: nothing is held
}

std::error_code OpenBaseDir(const std::string& sPath, AsideDir& out) {
    std::wstring sLong;
    // The temporary AsideDir only carries the path into Long; out is left untouched unless a long
    // form was found.
    if (std::error_code ec = Long(AsideDir(sPath, -1), {}, sLong)) return ec;
    out = AsideDir(sPath, -1);
    return {};
}

std::error_code OpenOwnDir(const AsideDir& parent, const std::string& sName, AreaUse eUse,
                           bool bHidden, AsideDir& out) {
    std::wstring sLong;
    if (std::error_code ec = Long(parent, sName, sLong)) return ec;
    const bool bMake = eUse == AreaUse::Make;
    // A name that already exists is let through because it may be a directory from an earlier run,
    // a file or a link; the attributes read next tell which.
    if (bMake && !sys::calls().CreateDirectoryW(sLong.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return win::LastError();
    const DWORD nAttributes = GetFileAttributesW(sLong.c_str());
    if (nAttributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD nError = GetLastError();
        // When only looking, a missing area is a normal result: success with out unchanged. A
        // caller therefore has to test out as well as the code.
        if (!bMake && (nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND)) return {};
        return win::Win32Error(nError);
    }
    // A link or a file in the area's place is not ours.
    if (!(nAttributes & FILE_ATTRIBUTE_DIRECTORY) || (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (!bMake) return {};
        return win::Win32Error(ERROR_ACCESS_DENIED);
    }
    // Hidden, so that a listing of the directory (Explorer's, a scan's) does not show it.
    if (bMake && bHidden && !(nAttributes & FILE_ATTRIBUTE_HIDDEN) &&
        !sys::calls().SetFileAttributesW(sLong.c_str(), nAttributes | FILE_ATTRIBUTE_HIDDEN))
        return win::LastError();
    out = AsideDir(Join(parent.path(), sName), -1);
    return {};
}

std::error_code RenameNoReplace(const AsideDir& from, const std::string& sFrom, const AsideDir& to,
                                const std::string& sTo) {
    std::wstring sLongFrom, sLongTo;
    if (std::error_code ec = Long(from, sFrom, sLongFrom)) return ec;
    if (std::error_code ec = Long(to, sTo, sLongTo)) return ec;
    // ERROR_ALREADY_EXISTS and ERROR_FILE_EXISTS compare equal to std::errc::file_exists.
    if (!sys::calls().MoveFileExW(sLongFrom.c_str(), sLongTo.c_str(), MOVEFILE_WRITE_THROUGH))
        return win::LastError();
    return {};
}

std::error_code RemoveFileIn(const AsideDir& dir, const char* sName) {
    std::wstring sLong;
    if (std::error_code ec = Long(dir, std::string(sName), sLong)) return ec;
    if (!sys::calls().DeleteFileW(sLong.c_str())) return win::LastError();
    return {};
}

std::error_code ExamineIn(const AsideDir& dir, const char* sName, FollowLinks eFollow,
                          Examined& out) {
    return Examine(Join(dir.path(), std::string(sName)), eFollow, LookBy::Name, out);
}

bool RemoveDirIfEmpty(const AsideDir& parent, const std::string& sName) {
    std::wstring sLong;
    // The code tests true when it holds a failure, so a path without a long form counts as not
    // removed.
    if (Long(parent, sName, sLong)) return false;
    return sys::calls().RemoveDirectoryW(sLong.c_str()) != 0;
}

std::error_code NamesIn(const AsideDir& dir, std::vector<std::string>& names) {
    names.clear();
    std::wstring sLong;
    if (std::error_code ec = Long(dir, {}, sLong)) return ec;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((sLong + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return win::LastError();
    do {
        const std::wstring_view sName(data.cFileName);
        if (sName != L"." && sName != L"..") names.push_back(win::Narrow(sName));
    } while (FindNextFileW(h, &data));
    // Saved before FindClose can overwrite it. Running out of entries also arrives as an error
    // code, ERROR_NO_MORE_FILES, and is the one that means success; with another code, names holds
    // what was listed so far.
    const DWORD nError = GetLastError();
    FindClose(h);
    return nError == ERROR_NO_MORE_FILES ? std::error_code() : win::Win32Error(nError);
}

std::error_code ModifiedAtNs(const AsideDir& dir, std::int64_t& nNs) {
    std::wstring sLong;
    if (std::error_code ec = Long(dir, {}, sLong)) return ec;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(sLong.c_str(), GetFileExInfoStandard, &data)) return win::LastError();
    constexpr std::int64_t kTicksTo1970 = 116444736000000000;
    // The high half is widened to 64 bits before the shift, because shifting a 32-bit DWORD by 32
    // is undefined.
    const auto nTicks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime);
    // File times count 100 ns ticks from 1601. A time 10,000,000 ticks past the constant gives
    // 1,000,000,000 ns, one second into 1970; earlier times come out negative.
    nNs = (nTicks - kTicksTo1970) * 100;
    return {};
}

bool IsNoRoom(std::error_code ec) {
    return ec == win::Win32Error(ERROR_DISK_FULL) ||
           ec == win::Win32Error(ERROR_HANDLE_DISK_FULL) ||
           ec == win::Win32Error(kDiskQuotaExceeded);
}

}  // namespace pairsift
