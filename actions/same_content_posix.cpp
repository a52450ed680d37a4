// SPDX-License-Identifier: GPL-3.0-or-later
// The open file of a comparison (same_content_file.h) on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/action_error.h"
#include "actions/same_content_file.h"
#include "actions/unique_fd.h"
#include "actions/version_posix.h"
#include "core/sys_calls.h"

namespace pairsift {

// Holds one file open for a comparison and hands out its bytes in order, together with the version
// it had when opened. open() has to succeed before version() or read() is called, since both go
// straight through native_, which is null until open() runs and again after a move. The version is
// taken from the descriptor rather than the path, so it describes the file read() reads even if
// the name is replaced meanwhile.
struct ComparedFile::Native {
    UniqueFd fd;
    FileVersion version;
};

ComparedFile::ComparedFile() = default;
ComparedFile::ComparedFile(ComparedFile&&) noexcept = default;
ComparedFile& ComparedFile::operator=(ComparedFile&&) noexcept = default;
ComparedFile::~ComparedFile() = default;

std::error_code ComparedFile::open(const std::string& sPath) {
    native_ = std::make_unique<Native>();
    // The type is checked only after opening, so O_NOCTTY keeps a terminal named by sPath from
    // becoming the controlling one.
    native_->fd = UniqueFd(::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!native_->fd) return sys::LastError();
    struct stat st {};
    if (::fstat(native_->fd.get(), &st) != 0) return sys::LastError();
    if (!S_ISREG(st.st_mode)) return make_error_code(ActionErrc::NotRegular);
    ::posix_fadvise(native_->fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    native_->version = VersionFrom(st);
    return {};
}

const FileVersion& ComparedFile::version() const {
    return native_->version;
}

std::error_code ComparedFile::read(char* p, std::size_t nMax, std::size_t& nRead) {
    nRead = 0;
    for (;;) {
        const ssize_t n = sys::calls().read(native_->fd.get(), p, nMax);
        if (n >= 0) {
            nRead = static_cast<std::size_t>(n);
            return {};
        }
        // EINTR means no byte was read and the position has not moved, so the same call is
        // repeated.
        if (errno != EINTR) return sys::LastError();
    }
}

}  // namespace pairsift
