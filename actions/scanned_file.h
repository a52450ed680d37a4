// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The checks that a name still leads to the file the scan found, and that a remembered match is
// another file: written once over the primitives of file_version.h.

#include <cstdint>
#include <string>

#include "actions/file_version.h"
#include "core/file_record.h"

namespace pairsift {

// Whether the name of a record still leads to the very file that the scan found.
enum class ScanMatch { Same, Changed };

// Same when the name still leads to a regular file of oFile.FileSize bytes and, where the record
// knows its identity, to the same file (links followed, as the scan does). Throws FileActionError
// (operation Delete) when the file cannot be examined, e.g. it is gone. With pNow, also gives the
// version of the file as it was examined.
[[nodiscard]] ScanMatch CheckScannedFile(const clsFile& oFile, const std::string& sPath,
                                         FileVersion* pNow = nullptr);

// The same judgement of what a name leads to, already examined with links followed.
[[nodiscard]] ScanMatch MatchScanned(const clsFile& oFile, const Examined& oLeadsTo);

// Removes the name sPath: a link is removed, not what it points to; a directory is never removed.
// Throws FileActionError (operation Delete) on failure.
void RemoveName(const std::string& sPath);

// What sPath is, or with FollowLinks::Yes what it leads to. Throws FileActionError (operation
// Delete) when it cannot be examined.
Examined ExamineName(const std::string& sPath, FollowLinks eFollow);

// The version of the file sPath leads to (links followed); throws as ExamineName does.
FileVersion VersionNow(const std::string& sPath);

// What a remembered match of a file shows at this moment.
enum class CopyCheck {
    Another,       // a regular file of the size, and demonstrably not the original
    Gone,          // no longer there, or no longer a regular file of the size
    Itself,        // the original itself, or possibly so
    Unverifiable,  // it could not be opened or examined
};

// Whether sCopy leads to a regular file of nSize bytes that is not the file oOriginal was taken
// of. Counted as the original itself: whatever MayBeSameFile (file_version.h) says may be it. With
// pCopy, also gives the copy's version when it could be examined.
[[nodiscard]] CopyCheck CheckCopy(const std::string& sCopy, std::int64_t nSize,
                                  const FileVersion& oOriginal, LookBy eLook = LookBy::Opening,
                                  FileVersion* pCopy = nullptr);

}  // namespace pairsift
