// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "actions/target_folders.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {

std::error_code MakeFolderLike(const std::string& sFolder, const std::string& sLike) {
    struct stat like;
    const PathAt likeAt(sLike);
    const mode_t mode =
        fstatat(likeAt.dir(), likeAt.name(), &like, 0) == 0 ? (like.st_mode & 07777) : 0777;
    const PathAt at(sFolder);
    if (!at.ok()) return at.error();
    if (sys::calls().mkdirat(at.dir(), at.name(), mode) == 0) return {};
    const int error = errno;
    struct stat there;
    if (error == EEXIST) {
        // A link to a folder is a folder to the copy, as it is to any program writing there.
        if (fstatat(at.dir(), at.name(), &there, 0) == 0 && S_ISDIR(there.st_mode)) return {};
        return std::make_error_code(std::errc::not_a_directory);
    }
    return {error, std::generic_category()};
}

}  // namespace pairsift
