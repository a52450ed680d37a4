// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/file_version.h"
#include "actions/unique_fd.h"
#include "actions/version_posix.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {

// Looks up or removes a name with calls made relative to the directory that PathAt supplies, and
// hands back errno as a system error code. Examine fills out only after its stat has succeeded, so
// on failure the caller's record is left as it was.
std::error_code Examine(const std::string& sPath, FollowLinks eFollow, LookBy eLook,
                        Examined& out) {
    struct stat st {};
    const PathAt at(sPath);
    if (!at.ok()) return at.error();
    if (eLook == LookBy::Opening) {
        // Non-blocking: a FIFO put in the name's place must not hang the action.
        const int nFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                           (eFollow == FollowLinks::No ? O_NOFOLLOW : 0);
        // With O_NOFOLLOW a symbolic link makes this open fail, so it comes back as an error; only
        // the by-name branch can report a link as a kind.
        const UniqueFd fd(::openat(at.dir(), at.name(), nFlags));
        if (!fd || ::fstat(fd.get(), &st) != 0) return {errno, std::system_category()};
    } else {
        const int nFlags = eFollow == FollowLinks::Yes ? 0 : AT_SYMLINK_NOFOLLOW;
        if (::fstatat(at.dir(), at.name(), &st, nFlags) != 0)
            return {errno, std::system_category()};
    }
    out.kind = KindFrom(st);
    out.version = VersionFrom(st);
    return {};
}

std::error_code RemoveFileName(const std::string& sPath) {
    // unlink, not std::filesystem::remove: that would also take an empty directory.
    const PathAt at(sPath);
    if (!at.ok()) return at.error();
    // Flag 0 leaves out AT_REMOVEDIR, so a directory is refused.
    if (sys::calls().unlinkat(at.dir(), at.name(), 0) != 0) return {errno, std::system_category()};
    return {};
}

}  // namespace pairsift
