// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "actions/progress.h"

namespace pairsift {

enum class ContentMatch {
    Equal,      // two files with the same bytes
    Different,  // another length, or a byte that differs
    SameFile,   // both names lead to one file (a hard or symbolic link): no copy of anything
};

// Whether the files sA and sB (links followed) hold the same bytes. Files of different lengths are
// Different without reading; otherwise both are read block by block to the end, so a file that
// grows or shrinks meanwhile compares by what it holds then. onBytes is asked after each full
// block (a MiB) while more may follow.
//
// Throws FileActionError (operation Read, path the file that failed) when a file cannot be opened
// or read, or is not a regular file; ActionCancelled (operation Read, path sA) when onBytes
// answered Cancel.
ContentMatch CompareContents(const std::string& sA, const std::string& sB,
                             const BytesCallback& onBytes = {});

}  // namespace pairsift
