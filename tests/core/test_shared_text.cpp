// SPDX-License-Identifier: GPL-3.0-or-later
// The one-word texts of records: counted copies, and texts borrowed from an arena that never
// outlive it.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/file_record.h"
#include "core/shared_text.h"

using namespace pairsift;

TEST(SharedText, HoldsAnyBytesAndComparesAsTheirView) {
    for (const std::string& s :
         {std::string(), std::string("a"), std::string("with\0nul", 8), std::string("caf\xe9 \xff"),
          std::string(254, 'x'), std::string(255, 'y'), std::string(256, 'z'),
          std::string(70000, 'x')}) {
        const SharedText t(s);
        EXPECT_EQ(t.view(), s);
        EXPECT_EQ(t.size(), s.size());
        EXPECT_EQ(t.empty(), s.empty());
        EXPECT_EQ(t.c_str()[s.size()], '\0');
        EXPECT_TRUE(t == s);
        EXPECT_TRUE(t == SharedText(s));
        EXPECT_EQ(std::string(t) + "!", s + "!");
    }
    EXPECT_LT(SharedText("a"), SharedText("b"));
    EXPECT_LT(SharedText("Z"), "a");
    EXPECT_EQ(SharedText("/d/") + SharedText("n").view(), "/d/n");
}

TEST(SharedText, CopiesShareOneBlockThatOutlivesTheFirst) {
    std::optional<SharedText> first(std::in_place, std::string(100, 'q'));
    const SharedText copy = *first;
    EXPECT_EQ(copy.data(), first->data());
    first.reset();
    EXPECT_EQ(copy.view(), std::string(100, 'q'));
}

// Whatever leaves the arena, copied or moved, is a text of its own: the arena may go first.
TEST(SharedText, ATextBorrowedFromAnArenaNeverOutlivesIt) {
    auto arena = std::make_unique<TextArena>();
    const SharedText dir("/some/dir/");
    clsFile record;
    record.FileName = arena->add("name.txt");
    record.FilePath = arena->borrow(dir);
    EXPECT_EQ(FullPath(record), "/some/dir/name.txt");
    EXPECT_EQ(record.FilePath.data(), dir.data()) << "a counted text is borrowed, not copied";

    clsFile copied = record;
    clsFile moved = std::move(record);
    SharedText assigned;
    assigned = moved.FileName;
    EXPECT_NE(copied.FileName.data(), moved.FileName.data());
    arena.reset();
    for (const clsFile* r : {&copied, &moved}) EXPECT_EQ(FullPath(*r), "/some/dir/name.txt");
    EXPECT_EQ(assigned, "name.txt");
}

// Many texts, in more than one block: each stays where it was put, as a scan's records hold them
// (assigned in place: a text that moved would be a copy of its own).
TEST(SharedText, AnArenaKeepsEveryTextItWasGiven) {
    TextArena arena;
    std::deque<clsFile> records;
    const auto put = [&](const std::string& s) { records.emplace_back().FileName = arena.add(s); };
    for (int i = 0; i < 50000; ++i) put("text-" + std::to_string(i));
    put(std::string(300000, 'b'));  // more than a block
    put("");
    std::size_t nWrong = 0;
    for (int i = 0; i < 50000; ++i)
        if (records[static_cast<std::size_t>(i)].FileName != "text-" + std::to_string(i)) ++nWrong;
    EXPECT_EQ(nWrong, 0u);
    EXPECT_EQ(records[50000].FileName.size(), 300000u);
    EXPECT_TRUE(records[50001].FileName.empty());
    // Side by side in the arena: each name right after the one before.
    EXPECT_LT(records[1].FileName.data() - records[0].FileName.data(), 16);
}
