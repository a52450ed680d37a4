// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a record's file lies, for what works in the file's own folder (a Delete's look and
// removal, its aside area): the folder, ending with the separator, and the file's bare name in
// it. For most records these are FilePath and FileName; for a tree's record that keeps its
// relative path in FileName (see clsFile), the folders of FileName move from the name to the
// folder.

#include <string>
#include <string_view>

#include "core/file_record.h"
#include "core/platform.h"

namespace pairsift {

inline std::string FolderOf(const clsFile& oFile) {
    const std::string_view sName = oFile.FileName;
    const std::size_t nLast = sName.rfind(platform::kSeparator);
    std::string sFolder(oFile.FilePath.view());
    if (nLast != std::string_view::npos) sFolder.append(sName.substr(0, nLast + 1));
    return sFolder;
}

// Whether FolderOf(oFile) is sFolder, without making it: asked for every file of a Delete.
inline bool IsInFolder(const clsFile& oFile, std::string_view sFolder) {
    const std::string_view sPath = oFile.FilePath;
    const std::string_view sName = oFile.FileName;
    const std::size_t nLast = sName.rfind(platform::kSeparator);
    const std::size_t nSub = nLast == std::string_view::npos ? 0 : nLast + 1;
    return sFolder.size() == sPath.size() + nSub && sFolder.starts_with(sPath) &&
           sFolder.substr(sPath.size()) == sName.substr(0, nSub);
}

// LeafOf's name where it lies in the record, with the NUL that ends the record's name: for the
// calls a Delete makes per file, without a copy.
inline const char* LeafNameOf(const clsFile& oFile) {
    const std::size_t nLast = oFile.FileName.view().rfind(platform::kSeparator);
    return oFile.FileName.c_str() + (nLast == std::string_view::npos ? 0 : nLast + 1);
}

inline std::string LeafOf(const clsFile& oFile) {
    const std::string_view sName = oFile.FileName;
    const std::size_t nLast = sName.rfind(platform::kSeparator);
    return std::string(nLast == std::string_view::npos ? sName : sName.substr(nLast + 1));
}

}  // namespace pairsift
