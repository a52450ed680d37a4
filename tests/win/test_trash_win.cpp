// SPDX-License-Identifier: GPL-3.0-or-later
// The Recycle Bin on Windows: a recycled file is gone from its directory, a file set aside under
// another name goes under its own, and every failure names the file and leaves it in place.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "actions/action_error.h"
#include "actions/trash.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

class TrashWin : public TempDirTest {
  protected:
    // Recycles sPath, or skips where the shell here cannot recycle at all.
    bool RecycleOrSkip(const std::string& sPath, const std::string& sRestoreTo = {}) {
        if (!HasTrash(root_)) {
            skip_ = "Wine's shell cannot recycle: its IFileOperation refuses the recycling flags";
            if (UnderWine()) return false;
            ADD_FAILURE() << "no Recycle Bin for " << root_;
            return false;
        }
        try {
            MoveToTrash(sPath, sRestoreTo);
        } catch (const FileActionError& e) {
            // A shell that offers a bin and then does not recycle into it: not Windows.
            skip_ = std::string("Wine's shell does not recycle here: ") + e.what();
            if (UnderWine()) return false;
            ADD_FAILURE() << e.what();
            return false;
        }
        return true;
    }

    std::string skip_;  // why the shell here could not recycle
};

TEST_F(TrashWin, NoBinForWhatIsNoDirectory) {
    WriteFile(root_ + "\\a.txt", "x");
    for (const std::string& sDir : {root_ + "\\a.txt", root_ + "\\missing", std::string("")})
        EXPECT_FALSE(HasTrash(sDir)) << sDir;
}

// What the bin of the volume of sDir holds, in files.
std::int64_t ItemsInBin(const std::string& sDir) {
    wchar_t sRoot[MAX_PATH + 1];
    if (!GetVolumePathNameW(win::Widen(sDir).c_str(), sRoot, MAX_PATH + 1)) return -1;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    if (FAILED(SHQueryRecycleBinW(sRoot, &info))) return -1;
    return info.i64NumItems;
}

TEST_F(TrashWin, ARecycledFileIsGoneFromItsDirectoryAndInTheBin) {
    const std::string sDir = Dir("orig");
    WriteFile(sDir + "\\a [1].txt", "content");
    WriteFile(sDir + "\\b.txt", "stays");
    const std::int64_t nBefore = ItemsInBin(sDir);
    if (!RecycleOrSkip(sDir + "\\a [1].txt")) GTEST_SKIP() << skip_;
    EXPECT_EQ(Entries(sDir), std::vector<std::string>{"b.txt"});
    EXPECT_GT(ItemsInBin(sDir), nBefore);
}

TEST_F(TrashWin, AFileSetAsideGoesToTheBinFromItsOwnName) {
    const std::string sDir = Dir("orig");
    MakeDirectory(sDir + "\\aside");
    WriteFile(sDir + "\\aside\\a.txt", "content");
    if (!RecycleOrSkip(sDir + "\\aside\\a.txt", sDir + "\\a.txt")) GTEST_SKIP() << skip_;
    EXPECT_EQ(Entries(sDir), std::vector<std::string>{"aside"});
    EXPECT_TRUE(Entries(sDir + "\\aside").empty());
}

TEST_F(TrashWin, WhenItsOwnNameIsTakenTheFileThereIsUntouched) {
    const std::string sDir = Dir("orig");
    MakeDirectory(sDir + "\\aside");
    WriteFile(sDir + "\\aside\\a.txt", "set aside");
    WriteFile(sDir + "\\a.txt", "came meanwhile");
    if (!RecycleOrSkip(sDir + "\\aside\\a.txt", sDir + "\\a.txt")) GTEST_SKIP() << skip_;
    EXPECT_EQ(ReadFile(sDir + "\\a.txt"), "came meanwhile");
    EXPECT_TRUE(Entries(sDir + "\\aside").empty());
}

TEST_F(TrashWin, AFailureNamesTheFileAndLeavesItWhereItWas) {
    const std::string sDir = Dir("orig");
    const std::string sMissing = sDir + "\\missing.txt";
    try {
        MoveToTrash(sMissing);
        ADD_FAILURE() << "no error for a missing file";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Trash);
        EXPECT_EQ(e.path(), sMissing);
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos) << e.what();
    }
    // Held open by another without leave to delete: it can be neither renamed nor recycled.
    MakeDirectory(sDir + "\\aside");
    const std::string sAside = sDir + "\\aside\\a.txt";
    WriteFile(sAside, "content");
    win::UniqueHandle hHeld(CreateFileW(W(sAside).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(hHeld);
    try {
        MoveToTrash(sAside, sDir + "\\a.txt");
        ADD_FAILURE() << "no error for a file held open";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Trash);
        EXPECT_EQ(e.path(), sAside);
    }
    hHeld = {};
    EXPECT_EQ(ReadFile(sAside), "content");
    EXPECT_FALSE(Exists(sDir + "\\a.txt"));
}

}  // namespace
