// SPDX-License-Identifier: GPL-3.0-or-later
// The primitives of a copy (copy_source.h) on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "actions/action_error.h"
#include "actions/copy_source.h"
#include "actions/unique_fd.h"
#include "actions/version_posix.h"
#include "core/sys_calls.h"

namespace pairsift {

using sys::LastError;

struct CopySource::Native {
    UniqueFd fd;
    struct stat st {};
    FileVersion version;
};

CopySource::CopySource() = default;
CopySource::CopySource(CopySource&&) noexcept = default;
CopySource& CopySource::operator=(CopySource&&) noexcept = default;
CopySource::~CopySource() = default;

std::error_code CopySource::open(const std::string& sPath) {
    native_ = std::make_unique<Native>();
    // Non-blocking, so a name that has become a FIFO cannot hang the program; no effect on a file.
    native_->fd = UniqueFd(::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!native_->fd) return LastError();
    if (::fstat(native_->fd.get(), &native_->st) != 0) return LastError();
    if (!S_ISREG(native_->st.st_mode)) return make_error_code(ActionErrc::NotRegular);
    native_->version = VersionFrom(native_->st);
    return {};
}

const FileVersion& CopySource::version() const {
    return native_->version;
}

std::uint32_t CopySource::bits() const {
    return native_->st.st_mode & 0777;
}

std::error_code CopySource::versionNow(FileVersion& now) const {
    struct stat after {};
    if (::fstat(native_->fd.get(), &after) != 0) return LastError();
    now = VersionFrom(after);
    return {};
}

std::error_code CopySource::moveInto(PendingFile& to, std::size_t nMax, std::int64_t& nMoved) {
    nMoved = 0;
    for (;;) {
        const ssize_t n =
            sys::calls().copy_file_range(native_->fd.get(), nullptr, to.fd(), nullptr, nMax, 0);
        if (n >= 0) {
            nMoved = n;
            return {};
        }
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
            errno == EPERM || errno == ETXTBSY)
            return {};
        return LastError();
    }
}

std::error_code CopySource::read(char* p, std::size_t nMax, std::size_t& nRead) {
    nRead = 0;
    for (;;) {
        const ssize_t n = sys::calls().read(native_->fd.get(), p, nMax);
        if (n >= 0) {
            nRead = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) return LastError();
    }
}

std::error_code CopySource::giveTimesAndBits(PendingFile& copy) const {
    if (::fchmod(copy.fd(), native_->st.st_mode & 0777) != 0) return LastError();
    const struct timespec times[2] = {native_->st.st_atim, native_->st.st_mtim};
    if (::futimens(copy.fd(), times) != 0) return LastError();
    return {};
}

// A link to a directory is no obstacle: a rename replaces the link itself.
std::error_code CheckTarget(const std::string& sTarget, const FileVersion& source) {
    struct stat target {};
    if (::lstat(sTarget.c_str(), &target) != 0) return {};
    if (S_ISLNK(target.st_mode) && ::stat(sTarget.c_str(), &target) != 0) return {};
    if (IsSameFile(VersionFrom(target), source)) return make_error_code(ActionErrc::SameFile);
    if (::lstat(sTarget.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    return {};
}

std::string TargetDirectory(const std::string& sTarget) {
    std::string sDir = std::filesystem::path(sTarget).parent_path().native();
    return sDir.empty() ? std::string(".") : sDir;
}

std::error_code VersionOfCopy(const PendingFile& copy, FileVersion& version) {
    struct stat st {};
    if (::fstat(copy.fd(), &st) != 0) return LastError();
    version = VersionFrom(st);
    return {};
}

// The descriptor stays open when the copy takes its name.
std::error_code VersionOfPlaced(const PendingFile& copy, const std::string&, FileVersion& version) {
    return VersionOfCopy(copy, version);
}

}  // namespace pairsift
