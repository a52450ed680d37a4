// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/scanned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/action_error.h"
#include "actions/unique_fd.h"
#include "core/platform.h"
#include "core/sys_calls.h"

namespace pairsift {
namespace {

[[noreturn]] void FailDelete(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Delete, sPath, ec);
}

}  // namespace

namespace {

FileStamp StampFrom(const struct stat& st) {
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeSeconds = st.st_mtim.tv_sec;
    stamp.mtimeNanoseconds = st.st_mtim.tv_nsec;
    stamp.ctimeSeconds = st.st_ctim.tv_sec;
    stamp.ctimeNanoseconds = st.st_ctim.tv_nsec;
    stamp.link = S_ISLNK(st.st_mode);
    return stamp;
}

}  // namespace

ScanMatch CheckScannedFile(const clsFile& oFile, const std::string& sPath, FileStamp* pNow) {
    struct stat now {};
    if (::stat(sPath.c_str(), &now) != 0) FailDelete(sPath, {errno, std::system_category()});
    if (pNow) *pNow = StampFrom(now);
    if (!S_ISREG(now.st_mode) || now.st_size != oFile.FileSize) return ScanMatch::Changed;
    if (oFile.Identity != 0) {
        std::error_code ec;
        FileIdentity nNow = platform::IdentityOf(sPath, ec);
        if (ec) FailDelete(sPath, ec);
        if (nNow != oFile.Identity) return ScanMatch::Changed;
    }
    return ScanMatch::Same;
}

FileStamp StampOf(const std::string& sPath, FollowLinks eFollow) {
    struct stat st {};
    const int rc =
        eFollow == FollowLinks::Yes ? ::stat(sPath.c_str(), &st) : ::lstat(sPath.c_str(), &st);
    if (rc != 0) FailDelete(sPath, {errno, std::system_category()});
    return StampFrom(st);
}

CopyCheck CheckCopy(const std::string& sCopy, std::int64_t nSize, const FileStamp& oOriginal,
                    LookBy eLook, FileStamp* pCopy) {
    struct stat st {};
    auto failed = [](int err) {
        return err == ENOENT || err == ENOTDIR || err == ELOOP ? CopyCheck::Gone
                                                               : CopyCheck::Unverifiable;
    };
    if (eLook == LookBy::Name) {
        if (::stat(sCopy.c_str(), &st) != 0) return failed(errno);
    } else {
        // Non-blocking: a FIFO put in the copy's place must not hang the action.
        const UniqueFd fd(::open(sCopy.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd) return failed(errno);
        if (::fstat(fd.get(), &st) != 0) return CopyCheck::Unverifiable;
    }
    if (pCopy) *pCopy = StampFrom(st);
    if (!S_ISREG(st.st_mode) || st.st_size != nSize) return CopyCheck::Gone;
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    if (device == oOriginal.device && inode == oOriginal.inode) return CopyCheck::Itself;
    // Some stacking mounts put a layer number into the high bits of the inode number: compare the
    // low ones, erring towards keeping.
    const bool bSameInodeNumber = ((inode ^ oOriginal.inode) & 0xFFFFFFFFu) == 0;
    if (bSameInodeNumber && st.st_size == oOriginal.size &&
        st.st_mtim.tv_sec == oOriginal.mtimeSeconds &&
        st.st_mtim.tv_nsec == oOriginal.mtimeNanoseconds)
        return CopyCheck::Itself;
    return CopyCheck::Another;
}

void RemoveName(const std::string& sPath) {
    // unlink, not std::filesystem::remove: that would also take an empty directory.
    if (sys::calls().unlink(sPath.c_str()) != 0) FailDelete(sPath, {errno, std::system_category()});
}

}  // namespace pairsift
