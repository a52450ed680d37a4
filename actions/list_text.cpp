// SPDX-License-Identifier: GPL-3.0-or-later
// The list file's text, the same on every platform; the writers are per platform.
#include "actions/list_file.h"

namespace pairsift {

std::string ListText(const FileSet& oFiles) {
    std::size_t nLength = 0;
    for (const clsFile* oFile : oFiles) {
        nLength += oFile->FilePath.size() + oFile->FileName.size() + 2;
    }
    std::string strData;
    strData.reserve(nLength);
    for (const clsFile* oFile : oFiles) {
        strData += oFile->FilePath.str();
        strData += oFile->FileName;
        strData += "\r\n";
    }
    return strData;
}

}  // namespace pairsift
