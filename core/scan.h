// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/file_set.h"

namespace pairsift {

// Reads the plain files of one directory (not its subdirectories) into a new set, one record per
// file, keyed by name so that of two names equal under FoldName only the first listed is kept.
// Every record's FilePath is FixPath(sDirectory), one text shared by all of them.
//
// The scan never fails and never throws: a directory that cannot be listed gives an empty set, a
// length that cannot be read gives FileSize 0, and a listing that breaks off keeps what was read.
FileSetPtr ScanDirectory(const std::string& sDirectory);

}  // namespace pairsift
