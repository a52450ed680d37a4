// SPDX-License-Identifier: GPL-3.0-or-later
// The tree walk's POSIX primitives: directories opened relative to the root's descriptor, entries
// read in bulk with getdents64 and examined with fstatat, as the flat listing does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/open_folder.h"
#include "core/platform.h"
#include "core/sys_calls.h"
#include "core/tree_walk_sys.h"

namespace pairsift::tree::sys {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

DirKey KeyOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::error_code Errno() { return {errno, std::generic_category()}; }

// Opens relPath below base, in steps short enough for one call each however long the path is.
int OpenRelative(int base, const std::string& relPath) {
    return OpenFolderBelow(base, relPath, kDirFlags);
}

// What one read of a directory's entries fills, on the reading thread's stack.
constexpr std::size_t kEntryBytes = 32 * 1024;

}  // namespace

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

void Directory::Close() {
    if (handle_ != kClosed) close(handle_);
    handle_ = kClosed;
}

Directory OpenRoot(const std::string& root, DirKey& key, std::error_code& ec) {
    Directory dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!dir.is_open() || fstat(dir.handle(), &st) != 0) {
        ec = Errno();
        return {};
    }
    ec.clear();
    key = KeyOf(st);
    return dir;
}

Opened OpenBelow(const Directory& root, const std::string& relPath, const DirKey& expected,
                 Directory& out, std::error_code& ec) {
    out = Directory(OpenRelative(root.handle(), relPath));
    if (!out.is_open()) {
        ec = Errno();
        // Gone, or a component is no longer a directory (now a file, or a link: O_NOFOLLOW).
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return Opened::Vanished;
        return Opened::Failed;
    }
    struct stat st;
    if (fstat(out.handle(), &st) != 0) {
        ec = Errno();
        out.Close();
        return Opened::Failed;
    }
    if (KeyOf(st) != expected) {  // renamed away and something else put in its place
        ec.clear();
        out.Close();
        return Opened::Vanished;
    }
    ec.clear();
    return Opened::Yes;
}

std::error_code ReadEntries(const Directory& dir, Listing& listing, std::stop_token stop,
                            std::size_t nBatch, const std::function<void(Listing&)>& onFull) {
    // On the directory's own descriptor: the stats name entries relative to it, and the position
    // in its listing is nothing they touch.
    alignas(dirent64) char entries[kEntryBytes];
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        const ssize_t nFilled =
            pairsift::sys::calls().getdents64(dir.handle(), entries, kEntryBytes);
        // A directory removed while it is read ends there, as readdir ends it: what was read
        // stands, as it does for any listing that changes while it is read.
        if (nFilled < 0 && errno == ENOENT) return {};
        if (nFilled < 0) return Errno();
        if (nFilled == 0) return {};
        for (ssize_t at = 0; at < nFilled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.') continue;  // hidden, and the . and .. entries
            const unsigned char type = entry->d_type;
            if (type != DT_REG && type != DT_LNK && type != DT_DIR && type != DT_UNKNOWN) continue;
            listing.names.append(name).push_back('\0');
            listing.offsets.push_back(static_cast<std::uint32_t>(listing.names.size()));
            listing.types.push_back(type);
            if (listing.size() >= nBatch) onFull(listing);
        }
    }
}

Examined Examine(const Directory& dir, const Listing& listing, std::size_t i) {
    const char* name = listing.name(i);
    const unsigned char type = listing.types[i];
    Examined e;
    struct stat st;
    if (type == DT_DIR) {
        // Not followed: a directory's own key, or the mounted one's at a mount point.
        if (fstatat(dir.handle(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            e.kind = Kind::DirectoryGone;
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = Kind::Directory;
            e.key = KeyOf(st);
        }
        return e;
    }
    if (fstatat(dir.handle(), name, &st, 0) != 0) {
        // A regular file whose length cannot be read is kept with size 0; a dangling link, or an
        // entry of unknown kind that cannot be examined, is not.
        if (type == DT_REG) e.kind = Kind::File;
        return e;
    }
    if (S_ISREG(st.st_mode)) {
        e.kind = Kind::File;
        e.size = static_cast<std::int64_t>(st.st_size);
        e.identity = platform::IdentityFrom(static_cast<std::uint64_t>(st.st_dev),
                                            static_cast<std::uint64_t>(st.st_ino));
    } else if (S_ISDIR(st.st_mode) && type != DT_LNK) {
        // The listing did not tell (or told another kind, since replaced): descend only into a
        // real directory, never through a link.
        if (fstatat(dir.handle(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            e.kind = Kind::Directory;
            e.key = KeyOf(st);
        }
    }
    return e;
}

}  // namespace pairsift::tree::sys
