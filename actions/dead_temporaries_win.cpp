// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "actions/dead_temporaries.h"
#include "core/sys_calls.h"
#include "core/win_handle.h"
#include "core/win_text.h"

namespace pairsift::temporaries {
namespace {

// The directory's long form with a separator at its end; false when it has none.
bool DirectoryPrefix(const std::string& sDir, std::wstring& wDir) {
    try {
        wDir = win::LongPath(sDir);
    } catch (const std::system_error&) {
        return false;
    }
    // Callers append a name or pattern directly, so without the separator they would search or
    // open a sibling of the directory.
    if (wDir.back() != L'\\') wDir.push_back(L'\\');
    return true;
}

}  // namespace

bool ForEachName(const std::string& sDir, std::string_view sPrefix,
                 const std::function<void(const std::string&)>& onName) {
    std::wstring wDir;
    if (!DirectoryPrefix(sDir, wDir)) return false;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((wDir + win::Widen(sPrefix) + L"*").c_str(), &data);
    // No match in a directory that can be searched is still a successful listing, with no calls to
    // onName; any other error means it could not be listed.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        onName(win::Narrow(data.cFileName));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return true;
}

bool RemoveUnheld(const std::string& sDir, const std::string& sName) {
    std::wstring wDir;
    if (!DirectoryPrefix(sDir, wDir)) return false;
    const std::wstring wPath = wDir + win::Widen(sName);
    // Shares nothing: a live writer's handle, which shares nothing either, makes this fail.
    win::UniqueHandle file(sys::calls().CreateFileW(
        wPath.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    // The handle was opened on a reparse point itself, not on what it leads to, so its attributes
    // show a link here and it is refused.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    // A copy's read-only bit may already be carried over; it would refuse the delete.
    if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
        // The time fields stay zero, which tells Windows to leave the file's times as they are.
        FILE_BASIC_INFO writable{};
        writable.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
        // Zero would mean "leave the attributes unchanged" and the read-only bit would survive. A
        // file with only that bit gives 0x1 & ~0x1 = 0, so FILE_ATTRIBUTE_NORMAL is set instead.
        if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!sys::calls().SetFileInformationByHandle(file.get(), FileBasicInfo, &writable,
                                                     sizeof writable))
            return false;
    }
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    if (!sys::calls().SetFileInformationByHandle(file.get(), FileDispositionInfo, &gone,
                                                 sizeof gone))
        return false;
    // The disposition only marks the file; it goes when its handle closes, so the close is made
    // here and its result decides whether the removal counts.
    return file.closeChecked();
}

}  // namespace pairsift::temporaries
