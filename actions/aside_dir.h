// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file-system primitives that set_aside.cpp builds the aside areas from, and that Delete
// looks at and removes the files of one directory with, one implementation per platform
// (aside_dir_posix.cpp, aside_dir_win.cpp). POSIX works on open directory descriptors, so that a
// name swapped for a link half-way cannot send a file anywhere else, and proves each directory the
// user's own; Windows names directories by their long paths and has no "writable by nobody else"
// bit to check, so an area is only ours by its name there.

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "actions/file_version.h"

namespace pairsift {

// One directory an aside area works in. path() is as the reports name it, without a trailing
// separator.
class AsideDir {
  public:
    AsideDir() = default;
    AsideDir(AsideDir&& other) noexcept
        : path_(std::move(other.path_)),
          fd_(std::exchange(other.fd_, -1)),
          open_(std::exchange(other.open_, false)) {}
    AsideDir& operator=(AsideDir&& other) noexcept {
        if (this != &other) {
            reset();
            path_ = std::move(other.path_);
            fd_ = std::exchange(other.fd_, -1);
            open_ = std::exchange(other.open_, false);
        }
        return *this;
    }
    AsideDir(const AsideDir&) = delete;
    AsideDir& operator=(const AsideDir&) = delete;
    ~AsideDir() { reset(); }

    explicit operator bool() const { return open_; }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }  // POSIX: the directory's descriptor; -1 on Windows

    // For the implementations.
    AsideDir(std::string sPath, int fd) : path_(std::move(sPath)), fd_(fd), open_(true) {}

  private:
    void reset();  // closes the descriptor (POSIX)
    std::string path_;
    int fd_ = -1;
    bool open_ = false;
};

// Whether the area's directories are proven to be this user's own (POSIX), so that a process this
// user may not reach cannot be the one at work in one.
extern const bool kAsideOwnershipProven;

// Opens the directory sPath that files are set aside from; it need only be writable.
[[nodiscard]] std::error_code OpenBaseDir(const std::string& sPath, AsideDir& out);

// How an area's directory is opened: made if need be (bHidden: hidden from listings where the name
// does not hide it) to put a file there, or only looked for to take files back.
enum class AreaUse { Make, Find };

// Opens the directory sName of parent and insists that it is ours (POSIX: a real directory, not a
// link, of this user's, writable by nobody else; Windows: a real directory, not a link). Anything
// else would let another user take what is put there: AreaUse::Make refuses it
// (std::errc::operation_not_permitted), AreaUse::Find passes it by as it does a missing one (out
// stays closed), since nothing of ours can be in it.
[[nodiscard]] std::error_code OpenOwnDir(const AsideDir& parent, const std::string& sName,
                                         AreaUse eUse, bool bHidden, AsideDir& out);

// Renames sFrom in from to sTo in to, on one volume, never replacing: std::errc::file_exists when
// sTo is taken. The rename is on disk when this returns on Windows (written through).
[[nodiscard]] std::error_code RenameNoReplace(const AsideDir& from, const std::string& sFrom,
                                              const AsideDir& to, const std::string& sTo);

// Deletes the file sName (a bare name, NUL-terminated) of dir: a link is removed, not what it points to, and a directory never.
[[nodiscard]] std::error_code RemoveFileIn(const AsideDir& dir, const char* sName);

// What sName of dir is, or with FollowLinks::Yes what it leads to: Examine (file_version.h) by
// name, relative to dir (POSIX: one fstatat on its descriptor).
[[nodiscard]] std::error_code ExamineIn(const AsideDir& dir, const char* sName,
                                        FollowLinks eFollow, Examined& out);

// Removes the directory sName of parent if it is empty; false when it is not (or cannot go).
[[nodiscard]] bool RemoveDirIfEmpty(const AsideDir& parent, const std::string& sName);

// The names in dir, "." and ".." left out.
[[nodiscard]] std::error_code NamesIn(const AsideDir& dir, std::vector<std::string>& names);

// When dir was last written to (its modification time), in nanoseconds since 1970.
[[nodiscard]] std::error_code ModifiedAtNs(const AsideDir& dir, std::int64_t& nNs);

// Whether a failure says the volume has no room (no space, no inode, a quota).
[[nodiscard]] bool IsNoRoom(std::error_code ec);

}  // namespace pairsift
