// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "actions/target_folders.h"
#include "core/win_text.h"

namespace pairsift {

// Tries to make the folder first and looks at what stands there only after a failure, so a folder
// that appears in between still counts as success.
std::error_code MakeFolderLike(const std::string& sFolder, const std::string& sLike) {
    const std::wstring folder = win::LongPath(sFolder);
    // CreateDirectoryEx takes the template folder's attributes; without one, the usual folder.
    const std::wstring like = win::LongPath(sLike);
    if (CreateDirectoryExW(like.c_str(), folder.c_str(), nullptr) ||
        CreateDirectoryW(folder.c_str(), nullptr))
        return {};
    // This is the error of CreateDirectoryW, the last call tried; a failure with the template
    // alone is not reported.
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {};
        return std::make_error_code(std::errc::not_a_directory);
    }
    return {static_cast<int>(error), win::Win32Category()};
}

}  // namespace pairsift
