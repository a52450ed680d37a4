// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "actions/action_error.h"
#include "actions/process_owner.h"
#include "actions/set_aside.h"
#include "core/fix_path.h"
#include "core/sys_calls.h"

namespace pairsift {
namespace {

constexpr const char* kArea = ".pairsift-aside";

[[noreturn]] void Fail(const std::string& sPath, int nErr) {
    throw FileActionError(FileOperation::Delete, sPath, {nErr, std::system_category()});
}

// How an area is opened: made if need be to put a file there, or only looked for to take files
// back.
enum class AreaUse { Make, Find };

// Opens the directory sName inside dirFd and insists that it is ours: a real directory (not a link
// to one), owned by this user, writable by nobody else. Anything else would let another user take
// what is put there: AreaUse::Make refuses it (EPERM), AreaUse::Find passes it by as it does a
// missing one (an empty fd), since nothing of ours can be in it.
UniqueFd OpenOwnDir(int dirFd, const std::string& sName, const std::string& sPath, AreaUse eUse) {
    const bool bMake = eUse == AreaUse::Make;
    if (bMake && sys::calls().mkdirat(dirFd, sName.c_str(), 0700) != 0 && errno != EEXIST)
        Fail(sPath, errno);
    UniqueFd fd(::openat(dirFd, sName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const bool bNotOurs = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
        if (!bMake && bNotOurs) return fd;
        Fail(sPath, errno == ELOOP || errno == ENOTDIR ? EPERM : errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) Fail(sPath, errno);
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (!bMake) return UniqueFd();
        Fail(sPath, EPERM);
    }
    return fd;
}

// rename(2) that never replaces: fails with EEXIST when the new name is taken.
int RenameNoReplace(int fromDir, const std::string& sFrom, int toDir, const std::string& sTo) {
    if (sys::calls().renameat2(fromDir, sFrom.c_str(), toDir, sTo.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without no-replace renames: look first. The window is narrow, and losing the
    // race replaces a file that appeared under that name in the same instant.
    struct stat st {};
    if (::fstatat(toDir, sTo.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return sys::calls().renameat(fromDir, sFrom.c_str(), toDir, sTo.c_str());
}

UniqueFd OpenDirectory(const std::string& sDir) {
    // O_PATH: a directory we may write but not read (a drop box) still serves as the base.
    UniqueFd fd(::open(sDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) Fail(sDir, errno);
    return fd;
}

std::vector<std::string> NamesIn(int dirFd, const std::string& sPath) {
    const int fd = ::dup(dirFd);
    if (fd < 0) Fail(sPath, errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        Fail(sPath, err);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string sName = entry->d_name;
        if (sName != "." && sName != "..") names.push_back(sName);
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) Fail(sPath, err);
    return names;
}

// The process an area's directory is named after: "PID-START" (its id and start time), or the
// older "PID" alone (start then empty). pid 0 when the name is neither.
struct AreaOwner {
    pid_t pid = 0;
    std::optional<unsigned long long> start;
};

AreaOwner OwnerOf(const std::string& sName) {
    const auto number = [](const std::string& s, std::size_t nMax) {
        return !s.empty() && s.size() <= nMax && s.find_first_not_of("0123456789") == s.npos;
    };
    const std::size_t nDash = sName.find('-');
    const std::string sPid = sName.substr(0, nDash);
    if (!number(sPid, 9)) return {};
    AreaOwner owner{static_cast<pid_t>(std::stol(sPid)), std::nullopt};
    if (nDash != std::string::npos) {
        const std::string sStart = sName.substr(nDash + 1);
        if (!number(sStart, 19)) return {};
        owner.start = std::stoull(sStart);
    }
    return owner;
}

// Seconds since the epoch at which process nPid started; empty when that cannot be read.
std::optional<long long> StartedAt(pid_t nPid) {
    const unsigned long long nTicks = StartTimeOf(nPid);
    const long nPerSecond = ::sysconf(_SC_CLK_TCK);
    std::ifstream in("/proc/stat");
    long long nBoot = 0;
    for (std::string sKey; nTicks != 0 && nPerSecond > 0 && in >> sKey;) {
        if (sKey == "btime" && in >> nBoot)
            return nBoot + static_cast<long long>(nTicks / static_cast<unsigned long>(nPerSecond));
        in.ignore(1 << 20, '\n');
    }
    return std::nullopt;
}

// Whether the process that made an area may still be at work in it. An area is this user's own,
// so a process that this user may not signal (EPERM) is not its maker. An old name tells no start
// time: a process under that id counts only when it started before the area last changed, and
// where its start cannot be read it cannot be judged, so its area is recovered.
bool MakerMayRun(const AreaOwner& owner, const struct stat& area) {
    if (owner.pid == ::getpid()) return false;  // an earlier Delete of this very process
    if (::kill(owner.pid, 0) != 0) return false;
    if (owner.start) {
        const unsigned long long nStart = StartTimeOf(owner.pid);
        return nStart == 0 || nStart == *owner.start;
    }
    const std::optional<long long> started = StartedAt(owner.pid);
    // Two seconds for the boot time's rounding and the clock's steps.
    return started && *started <= static_cast<long long>(area.st_mtim.tv_sec) + 2;
}

}  // namespace

AsideArea::AsideArea(const std::string& sDir)
    : dir_(FixPath(sDir)),
      own_(std::to_string(::getpid()) + "-" + std::to_string(ThisProcess().start)) {}

AsideArea::~AsideArea() {
    // Not empty means something is still aside; it was reported, and recovery will find it.
    if (ownFd_) ::unlinkat(areaFd_.get(), own_.c_str(), AT_REMOVEDIR);
    if (areaFd_) ::unlinkat(dirFd_.get(), kArea, AT_REMOVEDIR);
}

std::string AsideArea::AsidePath(const std::string& sName) const {
    return dir_ + kArea + "/" + own_ + "/" + sName;
}

void AsideArea::Open() {
    if (ownFd_) return;
    if (!dirFd_) dirFd_ = OpenDirectory(dir_);
    // Another process's recovery may remove the empty area between our mkdir and open: try again.
    for (int attempt = 0;; ++attempt) {
        try {
            areaFd_ = OpenOwnDir(dirFd_.get(), kArea, dir_ + kArea, AreaUse::Make);
            ownFd_ = OpenOwnDir(areaFd_.get(), own_, dir_ + kArea + "/" + own_, AreaUse::Make);
            return;
        } catch (const FileActionError& e) {
            if (attempt == 2 || e.code() != std::errc::no_such_file_or_directory) throw;
        }
    }
}

bool AsideArea::SetAside(const std::string& sName) {
    // The area is made for the file, and the file is what the user looks for: every failure is
    // told of the file.
    const auto refused = [&](std::error_code ec) {
        if (ec == std::errc::no_space_on_device ||
            ec == std::error_code(EDQUOT, std::system_category()))
            return false;
        throw FileActionError(FileOperation::Delete, dir_ + sName, ec);
    };
    try {
        Open();
    } catch (const FileActionError& e) {
        return refused(e.code());
    }
    if (RenameNoReplace(dirFd_.get(), sName, ownFd_.get(), sName) != 0)
        return refused({errno, std::system_category()});
    return true;
}

bool AsideArea::PutBack(const std::string& sName) {
    if (RenameNoReplace(ownFd_.get(), sName, dirFd_.get(), sName) == 0) return true;
    if (errno == EEXIST) return false;
    Fail(AsidePath(sName), errno);
}

void AsideArea::Remove(const std::string& sName) {
    if (sys::calls().unlinkat(ownFd_.get(), sName.c_str(), 0) != 0) Fail(dir_ + sName, errno);
}

void RecoverSetAside(const std::string& sDir, ActionReport& oReport) {
    const std::string sBase = FixPath(sDir);
    const std::string sArea = sBase + kArea;
    const UniqueFd dirFd = OpenDirectory(sBase);
    const UniqueFd areaFd = OpenOwnDir(dirFd.get(), kArea, sArea, AreaUse::Find);
    if (!areaFd) return;
    for (const std::string& sPid : NamesIn(areaFd.get(), sArea)) {
        const AreaOwner owner = OwnerOf(sPid);
        if (owner.pid == 0) continue;
        const std::string sOwn = sArea + "/" + sPid;
        const UniqueFd ownFd = OpenOwnDir(areaFd.get(), sPid, sOwn, AreaUse::Find);
        if (!ownFd) continue;
        struct stat own {};
        if (::fstat(ownFd.get(), &own) != 0) Fail(sOwn, errno);
        if (MakerMayRun(owner, own)) continue;
        // The user learns of every file found: it was hidden since that Delete was interrupted.
        for (const std::string& sName : NamesIn(ownFd.get(), sOwn)) {
            if (RenameNoReplace(ownFd.get(), sName, dirFd.get(), sName) == 0) {
                oReport.kept.push_back({sBase + sName, KeepReason::PutBack});
                continue;
            }
            if (errno != EEXIST) Fail(sOwn + "/" + sName, errno);
            oReport.kept.push_back({sOwn + "/" + sName, KeepReason::LeftAside});
        }
        ::unlinkat(areaFd.get(), sPid.c_str(), AT_REMOVEDIR);  // fails while a file is still there
    }
    ::unlinkat(dirFd.get(), kArea, AT_REMOVEDIR);
}

}  // namespace pairsift
