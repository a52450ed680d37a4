// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "core/file_record.h"

namespace pairsift {

// Whether the name of a record still leads to the very file that the scan found.
enum class ScanMatch { Same, Changed };

// Same when the name still leads to a regular file of oFile.FileSize bytes and, where the record
// knows its identity, to the same file (links followed, as the scan does). Throws FileActionError
// (operation Delete) when the file cannot be examined, e.g. it is gone.
ScanMatch CheckScannedFile(const clsFile& oFile, const std::string& sPath);

// Removes the name sPath: a link is removed, not what it points to; a directory is never removed.
// Throws FileActionError (operation Delete) on failure.
void RemoveName(const std::string& sPath);

}  // namespace pairsift
