// SPDX-License-Identifier: GPL-3.0-or-later
// Copy, Move and Delete of a file whose path is longer than MAX_PATH, in a tree scanned with its
// subfolders, to a target whose own path is that long too.
#include "actions/action_error.h"
#include "core/classify.h"
#include "core/scan_tree.h"
#include "tests/action_rows.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// A chain of folders of long names, longer than MAX_PATH in all.
std::string DeepChain(char c) {
    const std::string sPart(60, c);
    std::string sChain;
    while (sChain.size() < 2 * MAX_PATH) sChain += sPart + std::to_string(sChain.size()) + "\\";
    sChain.pop_back();
    return sChain;
}

// The folders of sRel below sBase, made one at a time.
void MakeFolders(const std::string& sBase, const std::string& sRel) {
    std::string sPath = sBase;
    std::size_t first = 0;
    while (first < sRel.size()) {
        const std::size_t cut = std::min(sRel.find('\\', first), sRel.size());
        sPath.append("\\").append(sRel, first, cut - first);
        CreateDirectoryW(W(sPath).c_str(), nullptr);
        ASSERT_TRUE(Attributes(sPath) & FILE_ATTRIBUTE_DIRECTORY) << sPath;
        first = cut + 1;
    }
}

std::string Folder(const std::string& sRel) {
    return sRel.substr(0, sRel.rfind('\\'));
}

std::string Leaf(const std::string& sRel) {
    return sRel.substr(sRel.rfind('\\') + 1);
}

using pairsift::testing::Act;
using pairsift::testing::PatternedContent;
using pairsift::testing::RunAct;
using Row = pairsift::testing::ActRow;

class LongPathsWin : public TempDirTest, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        backup_ = Dir("backup");
        const std::string sTargetChain = DeepChain('t');
        MakeFolders(root_, sTargetChain);
        target_ = root_ + "\\" + sTargetChain;
        rel_ = DeepChain('o') + "\\Deep File.bin";
        ASSERT_GT(target_.size(), static_cast<std::size_t>(MAX_PATH));
    }
    void WriteDeep(const std::string& sBase, const std::string& sContent) {
        MakeFolders(sBase, Folder(rel_));
        WriteFile(sBase + "\\" + rel_, sContent);
    }

    std::string orig_, backup_, target_, rel_;
};

TEST_P(LongPathsWin, TheDeepFileGoesWhereItShouldAndNothingIsLost) {
    const Row row = GetParam();
    const std::string sContent = PatternedContent(100000);
    WriteDeep(orig_, sContent);
    WriteFile(orig_ + "\\top.txt", "top");
    // A copy of the deep file elsewhere, at the same place: the proof of a Same file's Delete.
    WriteDeep(backup_, sContent);
    if (row.bTargetTaken) WriteDeep(target_, "older and shorter");

    FileSetPtr oFiles = ScanTree(orig_);
    ASSERT_TRUE(oFiles);
    ASSERT_EQ(oFiles->count(), 2u);
    const FileSetPtr oOther = ScanTree(backup_);
    ASSERT_TRUE(oOther);
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(Classify(*oFiles, oSame, oDiff, *oOther, &evidence));
    ASSERT_EQ(oSame.count(), 1u);  // the deep file; "top.txt" is New

    ActionReport report;
    try {
        RunAct(row.act, oSame, target_, evidence, report);
    } catch (const FileActionError& e) {
        FAIL() << e.what();
    }
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_TRUE(report.kept.empty()) << report.kept[0].path;

    const bool bCopied = row.act == Act::Copy || row.act == Act::Move;
    const bool bSourceGone = row.act != Act::Copy;
    if (bCopied) {
        EXPECT_EQ(ReadFile(target_ + "\\" + rel_), sContent);
        // Nothing of the copy's own is left beside it.
        EXPECT_EQ(Entries(target_ + "\\" + Folder(rel_)), std::vector<std::string>{Leaf(rel_)});
    }
    EXPECT_EQ(Exists(orig_ + "\\" + rel_), !bSourceGone);
    if (!bSourceGone) {
        EXPECT_EQ(ReadFile(orig_ + "\\" + rel_), sContent);
    }
    // Nothing of a Delete's proof is left in the file's folder, and the folders stay.
    EXPECT_EQ(Entries(orig_ + "\\" + Folder(rel_)),
              bSourceGone ? std::vector<std::string>{} : std::vector<std::string>{Leaf(rel_)});
    EXPECT_EQ(ReadFile(orig_ + "\\top.txt"), "top");
    EXPECT_EQ(ReadFile(backup_ + "\\" + rel_), sContent);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, LongPathsWin,
    ::testing::Values(Row{"Copy", Act::Copy, false}, Row{"CopyOverAnOlderFile", Act::Copy, true},
                      Row{"Move", Act::Move, false}, Row{"MoveOverAnOlderFile", Act::Move, true},
                      Row{"DeleteNew", Act::Delete, false},
                      Row{"DeleteSameBySize", Act::DeleteSame, false},
                      Row{"DeleteSameByContents", Act::DeleteSameContents, false}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
