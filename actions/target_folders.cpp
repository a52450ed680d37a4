// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/target_folders.h"

#include "core/platform.h"

namespace pairsift {

std::error_code MakeTargetFolders(const std::string& sTargetDir, const clsFile& oFile,
                                  std::string& sFailed) {
    const std::string& sName = oFile.FileName;
    const std::string& sSourceDir = oFile.FilePath.str();
    for (std::size_t end = sName.find(platform::kSeparator); end != std::string::npos;
         end = sName.find(platform::kSeparator, end + 1)) {
        const std::string sFolder = sTargetDir + sName.substr(0, end);
        if (std::error_code ec = MakeFolderLike(sFolder, sSourceDir + sName.substr(0, end))) {
            sFailed = sFolder;
            return ec;
        }
    }
    return {};
}

}  // namespace pairsift
