// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "actions/action_error.h"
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
    if (bMake && ::mkdirat(dirFd, sName.c_str(), 0700) != 0 && errno != EEXIST) Fail(sPath, errno);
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

// The process number a PID directory is named after; 0 when the name is not one.
pid_t ProcessOf(const std::string& sName) {
    if (sName.empty() || sName.size() > 9 || sName.find_first_not_of("0123456789") != sName.npos)
        return 0;
    return static_cast<pid_t>(std::stol(sName));
}

bool StillRuns(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

AsideArea::AsideArea(const std::string& sDir)
    : dir_(FixPath(sDir)), own_(std::to_string(::getpid())) {}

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

void AsideArea::SetAside(const std::string& sName) {
    try {
        Open();
    } catch (const FileActionError& e) {
        // A directory that refuses changes refuses the delete itself: say so of the file.
        const std::error_code ec = e.code();
        if (ec == std::errc::permission_denied || ec == std::errc::read_only_file_system)
            throw FileActionError(FileOperation::Delete, dir_ + sName, ec);
        throw;
    }
    if (RenameNoReplace(dirFd_.get(), sName, ownFd_.get(), sName) != 0) Fail(dir_ + sName, errno);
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
        const pid_t pid = ProcessOf(sPid);
        if (pid == 0 || (pid != ::getpid() && StillRuns(pid))) continue;
        const std::string sOwn = sArea + "/" + sPid;
        const UniqueFd ownFd = OpenOwnDir(areaFd.get(), sPid, sOwn, AreaUse::Find);
        if (!ownFd) continue;
        for (const std::string& sName : NamesIn(ownFd.get(), sOwn)) {
            if (RenameNoReplace(ownFd.get(), sName, dirFd.get(), sName) == 0) continue;
            if (errno != EEXIST) Fail(sOwn + "/" + sName, errno);
            oReport.kept.push_back({sOwn + "/" + sName, KeepReason::LeftAside});
        }
        ::unlinkat(areaFd.get(), sPid.c_str(), AT_REMOVEDIR);  // fails while a file is still there
    }
    ::unlinkat(dirFd.get(), kArea, AT_REMOVEDIR);
}

}  // namespace pairsift
