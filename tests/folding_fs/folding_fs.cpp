// SPDX-License-Identifier: GPL-3.0-or-later
// A pass-through FUSE file system over a backing directory that folds names the way
// case-insensitive, normalising file systems do: every path component is found by its NFKC case
// fold, so "café" (é) and "café" (e and a combining acute), "k" and "K" (Kelvin sign), "straße"
// and "STRASSE" are one name. An entry keeps the spelling it was created with.
//
//   pairsift_foldingfs BACKING_DIR MOUNTPOINT [fuse options, e.g. -f -s]
//
// It answers one request at a time (run it with -s). The kernel is told to cache no names and no
// attributes, so every lookup meets the fold, and the inode numbers are the backing files' own, so
// a file has one identity under every spelling, as on a real case-insensitive file system.

#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string backing;  // the backing directory, absolute, without a trailing '/'

int Fail() {
    return -errno;
}

bool IsUtf8(std::string_view sName) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(sName.data());
    const auto length = static_cast<std::int32_t>(sName.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// The fold a name is found by. Bytes that are not UTF-8 are kept as they are: such a name matches
// only itself (a fold of UTF-8 is UTF-8, so it never equals one).
std::string Fold(std::string_view sName) {
    if (!IsUtf8(sName)) return std::string(sName);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "pairsift_foldingfs: no NFKC case fold: %s\n", u_errorName(status));
        std::abort();
    }
    const icu::UnicodeString folded =
        fold->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                            sName.data(), static_cast<std::int32_t>(sName.size()))),
                        status);
    std::string sOut;
    folded.toUTF8String(sOut);
    return sOut;
}

// The stored name in the backing directory sDir that sName leads to: the entry of that very
// spelling, else the first whose fold equals sName's, else sName itself (a name about to be
// created, or one that is not there and fails as such).
std::string StoredName(const std::string& sDir, std::string_view sName) {
    if (sName == "." || sName == "..") return std::string(sName);
    DIR* dir = ::opendir(sDir.c_str());
    if (!dir) return std::string(sName);
    const std::string sFolded = Fold(sName);
    std::string sFound;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view sEntry = entry->d_name;
        if (sEntry == "." || sEntry == "..") continue;
        if (sEntry == sName) {
            sFound = sEntry;
            break;
        }
        if (sFound.empty() && Fold(sEntry) == sFolded) sFound = sEntry;
    }
    ::closedir(dir);
    return sFound.empty() ? std::string(sName) : sFound;
}

// The backing path of a path of the mount, each component found by its fold.
std::string Resolve(const char* path) {
    std::string sOut = backing;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of('/');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string sStored = StoredName(sOut, rest.substr(0, end));
        sOut += '/';
        sOut += sStored;
        rest.remove_prefix(end);
    }
    return sOut;
}

// The last component of a path of the mount, as given.
std::string_view LastName(const char* path) {
    const std::string_view sPath = path;
    return sPath.substr(sPath.rfind('/') + 1);
}

int FileOf(fuse_file_info* fi) {
    return static_cast<int>(fi->fh);
}

void* Init(fuse_conn_info*, fuse_config* cfg) {
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 1;
    cfg->readdir_ino = 1;
    // An open file that is unlinked goes at once instead of under a hidden name that listings
    // would show; it is then reached by its descriptor alone (an fstat of it answers ENOENT).
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    const int rc = fi ? ::fstat(FileOf(fi), st) : ::lstat(Resolve(path).c_str(), st);
    return rc == 0 ? 0 : Fail();
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
            fuse_readdir_flags) {
    // The whole listing in one go, from the start, on a descriptor of its own.
    DIR* dir = fi ? ::fdopendir(::dup(FileOf(fi))) : ::opendir(Resolve(path).c_str());
    if (!dir) return Fail();
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buf, entry->d_name, &st, 0, fuse_fill_dir_flags{}) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    const int fd = ::open(Resolve(path).c_str(), fi->flags & ~O_CREAT);
    if (fd < 0) return Fail();
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

// A name that folds to an existing entry opens that entry (and O_EXCL refuses it).
int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    const int fd = ::open(Resolve(path).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0) return Fail();
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pread(FileOf(fi), buf, size, offset);
    return n < 0 ? Fail() : static_cast<int>(n);
}

int Write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pwrite(FileOf(fi), buf, size, offset);
    return n < 0 ? Fail() : static_cast<int>(n);
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    const int rc = fi ? ::ftruncate(FileOf(fi), size) : ::truncate(Resolve(path).c_str(), size);
    return rc == 0 ? 0 : Fail();
}

