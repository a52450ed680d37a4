// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

#include "core/file_set.h"

namespace pairsift {

struct ListFillResult {
    double microsPerName;  // wall time to fill the three lists and lay them out, per name
    double bytesPerName;   // heap the filled lists hold, per name
};

// Fills the three lists of a real, shown main window with nNames names in all (a third each,
// 20-30 characters, in no particular order) and measures time and heap. Needs a QApplication,
// normally on the offscreen platform, created by the caller.
ListFillResult MeasureListFill(std::size_t nNames);

// Fills the New list of a real, shown main window with the records of oScanned, a scan's set as
// Get Directory hands it over, and measures time and heap per name.
ListFillResult MeasureNewListFill(const FileSetPtr& oScanned);

}  // namespace pairsift
