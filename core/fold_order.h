// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The order the lists show a set's records in: by the fold of their names (case ignored, as the
// keys compare them), then, for names whose folds are equal, by the names' own bytes.
//
// A set that keeps every name's fold (a scan's, or a class the comparison made) is sorted by those
// folds; any other has its names beyond ASCII folded here. A large set is sorted on every core
// the process may use: in parts that are then merged, or, for a tree's records (which a scan
// hands over folder by folder), folder by folder. The order is the same either way.

#include <cstdint>
#include <stop_token>

#include "core/bulk_vector.h"
#include "core/file_set.h"

namespace pairsift {

// The 0-based positions of oSet's records, in that order. Safe on any thread while nobody
// changes oSet. A requested stop gives an empty result, soon; std::length_error when the set
// holds 2^32 records or more, std::bad_alloc when there is no room.
[[nodiscard]] BulkVector<std::uint32_t> FoldOrder(const FileSet& oSet, std::stop_token stop = {});

}  // namespace pairsift
