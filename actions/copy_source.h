// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The primitives a copy is written from: the source open for reading, the look at the target's
// name, and what the copy takes over from its source. The copy's steps are written once over them
// and PendingFile (safe_copy.cpp); the primitives are the platform's (copy_source_posix.cpp,
// copy_source_win.cpp), and each makes its system calls through the fault table (sys_calls.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "actions/file_version.h"
#include "actions/pending_file.h"

namespace pairsift {

// Whether every copy is flushed on its own before it can take its name. On Windows flushing a
// whole volume needs administrator rights, so there is no cheaper flush to defer to; on POSIX a
// session flushes the file system once for all its copies (syncfs).
#ifdef _WIN32
inline constexpr bool kEachCopyFlushed = true;
#else
inline constexpr bool kEachCopyFlushed = false;
#endif

// A source file open for reading. Others may go on reading and writing it (a change is caught
// after the copy by its version); on Windows it cannot be renamed or deleted meanwhile, and on
// POSIX opening a name that has become a FIFO does not wait for a writer.
class CopySource {
  public:
    CopySource();
    CopySource(CopySource&&) noexcept;
    CopySource& operator=(CopySource&&) noexcept;
    ~CopySource();

    // Opens sPath, which must be a regular file (ActionErrc::NotRegular for a directory, a device
    // or a pipe). The system's reason when it cannot be opened.
    [[nodiscard]] std::error_code open(const std::string& sPath);

    const FileVersion& version() const;  // as it was opened
    // The permission bits (POSIX) or attributes (Windows), for PendingFile::Create.
    std::uint32_t bits() const;
    // Its version now, to tell whether it was written to since it was opened.
    [[nodiscard]] std::error_code versionNow(FileVersion& now) const;

    // Lets the file system move up to nMax bytes from the source's position into the end of to by
    // itself (POSIX copy_file_range, sharing or copying blocks). nMoved 0: the end, or no such way
    // here (another file system, an old kernel, Windows): read() takes over from the same place.
    [[nodiscard]] std::error_code moveInto(PendingFile& to, std::size_t nMax, std::int64_t& nMoved);
    // Reads up to nMax bytes at p from the source's position; nRead 0 at its end.
    [[nodiscard]] std::error_code read(char* p, std::size_t nMax, std::size_t& nRead);

    // Gives the copy the source's modification and access times and its permission bits (POSIX;
    // the umask may have taken some away) or its archive and read-only bits (Windows, where the
    // copy's hidden bit goes).
    [[nodiscard]] std::error_code giveTimesAndBits(PendingFile& copy) const;

  private:
    struct Native;  // the platform's open file and what the system said of it
    std::unique_ptr<Native> native_;
};

// Refuses a target that is the source itself (ActionErrc::SameFile) or a name a file cannot take
// (std::errc::is_a_directory: a directory; on Windows also a link to one, while on POSIX a rename
// replaces such a link itself). The file system resolves every spelling, link, case and short
// name: comparing the files the names lead to (IsSameFile) is the one check that catches them all.
// A name that cannot be looked at is no obstacle here; taking it then fails with the reason.
[[nodiscard]] std::error_code CheckTarget(const std::string& sTarget, const FileVersion& source);

// The directory a copy to sTarget is written in.
std::string TargetDirectory(const std::string& sTarget);

// The version of the copy open in copy, as written.
[[nodiscard]] std::error_code VersionOfCopy(const PendingFile& copy, FileVersion& version);
// The version of the copy that has just taken the name sTarget (taking it changed its change
// time).
[[nodiscard]] std::error_code VersionOfPlaced(const PendingFile& copy, const std::string& sTarget,
                                              FileVersion& version);

}  // namespace pairsift
