// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows table of core/sys_calls.h: the Win32 functions the file primitives call, each
// failing the system's way (FALSE or INVALID_HANDLE_VALUE, with GetLastError() set).

#include <windows.h>

#include "core/win_text.h"

namespace pairsift::sys {

struct Calls {
    // Opening: the copy's source and hidden file, a list file, a copy to flush.
    decltype(&::CreateFileW) CreateFileW = ::CreateFileW;
    // A directory's entries in bulk: the tree walk's reading.
    decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx =
        ::GetFileInformationByHandleEx;
    // The data path and its commit.
    decltype(&::ReadFile) ReadFile = ::ReadFile;
    decltype(&::WriteFile) WriteFile = ::WriteFile;
    decltype(&::FlushFileBuffers) FlushFileBuffers = ::FlushFileBuffers;
    decltype(&::SetFileInformationByHandle) SetFileInformationByHandle =
        ::SetFileInformationByHandle;
    // Names: a copy placed, a file set aside and back, a file deleted.
    decltype(&::MoveFileExW) MoveFileExW = ::MoveFileExW;
    decltype(&::DeleteFileW) DeleteFileW = ::DeleteFileW;
    decltype(&::SetFileAttributesW) SetFileAttributesW = ::SetFileAttributesW;
    // Delete's aside area.
    decltype(&::CreateDirectoryW) CreateDirectoryW = ::CreateDirectoryW;
    decltype(&::RemoveDirectoryW) RemoveDirectoryW = ::RemoveDirectoryW;
};

// The table in force.
inline Calls& calls() {
    static Calls table;
    return table;
}

// The reason the last failed call gave (GetLastError()).
[[nodiscard]] inline std::error_code LastError() {
    return win::LastError();
}

}  // namespace pairsift::sys
