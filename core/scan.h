// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "core/file_set.h"
#include "core/platform.h"

namespace pairsift {

// A file the scan left out of its set: its name equals under FoldName the name of a file listed
// before it, which the set keeps.
struct LeftOutFile {
    clsFile File;          // the left-out file, as its record would have been (FullPath works)
    std::string KeptName;  // the name of the kept file that it equals under the fold
};

// Reads the plain files of one directory (not its subdirectories) into a new set, one record per
// file, keyed by name so that of two names equal under FoldName only the first listed is kept.
// Every record's FilePath is FixPath(sDirectory), one text shared by all of them.
//
// When pLeftOut is given, it is cleared and receives each file left out for its name, in listing
// order, so that a caller can tell the user. Only the left-out files take room there: a directory
// without such names costs nothing more.
//
// The scan is silent about the file system: a directory that cannot be listed gives an empty set,
// a length that cannot be read gives FileSize 0, and a listing that breaks off keeps what was
// read. Running out of memory part-way keeps what was gathered, like a listing that breaks off.
// Anything else thrown is a fault of the program and goes to the caller.
//
// A requested stop gives no set at all (null), and no left-out files, so a caller cannot mistake
// part of a directory for all of it. pProgress, when given, counts what the listing has done, for
// a display elsewhere.
FileSetPtr ScanDirectory(const std::string& sDirectory, std::stop_token stop = {},
                         platform::ListProgress* pProgress = nullptr,
                         std::vector<LeftOutFile>* pLeftOut = nullptr);

}  // namespace pairsift
