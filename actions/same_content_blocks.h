// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The block-by-block comparison that both platforms' CompareContents share, once each has opened
// its two files and found them to be two files of one length.

#include <cstdint>
#include <functional>
#include <string>

#include "actions/same_content.h"

namespace pairsift {

// Fills up to nWant bytes at p from one open file, fewer only at its end; throws FileActionError
// (operation Read) naming that file when the read fails.
using FillBlock = std::function<std::int64_t(char* p, std::int64_t nWant)>;

// Reads both files to their ends in blocks of at most a MiB and compares them. nSize is their
// common length as they were opened, for the progress reports and the buffer size. Cancel from
// onBytes throws ActionCancelled (operation Read, path sA).
ContentMatch CompareBlocks(std::int64_t nSize, const FillBlock& fillA, const FillBlock& fillB,
                           const std::string& sA, const BytesCallback& onBytes);

}  // namespace pairsift
