// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The actions a table of test rows runs on one set, as the window's command runs them, for the
// tests of each platform that run the same table.

#include <cstddef>
#include <string>

#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "core/classify.h"

namespace pairsift::testing {

enum class Act { Copy, Move, Delete, DeleteSame, DeleteSameContents, Trash };

struct ActRow {
    const char* name;
    Act act;
    bool bTargetTaken;  // a file of that name is in the target already (Copy and Move replace it)
};

// Runs row's action on oFiles: Copy and Move to sTarget; Delete as New (no proof), or as Same
// with the matches of evidence as proof, by size or by contents, or to the trash.
inline void RunAct(Act act, const FileSet& oFiles, const std::string& sTarget,
                   const Evidence& evidence, ActionReport& report) {
    switch (act) {
        case Act::Copy:
            CopyFilesTo(oFiles, sTarget, report);
            break;
        case Act::Move:
            MoveFilesTo(oFiles, sTarget, report);
            break;
        case Act::Delete:
            DeleteFiles(oFiles, report);
            break;
        case Act::DeleteSame:
            DeleteFiles(oFiles, report, &evidence);
            break;
        case Act::DeleteSameContents:
            DeleteFiles(oFiles, report, &evidence, {},
                        {DeleteMode::Removal::Unlink, DeleteMode::SameCheck::Contents});
            break;
        case Act::Trash:
            DeleteFiles(oFiles, report, &evidence, {},
                        {DeleteMode::Removal::Trash, DeleteMode::SameCheck::Size});
            break;
    }
}

// Content in which every byte value comes and no block repeats another nearby, so that a copy
// that loses or moves any part of it shows.
inline std::string PatternedContent(std::size_t nBytes) {
    std::string sContent(nBytes, '\0');
    for (std::size_t i = 0; i < nBytes; ++i) sContent[i] = static_cast<char>(i * 7 % 251);
    return sContent;
}

}  // namespace pairsift::testing
