// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which file a name leads to and whether it was written to: the one record every action compares
// files by, and the one primitive that looks a name up. The primitive has one implementation per
// platform (file_version_posix.cpp, file_version_win.cpp); everything built on it is written once.
//
// Platform files are named NAME_posix.cpp and NAME_win.cpp throughout core/ and actions/; a file
// without the suffix is the same on every platform.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace pairsift {

// One file as it was looked at: which file it is, its length, and its modification and change
// times. The change time is the one a writer cannot set: a file rewritten and given its old
// modification time back still shows it; renaming the file sets it anew as well. Equal versions
// taken at two moments mean: the same file, not written meanwhile.
//
// device and inode: on POSIX st_dev and st_ino; on Windows the volume serial number and the file
// id. Times: nanoseconds since 1970 (POSIX st_mtim and st_ctim; Windows LastWriteTime and
// ChangeTime, in steps of 100 ns).
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileVersion&) const = default;
};

// Which file a version is of, without its length and times.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
        return std::hash<std::uint64_t>()(id.device * 0x9E3779B97F4A7C15ull ^ id.inode);
    }
};
inline FileId IdOf(const FileVersion& version) {
    return {version.device, version.inode};
}

// The rule for "is this the same file", on every platform. Certainly the same: one device and one
// file number (a hard or symbolic link, another spelling or case of the name).
[[nodiscard]] inline bool IsSameFile(const FileVersion& a, const FileVersion& b) {
    return IdOf(a) == IdOf(b);
}
// Possibly the same, and so never to be taken for a copy: on another device, the same low 32 bits
// of the file number with the same length and modification time. A stacking mount (an overlay, a
// share of this very disk) shows its lower files so, under a device of its own, and some put a
// layer number into the high bits of the file number; comparing the low ones errs towards keeping.
[[nodiscard]] inline bool MayBeSameFile(const FileVersion& a, const FileVersion& b) {
    return IsSameFile(a, b) || (((a.inode ^ b.inode) & 0xFFFFFFFFu) == 0 && a.size == b.size &&
                                a.modifiedNs == b.modifiedNs);
}

// What a name is.
enum class FileKind {
    Regular,    // a file (on Windows: anything that is not a directory)
    Directory,  // a directory
    Link,       // a symbolic link or other reparse point, looked at without following it
    Other,      // a device, a FIFO, a socket
};

enum class FollowLinks { Yes, No };

// How a name is looked up: by its name only (cheap, but a mount may answer from a cache), or by
// opening it (a FIFO without waiting for a writer), so that a mount which keeps names in a cache
// must ask for the file itself. On Windows the file id comes only with a handle: both open.
enum class LookBy { Name, Opening };

struct Examined {
    FileKind kind = FileKind::Other;
    FileVersion version;
};

// The primitive: what sPath is (with FollowLinks::Yes, what a link leads to). The system's reason
// when it cannot be examined (gone: std::errc::no_such_file_or_directory).
[[nodiscard]] std::error_code Examine(const std::string& sPath, FollowLinks eFollow, LookBy eLook,
                                      Examined& out);

// The other primitive: removes the name sPath; a link is removed, not what it points to, and a
// directory never (POSIX unlink, Windows DeleteFileW, which refuses a read-only file: its bit is
// the user's protection). The system's reason on failure.
[[nodiscard]] std::error_code RemoveFileName(const std::string& sPath);

// The version of the regular file that the name sPath is: the name itself, or with bFollowLinks the
// file a symbolic link leads to. nullopt when there is no such file or it is not a regular file.
std::optional<FileVersion> VersionOf(const std::string& sPath, bool bFollowLinks = false);

}  // namespace pairsift
