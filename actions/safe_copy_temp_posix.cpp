// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "actions/dead_temporaries.h"
#include "actions/safe_copy_temp.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {
namespace {

using sys::LastError;

std::string DirectoryPrefix(const std::string& sDir) {
    return !sDir.empty() && sDir.back() == '/' ? sDir : sDir + "/";
}

// O_TMPFILE files are linked into place through /proc/self/fd, which needs no privilege
// (AT_EMPTY_PATH would). Without /proc, named temporaries are used.
bool CanLinkUnnamed() {
    static const bool bCan = ::access("/proc/self/fd", X_OK) == 0;
    return bCan;
}

std::string ProcPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Removes a name that may be longer than one call takes; best effort, for clean-up.
void Unlink(const std::string& sPath) {
    const PathAt at(sPath);
    if (at.ok()) ::unlinkat(at.dir(), at.name(), 0);
}

}  // namespace

PendingFile PendingFile::Create(const std::string& sDir, mode_t nMode, std::error_code& ec,
                                Kind eKind) {
    ec.clear();
    IgnoreFileSizeSignal();
    PendingFile file;
    file.dir_ = DirectoryPrefix(sDir);
    if (eKind == Kind::Unnamed && CanLinkUnnamed()) {
        const PathAt at(sDir);
        if (!at.ok()) {
            ec = at.error();
            return {};
        }
        const int fd = ::openat(at.dir(), at.name(), O_TMPFILE | O_WRONLY | O_CLOEXEC, nMode);
        if (fd >= 0) {
            file.fd_ = UniqueFd(fd);
            return file;
        }
        // File systems without unnamed files say so in several ways; anything else is real.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            ec = LastError();
            return {};
        }
    }
    thread_local std::mt19937_64 random{std::random_device{}()};
    const ProcessOwner us = ThisProcess();
    for (int nTry = 0; nTry < 100; ++nTry) {
        std::string sPath = file.dir_ + TemporaryName(us, random());
        const PathAt at(sPath);
        const int fd =
            at.ok() ? ::openat(at.dir(), at.name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, nMode)
                    : at.fail();
        if (fd >= 0) {
            file.fd_ = UniqueFd(fd);
            file.name_ = std::move(sPath);
            // Held until the file is closed: tells a clean-up in another process that we live.
            ::flock(fd, LOCK_EX | LOCK_NB);
            return file;
        }
        if (errno != EEXIST) {
            ec = LastError();
            return {};
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      dir_(std::move(other.dir_)),
      name_(std::move(other.name_)),
      placed_(std::exchange(other.placed_, true)) {
    other.name_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        if (!placed_ && !name_.empty()) Unlink(name_);
        fd_ = std::move(other.fd_);
        dir_ = std::move(other.dir_);
        name_ = std::exchange(other.name_, {});
        placed_ = std::exchange(other.placed_, true);
    }
    return *this;
}

PendingFile::~PendingFile() {
    if (!placed_ && !name_.empty()) Unlink(name_);
    // An unnamed file simply vanishes with its descriptor.
}

bool PendingFile::renameInto(const std::string& sTarget, bool bFlushBeforeReplace,
                             std::error_code& ec) {
    const PathAt from(name_);
    const PathAt to(sTarget);
    if (!from.ok() || !to.ok()) {
        ec = !from.ok() ? from.error() : to.error();
        return false;
    }
    // A free name is taken without replacing anything, so it needs no flush of its own.
    if (sys::calls().renameat2(from.dir(), from.name(), to.dir(), to.name(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
        ec = LastError();
        return false;
    }
    if (bFlushBeforeReplace && sys::calls().fsync(fd_.get()) != 0) {
        ec = LastError();
        return false;
    }
    if (sys::calls().renameat(from.dir(), from.name(), to.dir(), to.name()) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

bool PendingFile::place(const std::string& sTarget, bool bFlushBeforeReplace, std::error_code& ec) {
    ec.clear();
    if (name_.empty()) {
        const PathAt to(sTarget);
        if (!to.ok()) {
            ec = to.error();
            return false;
        }
        // Linking fails on a taken name instead of replacing it: the common case of a new name
        // costs one call and never has a second name.
        if (sys::calls().linkat(AT_FDCWD, ProcPath(fd_.get()).c_str(), to.dir(), to.name(),
                                AT_SYMLINK_FOLLOW) == 0) {
            placed_ = true;
            return true;
        }
        if (errno != EEXIST) {
            ec = LastError();
            return false;
        }
        // Replacing needs a name to rename from. A process killed before the rename leaves that
        // name, which RemoveDeadTemporaries recognises.
        PendingFile named = Create(dir_, 0600, ec, Kind::Named);
        if (!named.valid()) return false;
        // The named file only lent its name: give it to our file instead.
        const PathAt lent(named.name_);
        if (!lent.ok()) {
            ec = lent.error();
            return false;
        }
        if (sys::calls().unlinkat(lent.dir(), lent.name(), 0) != 0 ||
            sys::calls().linkat(AT_FDCWD, ProcPath(fd_.get()).c_str(), lent.dir(), lent.name(),
                                AT_SYMLINK_FOLLOW) != 0) {
            ec = LastError();
            return false;
        }
        ::flock(fd_.get(), LOCK_EX | LOCK_NB);
        name_ = std::exchange(named.name_, {});
        named.placed_ = true;
    }
    if (!renameInto(sTarget, bFlushBeforeReplace, ec)) return false;
    placed_ = true;
    name_.clear();
    return true;
}

bool PendingFile::placeIfFree(const std::string& sTarget, bool& bTaken, std::error_code& ec) {
    ec.clear();
    bTaken = false;
    if (name_.empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    const PathAt from(name_);
    const PathAt to(sTarget);
    if (!from.ok() || !to.ok()) {
        ec = !from.ok() ? from.error() : to.error();
        return false;
    }
    if (sys::calls().renameat2(from.dir(), from.name(), to.dir(), to.name(), RENAME_NOREPLACE) ==
        0) {
        placed_ = true;
        name_.clear();
        return true;
    }
    if (errno == EEXIST) {
        bTaken = true;
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        ec = LastError();
        return false;
    }
    // No such rename here: look first. Another program taking the name in between is replaced,
    // as any rename would.
    struct stat st {};
    if (::fstatat(to.dir(), to.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        bTaken = true;
        return true;
    }
    if (sys::calls().renameat(from.dir(), from.name(), to.dir(), to.name()) != 0) {
        ec = LastError();
        return false;
    }
    placed_ = true;
    name_.clear();
    return true;
}

bool PendingFile::write(std::string_view sData, std::error_code& ec) {
    ec.clear();
    while (!sData.empty()) {
        const ssize_t n = sys::calls().write(fd_.get(), sData.data(), sData.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = LastError();
            return false;
        }
        sData.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool PendingFile::keep(std::optional<std::uint32_t> nBits, std::error_code& ec) {
    ec.clear();
    // A new file has what it was created with; the umask may have taken bits of a kept mode away.
    if (nBits && ::fchmod(fd_.get(), static_cast<mode_t>(*nBits)) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

bool PendingFile::flush(std::error_code& ec) {
    ec.clear();
    if (sys::calls().fsync(fd_.get()) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

bool PendingFile::flushName(std::error_code& ec) {
    return FlushDirectoryOf(dir_, fd_.get(), ec);
}

bool PendingFile::closeDescriptor(std::error_code& ec) {
    ec.clear();
    if (fd_.closeChecked() != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

void IgnoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction now {};
        if (::sigaction(SIGXFSZ, nullptr, &now) != 0) return;
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
    });
}

bool FlushDirectoryOf(const std::string& sDir, int fd, std::error_code& ec) {
    ec.clear();
    UniqueFd dir(OpenFolder(sDir, O_RDONLY));
    if (dir) {
        // Some file systems cannot flush a directory (EINVAL): their names need no flush.
        if (sys::calls().fsync(dir.get()) != 0 && errno != EINVAL) {
            ec = LastError();
            return false;
        }
        return true;
    }
    if (errno != EACCES) {
        ec = LastError();
        return false;
    }
    // A directory we may write but not read cannot be opened to flush it; flushing its whole file
    // system through the file's descriptor covers the new name as well.
    if (sys::calls().syncfs(fd) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

}  // namespace pairsift
