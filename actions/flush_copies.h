// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "actions/file_version.h"

namespace pairsift {

// Puts on disk the copies that prove a Delete of Same files, before the first original that
// relies on one goes. A copy just written by another program (cp, which does not flush) may still
// be in memory only while an unlink is on disk at once: a power cut would then leave neither.
//
// On POSIX the copy's whole file system is flushed (syncfs), once per file system however many
// copies it holds. On Windows flushing a volume needs an administrator, so the copy's own file is
// flushed, once per file; a copy this user may not open for writing (read-only, or another's) is
// left to the system's own writer, as nothing else this user may do would flush it.
class CopyFlush {
  public:
    // Makes sure the copy sCopy, whose version was oCopy when it was checked, is on disk. Returns
    // the system's reason when it could not be flushed.
    [[nodiscard]] std::error_code Flush(const std::string& sCopy, const FileVersion& oCopy);

  private:
    // What has been flushed: file systems (device, 0) on POSIX, files (volume, file id) on Windows.
    std::set<std::pair<std::uint64_t, std::uint64_t>> done_;
};

}  // namespace pairsift
