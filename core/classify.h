// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unordered_set>

#include "core/file_set.h"

namespace pairsift {

// Records of the Same class that matched at least one file other than themselves: a different
// identity, not the original seen again through the same directory or a link. Only these have a
// copy elsewhere that makes deleting them safe.
using OtherCopies = std::unordered_set<const clsFile*>;

// One comparison of the original directory's classes against the set of another directory, oOther.
//
// For each record X of oOther, in order: every record of oSame whose name matches X's (FoldName)
// with another size moves to oDiff; then every record of oNew with a matching name moves to oSame
// when its size equals X's, otherwise to oDiff. Each class is visited from its last position to its
// first, a move appends to the target and removes from the source, so the sets and their orders are
// exactly those of that record-by-record procedure. It runs in time linear in the sizes of the four
// sets.
//
// oOther is only read. When oOtherCopies is given, each record that X keeps in, or brings into,
// oSame with a different identity is added to it.
void Classify(FileSet& oNew, FileSet& oSame, FileSet& oDiff, const FileSet& oOther,
              OtherCopies* oOtherCopies = nullptr);

}  // namespace pairsift
