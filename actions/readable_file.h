// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// ReadableFile: one file open for reading, the primitive both a copy (safe_copy.cpp) and a
// comparison (same_content.cpp) are written over. Its system calls are the platform's
// (readable_file_posix.cpp, readable_file_win.cpp) and go through the fault table (sys_calls.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "actions/file_version.h"
#include "actions/pending_file.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "actions/unique_fd.h"
#endif

namespace pairsift {

class ReadableFile {
  public:
    // What the file is opened for; each asks the system for a little more.
    enum class Purpose {
        // Others may go on reading and writing it (a change is caught after the copy by its
        // version); on Windows it cannot be renamed or deleted meanwhile, and on POSIX opening a
        // name that has become a FIFO does not wait for a writer.
        Copy,
        // Others may go on reading, writing and (on Windows) renaming or deleting it; on POSIX it
        // never becomes the controlling terminal and is read ahead as one sequential pass.
        Compare,
    };

    // Opens the file sPath leads to (links followed), which must be a regular file
    // (ActionErrc::NotRegular for a directory, or a device or pipe: on Windows only for a copy).
    // The system's reason when it cannot be opened.
    [[nodiscard]] std::error_code open(const std::string& sPath, Purpose ePurpose);

    const FileVersion& version() const { return version_; }  // as it was opened

    // Reads up to nMax bytes at p from its position; nRead 0 at its end.
    [[nodiscard]] std::error_code read(char* p, std::size_t nMax, std::size_t& nRead);

    // What a copy takes over from its source.

    // The permission bits (POSIX) or attributes (Windows), for PendingFile::Create.
    std::uint32_t bits() const;
    // Its version now, to tell whether it was written to since it was opened.
    [[nodiscard]] std::error_code versionNow(FileVersion& now) const;
    // Lets the file system move up to nMax bytes from the position into the end of to by itself
    // (POSIX copy_file_range, sharing or copying blocks). nMoved 0: the end, or no such way here
    // (another file system, an old kernel, Windows): read() takes over from the same place.
    [[nodiscard]] std::error_code moveInto(PendingFile& to, std::size_t nMax, std::int64_t& nMoved);
    // Gives the copy this file's modification and access times and its permission bits (POSIX;
    // the umask may have taken some away) or its archive and read-only bits (Windows, where the
    // copy's hidden bit goes).
    [[nodiscard]] std::error_code giveTimesAndBits(PendingFile& copy) const;

  private:
    // The open file and what the system said of it when it was opened.
#ifdef _WIN32
    win::UniqueHandle handle_;
    win::FileInfo info_;
#else
    UniqueFd fd_;
    struct stat st_ {};
#endif
    FileVersion version_;
};

}  // namespace pairsift
