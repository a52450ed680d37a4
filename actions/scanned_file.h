// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "core/file_record.h"

namespace pairsift {

// What tells two files apart without reading them: identity numbers, length, modification time
// and change time of the file a name leads to (links followed). The change time is the one a
// writer cannot set: a file rewritten and given its old modification time back still shows it.
// Renaming the file sets it anew as well.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanoseconds = 0;
    bool link = false;  // a symbolic link's own stamp (FollowLinks::No on a link)
};

// Whether the name of a record still leads to the very file that the scan found.
enum class ScanMatch { Same, Changed };

// Same when the name still leads to a regular file of oFile.FileSize bytes and, where the record
// knows its identity, to the same file (links followed, as the scan does). Throws FileActionError
// (operation Delete) when the file cannot be examined, e.g. it is gone. With pNow, also gives the
// stamp of the file as it was examined.
ScanMatch CheckScannedFile(const clsFile& oFile, const std::string& sPath,
                           FileStamp* pNow = nullptr);

// Removes the name sPath: a link is removed, not what it points to; a directory is never removed.
// Throws FileActionError (operation Delete) on failure.
void RemoveName(const std::string& sPath);

enum class FollowLinks { Yes, No };

// The stamp of the file sPath leads to, or with FollowLinks::No of the name itself (a link's own).
// Throws FileActionError (operation Delete) when it cannot be examined.
FileStamp StampOf(const std::string& sPath, FollowLinks eFollow = FollowLinks::Yes);

// What a remembered match of a file shows at this moment.
enum class CopyCheck {
    Another,       // a regular file of the size, and demonstrably not the original
    Gone,          // no longer there, or no longer a regular file of the size
    Itself,        // the original itself, or possibly so
    Unverifiable,  // it could not be opened or examined
};

// How a copy is examined: by looking its name up (cheap, but a mount may answer from a cache),
// or by opening it, so that a mount which keeps names in a cache must ask for the file itself.
enum class LookBy { Name, Opening };

// Whether sCopy leads to a regular file of nSize bytes that is not the file oOriginal was taken
// of. Counted as the original itself: the same device and inode (a hard or symbolic link), and,
// on another device, the same inode number, size and modification time, since a stacking mount
// such as an overlay shows its lower files so, under a device of its own. With pCopy, also gives
// the copy's stamp when it could be examined.
CopyCheck CheckCopy(const std::string& sCopy, std::int64_t nSize, const FileStamp& oOriginal,
                    LookBy eLook = LookBy::Opening, FileStamp* pCopy = nullptr);

}  // namespace pairsift
