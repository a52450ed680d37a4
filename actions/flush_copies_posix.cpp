// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/flush_copies.h"
#include "actions/unique_fd.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {

std::error_code CopyFlush::Flush(const std::string& sCopy, const FileVersion& oCopy) {
    if (done_.count({oCopy.device, 0}) != 0) return {};
    // Non-blocking: a FIFO put in the copy's place must not hang the action.
    const PathAt at(sCopy);
    if (!at.ok()) return at.error();
    const UniqueFd fd(::openat(at.dir(), at.name(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || sys::calls().syncfs(fd.get()) != 0)
        return {errno, std::system_category()};
    // The file system that was flushed, which is the copy's unless it was replaced meanwhile
    // (then the checks after this one find it changed).
    done_.insert({static_cast<std::uint64_t>(st.st_dev), 0});
    return {};
}

}  // namespace pairsift
