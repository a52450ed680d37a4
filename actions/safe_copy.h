// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "actions/progress.h"

namespace pairsift {

// Reports bytes copied of the source's length; Cancel stops the copy.
using CopyBytesCallback =
    std::function<ProgressAnswer(std::int64_t nBytesDone, std::int64_t nBytesTotal)>;

// Copies the file sSource to sTarget, replacing an existing target in one step, and returns the
// number of bytes copied (the source's length). On return the copy is complete, flushed to disk, of
// the source's length, with the source's modification time and permission bits.
//
// - The bytes go into a new temporary file in the target's directory, which is renamed over the
//   target only when everything else succeeded. On any failure or cancel the temporary file is
//   removed and an existing target is left exactly as it was.
// - A target that is the source itself, in any spelling ("d/./x", "d//x", a symbolic or hard link,
//   another case on a case-insensitive file system), is refused with ActionErrc::SameFile.
// - A target name taken by a directory fails with std::errc::is_a_directory; a missing target
//   directory with the system's reason. A source that changes length during the copy fails with
//   ActionErrc::SourceChanged.
//
// Throws FileActionError (operation Copy, path sSource, target sTarget, no count) on a failure, and
// ActionCancelled when onBytes answered Cancel.
std::int64_t CopyOneFile(const std::string& sSource, const std::string& sTarget,
                         const CopyBytesCallback& onBytes = {});

}  // namespace pairsift
