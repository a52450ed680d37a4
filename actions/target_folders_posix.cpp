// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "actions/target_folders.h"
#include "core/sys_calls.h"

namespace pairsift {

std::error_code MakeFolderLike(const std::string& sFolder, const std::string& sLike) {
    struct stat like;
    const mode_t mode = stat(sLike.c_str(), &like) == 0 ? (like.st_mode & 07777) : 0777;
    if (sys::calls().mkdirat(AT_FDCWD, sFolder.c_str(), mode) == 0) return {};
    const int error = errno;
    struct stat there;
    if (error == EEXIST) {
        // A link to a folder is a folder to the copy, as it is to any program writing there.
        if (stat(sFolder.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) return {};
        return std::make_error_code(std::errc::not_a_directory);
    }
    return {error, std::generic_category()};
}

}  // namespace pairsift