int Fsync(const char*, int datasync, fuse_file_info* fi) {
    const int rc = datasync ? ::fdatasync(FileOf(fi)) : ::fsync(FileOf(fi));
    return rc == 0 ? 0 : Fail();
}

int Flush(const char*, fuse_file_info*) {
    return 0;  // writes reach the backing file as they come
}

int Release(const char*, fuse_file_info* fi) {
    ::close(FileOf(fi));
    return 0;
}

int Unlink(const char* path) {
    return ::unlink(Resolve(path).c_str()) == 0 ? 0 : Fail();
}

int MkDir(const char* path, mode_t mode) {
    return ::mkdir(Resolve(path).c_str(), mode) == 0 ? 0 : Fail();
}

int RmDir(const char* path) {
    return ::rmdir(Resolve(path).c_str()) == 0 ? 0 : Fail();
}

// A target whose fold is taken is that entry: replaced in one step under its stored name, or
// refused by RENAME_NOREPLACE. A file renamed to another spelling of its own name takes it.
int Rename(const char* from, const char* to, unsigned int flags) {
    const std::string sFrom = Resolve(from);
    std::string sTo = Resolve(to);
    if (sTo == sFrom) {
        if (flags & RENAME_NOREPLACE) return -EEXIST;
        sTo = sTo.substr(0, sTo.rfind('/') + 1).append(LastName(to));
        if (sTo == sFrom) return 0;
    }
    return ::renameat2(AT_FDCWD, sFrom.c_str(), AT_FDCWD, sTo.c_str(), flags) == 0 ? 0 : Fail();
}

int Link(const char* from, const char* to) {
    return ::link(Resolve(from).c_str(), Resolve(to).c_str()) == 0 ? 0 : Fail();
}

// The link's text is stored as given; the kernel follows it through this file system again.
int SymLink(const char* text, const char* path) {
    return ::symlink(text, Resolve(path).c_str()) == 0 ? 0 : Fail();
}

int ReadLink(const char* path, char* buf, size_t size) {
    if (size == 0) return -EINVAL;
    const ssize_t n = ::readlink(Resolve(path).c_str(), buf, size - 1);
    if (n < 0) return Fail();
    buf[n] = '\0';
    return 0;
}

int ChMod(const char* path, mode_t mode, fuse_file_info* fi) {
    const int rc = fi ? ::fchmod(FileOf(fi), mode) : ::chmod(Resolve(path).c_str(), mode);
    return rc == 0 ? 0 : Fail();
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    const int rc = fi ? ::fchown(FileOf(fi), uid, gid) : ::lchown(Resolve(path).c_str(), uid, gid);
    return rc == 0 ? 0 : Fail();
}

int UTimens(const char* path, const timespec ts[2], fuse_file_info* fi) {
    const int rc = fi ? ::futimens(FileOf(fi), ts)
                      : ::utimensat(AT_FDCWD, Resolve(path).c_str(), ts, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : Fail();
}

int StatFs(const char*, struct statvfs* st) {
    return ::statvfs(backing.c_str(), st) == 0 ? 0 : Fail();
}

int OpenDir(const char* path, fuse_file_info* fi) {
    const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return Fail();
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int FsyncDir(const char*, int datasync, fuse_file_info* fi) {
    return Fsync(nullptr, datasync, fi);
}

int ReleaseDir(const char*, fuse_file_info* fi) {
    return Release(nullptr, fi);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BACKING_DIR MOUNTPOINT [fuse options]\n", argv[0]);
        return 2;
    }
    char* sBacking = ::realpath(argv[1], nullptr);
    if (!sBacking) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 2;
    }
    backing = sBacking;
    std::free(sBacking);
    if (backing == "/") backing.clear();

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.fsync = Fsync;
    ops.flush = Flush;
    ops.release = Release;
    ops.unlink = Unlink;
    ops.mkdir = MkDir;
    ops.rmdir = RmDir;
    ops.rename = Rename;
    ops.link = Link;
    ops.symlink = SymLink;
    ops.readlink = ReadLink;
    ops.chmod = ChMod;
    ops.chown = ChOwn;
    ops.utimens = UTimens;
    ops.statfs = StatFs;
    ops.opendir = OpenDir;
    ops.fsyncdir = FsyncDir;
    ops.releasedir = ReleaseDir;

    // fuse_main takes the mount point and its options; the backing directory is ours.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
