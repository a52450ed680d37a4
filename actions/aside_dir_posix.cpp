// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/aside_dir.h"
#include "actions/version_posix.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {
namespace {

using sys::LastError;

// Implements the aside primitives on open directory descriptors. OpenBaseDir opens the directory
// files come from, OpenOwnDir opens and checks an area below it, and the rename, remove and
// examine calls then take bare names relative to those descriptors. The joined path text is only
// kept as the directory's name; the file calls do not use it. Failures come back as codes read
// from errno, so that has to happen before another call can change it.
std::string Join(const std::string& sDir, const std::string& sName) {
    return sDir + "/" + sName;
}

}  // namespace

const bool kAsideOwnershipProven = true;

void AsideDir::reset() {
    // The exchange leaves -1 behind, so a second reset cannot close a descriptor number that has
    // since been reused.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::error_code OpenBaseDir(const std::string& sPath, AsideDir& out) {
    // O_PATH: a directory we may write but not read (a drop box) still serves as the base.
    const int fd = OpenFolder(sPath, O_PATH);
    if (fd < 0) return LastError();
    out = AsideDir(sPath, fd);
    return {};
}

std::error_code OpenOwnDir(const AsideDir& parent, const std::string& sName, AreaUse eUse, bool,
                           AsideDir& out) {
    const bool bMake = eUse == AreaUse::Make;
    // An existing name is no failure here: it has to pass the same checks below as a new
    // directory. Mode 0700 meets the write-bit test under any umask, since a umask only clears
    // bits.
    if (bMake && sys::calls().mkdirat(parent.fd(), sName.c_str(), 0700) != 0 && errno != EEXIST)
        return LastError();
    const int fd =
        ::openat(parent.fd(), sName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    AsideDir dir(Join(parent.path(), sName), fd);
    if (fd < 0) {
        const bool bNotOurs = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
        if (!bMake && bNotOurs) return {};
        if (errno == ELOOP || errno == ENOTDIR) return {EPERM, std::system_category()};
        return LastError();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return LastError();
    // Checked on the opened descriptor, so the directory tested is the one used later. Mode 0755
    // passes, while 0775 has the group write bit and is refused.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (!bMake) return {};
        return {EPERM, std::system_category()};
    }
    out = std::move(dir);
    return {};
}

std::error_code RenameNoReplace(const AsideDir& from, const std::string& sFrom, const AsideDir& to,
                                const std::string& sTo) {
    if (sys::calls().renameat2(from.fd(), sFrom.c_str(), to.fd(), sTo.c_str(), RENAME_NOREPLACE) ==
        0)
        return {};
    // Only a missing feature may lead to the fallback; other errors, a taken name among them, end
    // here.
    if (errno != EINVAL && errno != ENOSYS) return LastError();
    // A file system without no-replace renames: look first. The window is narrow, and losing the
    // race replaces a file that appeared under that name in the same instant.
    struct stat st {};
    if (::fstatat(to.fd(), sTo.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::make_error_code(std::errc::file_exists);
    // Any answer but "no such name" leaves it unknown whether the target is free, so nothing is
    // renamed.
    if (errno != ENOENT) return LastError();
    if (sys::calls().renameat(from.fd(), sFrom.c_str(), to.fd(), sTo.c_str()) != 0)
        return LastError();
    return {};
}

std::error_code RemoveFileIn(const AsideDir& dir, const char* sName) {
    if (sys::calls().unlinkat(dir.fd(), sName, 0) != 0) return LastError();
    return {};
}

std::error_code ExamineIn(const AsideDir& dir, const char* sName, FollowLinks eFollow,
                          Examined& out) {
    struct stat st {};
    const int nFlags = eFollow == FollowLinks::No ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(dir.fd(), sName, &st, nFlags) != 0) return LastError();
    out.kind = KindFrom(st);
    out.version = VersionFrom(st);
    return {};
}

bool RemoveDirIfEmpty(const AsideDir& parent, const std::string& sName) {
    return ::unlinkat(parent.fd(), sName.c_str(), AT_REMOVEDIR) == 0;
}

std::error_code NamesIn(const AsideDir& dir, std::vector<std::string>& names) {
    names.clear();
    const int fd = ::dup(dir.fd());
    if (fd < 0) return LastError();
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        const std::error_code ec = LastError();
        ::close(fd);
        return ec;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) break;
        const std::string sName = entry->d_name;
        if (sName != "." && sName != "..") names.push_back(sName);
    }
    // Read before closedir can change errno. After a failure, names holds the entries read so far.
    const std::error_code ec = LastError();
    ::closedir(stream);
    return ec;
}

std::error_code ModifiedAtNs(const AsideDir& dir, std::int64_t& nNs) {
    struct stat st {};
    if (::fstat(dir.fd(), &st) != 0) return LastError();
    nNs = Nanos(st.st_mtim);
    return {};
}

bool IsNoRoom(std::error_code ec) {
    // std::errc has no constant for an exceeded quota, so EDQUOT is compared as a system code.
    return ec == std::errc::no_space_on_device ||
           ec == std::error_code(EDQUOT, std::system_category());
}

}  // namespace pairsift
