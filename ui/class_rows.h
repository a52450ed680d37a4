// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The three lists' rows after a comparison, found from their rows before it instead of sorting
// again. Records keep their order among themselves when they change class, so a class whose
// records all come from one list (after the first comparison every class does: they all come
// from New) has for rows that list's rows of those records, in the order they were.

#include <optional>
#include <stop_token>

#include "core/classify.h"
#include "core/file_set.h"
#include "ui/file_list_model.h"

namespace pairsift {

// The rows of the three lists.
struct ClassRows {
    FileListModel::Rows rowsNew, rowsSame, rowsDiff;
};

// The rows FileListModel::SortRows gives of oNew, oSame and oDiff as the comparison that oMoves
// tells of left them, made from the rows SortRows gave of the three classes as that comparison
// found them. Nothing when a class now holds records of two lists (those would have to be
// merged), when the rows before do not fit the classes oMoves starts from or the sets, or when a
// stop is requested: the caller then sorts the sets. Safe on any thread while nobody changes the
// sets or the rows. Throws std::bad_alloc.
[[nodiscard]] std::optional<ClassRows> RowsAfterComparison(const FileListModel::Rows& newBefore,
                                                           const FileListModel::Rows& sameBefore,
                                                           const FileListModel::Rows& diffBefore,
                                                           const ClassifyMoves& oMoves,
                                                           const FileSet& oNew,
                                                           const FileSet& oSame,
                                                           const FileSet& oDiff,
                                                           std::stop_token stop = {});

}  // namespace pairsift
