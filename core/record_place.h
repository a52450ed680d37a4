// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a record's file lies, for what works in the file's own folder (a Delete's look and
// removal, its aside area): the folder, ending with the separator, and the file's bare name in
// it. For a directory's scan these are FilePath and FileName; for a tree's (ScanTree), the
// folders of FileName move from the name to the folder.

#include <string>
#include <string_view>

#include "core/file_record.h"
#include "core/platform.h"

namespace pairsift {

inline std::string FolderOf(const clsFile& oFile) {
    const std::size_t nLast = oFile.FileName.rfind(platform::kSeparator);
    if (nLast == std::string::npos) return oFile.FilePath.str();
    return oFile.FilePath.str() + oFile.FileName.substr(0, nLast + 1);
}

// Whether FolderOf(oFile) is sFolder, without making it: asked for every file of a Delete.
inline bool IsInFolder(const clsFile& oFile, std::string_view sFolder) {
    const std::string& sPath = oFile.FilePath.str();
    const std::size_t nLast = oFile.FileName.rfind(platform::kSeparator);
    const std::size_t nSub = nLast == std::string::npos ? 0 : nLast + 1;
    return sFolder.size() == sPath.size() + nSub && sFolder.starts_with(sPath) &&
           sFolder.substr(sPath.size()) == std::string_view(oFile.FileName).substr(0, nSub);
}

inline std::string LeafOf(const clsFile& oFile) {
    const std::size_t nLast = oFile.FileName.rfind(platform::kSeparator);
    return nLast == std::string::npos ? oFile.FileName : oFile.FileName.substr(nLast + 1);
}

}  // namespace pairsift
