// SPDX-License-Identifier: GPL-3.0-or-later
// The blocks a scan's records lie in: nothing moves as they grow, and every element is destroyed
// once, whether the sequence is cut short or ends.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/stable_blocks.h"

using namespace pairsift;

namespace {

// Counts the elements alive; a value tells each apart.
struct Counted {
    static inline int nAlive = 0;
    std::size_t value = 0;
    Counted() { ++nAlive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --nAlive; }
};

}  // namespace

TEST(StableBlocks, ElementsStayWhereTheyAreAndAreEachDestroyedOnce) {
    using Blocks = StableBlocks<Counted, 4096>;
    const std::size_t nPerBlock = Blocks::kPerBlock;
    ASSERT_GT(nPerBlock, 1u);
    {
        Blocks blocks;
        EXPECT_TRUE(blocks.empty());
        std::vector<const Counted*> at;
        const std::size_t n = 3 * nPerBlock + 5;  // past several blocks' ends
        for (std::size_t i = 0; i < n; ++i) {
            Counted& c = blocks.emplace_back();
            EXPECT_EQ(c.value, 0u);  // made new, not left as the block was
            c.value = i;
            at.push_back(&c);
        }
        EXPECT_EQ(blocks.size(), n);
        EXPECT_EQ(Counted::nAlive, static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(&blocks[i], at[i]) << i;  // nothing moved as later blocks came
            ASSERT_EQ(blocks[i].value, i);
        }

        // Cut short inside a block, and at a block's end: the rest destroyed, the kept untouched.
        for (const std::size_t keep : {2 * nPerBlock + 1, nPerBlock}) {
            blocks.resize(keep);
            EXPECT_EQ(blocks.size(), keep);
            EXPECT_EQ(Counted::nAlive, static_cast<int>(keep));
            EXPECT_EQ(&blocks[keep - 1], at[keep - 1]);
            EXPECT_EQ(blocks[keep - 1].value, keep - 1);
        }
        // Growing again after a cut fills the same places in order.
        Counted& next = blocks.emplace_back();
        EXPECT_EQ(blocks.size(), nPerBlock + 1);
        EXPECT_EQ(next.value, 0u);
        EXPECT_EQ(Counted::nAlive, static_cast<int>(nPerBlock + 1));
    }
    EXPECT_EQ(Counted::nAlive, 0);  // the end destroys what is left
}
