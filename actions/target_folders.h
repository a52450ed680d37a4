// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folders a Copy or Move of a tree's files needs in its target: a record of a tree is named by
// its path relative to the scanned directory (see ScanTree), and its copy goes to the same
// relative place under the target.

#include <string>
#include <system_error>

#include "core/file_record.h"

namespace pairsift {

// Makes every folder that sTargetDir (ending with the separator) + RelativePath(oFile) lies in and
// that is missing, from the outermost in, each with the permission bits of the source folder of
// the same relative path (ScannedDirOf(oFile) + those components), as the process's umask lets
// it. A folder that exists already is used as it is; one whose source folder cannot be examined
// is made with the usual bits. A bare name needs no folder. Returns the first failure (with the
// folder in sFailed): a file that stands where a folder must be is ENOTDIR.
[[nodiscard]] std::error_code MakeTargetFolders(const std::string& sTargetDir,
                                                const clsFile& oFile, std::string& sFailed);

// The primitive, per platform: makes sFolder with the permissions of sLike (or the usual ones
// when sLike cannot be examined). An existing directory is success; an existing non-directory is
// ENOTDIR.
[[nodiscard]] std::error_code MakeFolderLike(const std::string& sFolder, const std::string& sLike);

}  // namespace pairsift
