// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Paths of any length on POSIX. One call takes at most PATH_MAX bytes of path; a deeper file is
// reached by opening its folder in steps below a descriptor, each step short enough for one call,
// and then naming the file relative to that folder. Not on Windows, whose long form ("\\?\...")
// takes paths of any length in one call.

#ifndef _WIN32

#include <string>
#include <string_view>
#include <system_error>

namespace pairsift {

// Opens the folder at relPath below the folder base (a descriptor, or AT_FDCWD), in steps,
// holding at most two descriptors of its own at a time. Every step is opened with flags (they
// should hold O_DIRECTORY, and O_NOFOLLOW to pass through no link). "" opens base itself. Returns
// the descriptor, or -1 with errno set.
[[nodiscard]] int OpenFolderBelow(int base, std::string_view relPath, int flags);

// Opens the folder at sPath, absolute or relative to the working folder, of any length, following
// links as any lookup of the path would (flags are the last step's; O_DIRECTORY and O_CLOEXEC are
// added). Returns the descriptor, or -1 with errno set.
[[nodiscard]] int OpenFolder(std::string_view sPath, int flags);

// A path made ready for one *at call: dir() and name() lead where the path does. A path that fits
// one call is used as it is, relative to AT_FDCWD, and costs nothing; a longer one has its folder
// opened (OpenFolder) and names its last component in it. A short path is not copied: it must
// outlive the PathAt. When that folder cannot be opened,
// !ok(), and error() says why; a call made with it anyway fails with EBADF.
class PathAt {
  public:
    explicit PathAt(const std::string& sPath);
    PathAt(std::string&&) = delete;  // a short path is used in place: it must outlive the PathAt
    PathAt(const PathAt&) = delete;
    PathAt& operator=(const PathAt&) = delete;
    ~PathAt();

    [[nodiscard]] int dir() const { return dir_; }
    [[nodiscard]] const char* name() const { return name_; }
    [[nodiscard]] bool ok() const { return !error_; }
    // The reason the folder could not be opened; also left in errno, so that a caller that reads
    // errno after a failed call finds it there.
    [[nodiscard]] std::error_code error() const { return error_; }
    // Sets errno to that reason and returns -1: the result of a call that was not made.
    [[nodiscard]] int fail() const;

  private:
    int dir_;
    bool owned_ = false;
    const char* name_;
    std::string leaf_;
    std::error_code error_;
};

}  // namespace pairsift

#endif
