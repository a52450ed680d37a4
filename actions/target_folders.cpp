// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/target_folders.h"

#include "core/platform.h"

namespace pairsift {

// Walks the separators of the relative path from left to right, so a parent exists before its
// child: "a/b/c.txt" makes "a", then "a/b", and never "c.txt". The first failure ends the walk and
// leaves the folders made so far.
std::error_code MakeTargetFolders(const std::string& sTargetDir, const clsFile& oFile,
                                  std::string& sFailed) {
    const std::string sName = RelativePath(oFile);
    const std::string_view sSourceDir = ScannedDirOf(oFile);
    for (std::size_t end = sName.find(platform::kSeparator); end != std::string_view::npos;
         end = sName.find(platform::kSeparator, end + 1)) {
        const std::string sFolder = sTargetDir + std::string(sName.substr(0, end));
        const std::string sLike = std::string(sSourceDir) + std::string(sName.substr(0, end));
        if (std::error_code ec = MakeFolderLike(sFolder, sLike)) {
            sFailed = sFolder;
            return ec;
        }
    }
    return {};
}

}  // namespace pairsift
