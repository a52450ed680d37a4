// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/same_content_blocks.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "actions/action_error.h"

namespace pairsift {

ContentMatch CompareBlocks(std::int64_t nSize, const FillBlock& fillA, const FillBlock& fillB,
                           const std::string& sA, const BytesCallback& onBytes) {
    constexpr std::int64_t kBlock = 1 << 20;  // between two progress reports
    // A small file needs no megabyte of buffer; one byte more shows a file that has grown.
    const std::int64_t nBlock = std::clamp<std::int64_t>(nSize + 1, 1, kBlock);
    const auto bufA = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(nBlock));
    const auto bufB = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(nBlock));
    std::int64_t nDone = 0;
    for (;;) {
        const std::int64_t nA = fillA(bufA.get(), nBlock);
        const std::int64_t nB = fillB(bufB.get(), nBlock);
        if (nA != nB || std::memcmp(bufA.get(), bufB.get(), static_cast<std::size_t>(nA)) != 0)
            return ContentMatch::Different;
        if (nA < nBlock) return ContentMatch::Equal;
        nDone += nA;
        if (onBytes && onBytes(nDone, nSize) == ProgressAnswer::Cancel)
            throw ActionCancelled(FileOperation::Read, sA);
    }
}

}  // namespace pairsift
