// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>

#include "core/file_record.h"
#include "core/shared_text.h"

namespace pairsift {

// The records of one scan side by side, with their names back to back beside them, in one object
// that every handed-out record keeps alive (aliasing shared_ptr): no allocation and no reference
// count per record. A deque never moves what it holds, so the records can be pointed to as they
// come.
struct RecordStore {
    std::deque<clsFile> records;
    TextArena texts;
};

}  // namespace pairsift
