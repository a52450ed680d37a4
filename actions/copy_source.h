// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The primitives a copy is written from besides its source (ReadableFile, readable_file.h) and
// PendingFile: the look at the target's name and at the copy once written. The copy's steps are
// written once over them (safe_copy.cpp); the primitives are the platform's (copy_source_posix.cpp,
// copy_source_win.cpp).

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
