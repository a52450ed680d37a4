// SPDX-License-Identifier: GPL-3.0-or-later
// A file open for reading (readable_file.h) on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/action_error.h"
#include "actions/readable_file.h"
#include "actions/version_posix.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {

using sys::LastError;

// st_ keeps the fstat result for bits() and giveTimesAndBits(); version_ stays empty unless every
// check passes.
std::error_code ReadableFile::open(const std::string& sPath, Purpose ePurpose) {
    version_ = {};
    // A copy opens non-blocking, so a name that has become a FIFO cannot hang the program; no
    // effect on a file.
    const int nFlags = ePurpose == Purpose::Copy ? O_NONBLOCK : O_NOCTTY;
    const PathAt at(sPath);
    if (!at.ok()) return at.error();
    fd_ = UniqueFd(::openat(at.dir(), at.name(), O_RDONLY | O_CLOEXEC | nFlags));
    if (!fd_) return LastError();
    // Asks the descriptor, not the path, so the type check and the version describe the file that
    // will be read, even if the name is swapped meanwhile.
    if (::fstat(fd_.get(), &st_) != 0) return LastError();
    if (!S_ISREG(st_.st_mode)) return make_error_code(ActionErrc::NotRegular);
    if (ePurpose == Purpose::Compare) ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    version_ = VersionFrom(st_);
    return {};
}

// May deliver fewer than nMax bytes; success with nRead 0 is the end of the file.
std::error_code ReadableFile::read(char* p, std::size_t nMax, std::size_t& nRead) {
    nRead = 0;
    for (;;) {
        const ssize_t n = sys::calls().read(fd_.get(), p, nMax);
        if (n >= 0) {
            nRead = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) return LastError();
    }
}

std::uint32_t ReadableFile::bits() const {
    return st_.st_mode & 0777;
}

std::error_code ReadableFile::versionNow(FileVersion& now) const {
    // A local leaves st_ and version_ as open() found them, so WriteCopy can compare before and
    // after.
    struct stat after {};
    if (::fstat(fd_.get(), &after) != 0) return LastError();
    now = VersionFrom(after);
    return {};
}

std::error_code ReadableFile::moveInto(PendingFile& to, std::size_t nMax, std::int64_t& nMoved) {
    nMoved = 0;
    for (;;) {
        // Null offsets use and advance both files' own positions, so a later read() goes on at the
        // first byte not yet moved.
        const ssize_t n =
            sys::calls().copy_file_range(fd_.get(), nullptr, to.fd(), nullptr, nMax, 0);
        if (n >= 0) {
            nMoved = n;
            return {};
        }
        if (errno == EINTR) continue;
        // This way of copying is not available here: success with nMoved 0 sends CopyBytes to its
        // read/write loop.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
            errno == EPERM || errno == ETXTBSY)
            return {};
        return LastError();
    }
}

std::error_code ReadableFile::giveTimesAndBits(PendingFile& copy) const {
    if (::fchmod(copy.fd(), st_.st_mode & 0777) != 0) return LastError();
    // Set after the last write, which would otherwise move the modification time again.
    const struct timespec times[2] = {st_.st_atim, st_.st_mtim};
    if (::futimens(copy.fd(), times) != 0) return LastError();
    return {};
}

}  // namespace pairsift
