// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stop_token>
#include <string>

#include "core/file_set.h"
#include "core/platform.h"

namespace pairsift {

// Reads the plain files of one directory (not its subdirectories) into a new set, one record per
// file, keyed by name so that of two names equal under FoldName only the first listed is kept.
// Every record's FilePath is FixPath(sDirectory), one text shared by all of them.
//
// The scan is silent about the file system: a directory that cannot be listed gives an empty set,
// a length that cannot be read gives FileSize 0, and a listing that breaks off keeps what was
// read. Running out of memory part-way keeps what was gathered, like a listing that breaks off.
// Anything else thrown is a fault of the program and goes to the caller.
//
// A requested stop gives no set at all (null), so a caller cannot mistake part of a directory for
// all of it. pProgress, when given, counts what the listing has done, for a display elsewhere.
FileSetPtr ScanDirectory(const std::string& sDirectory, std::stop_token stop = {},
                         platform::ListProgress* pProgress = nullptr);

}  // namespace pairsift
