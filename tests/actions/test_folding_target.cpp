// SPDX-License-Identifier: GPL-3.0-or-later
// Copy and Move of New files into a target whose file system folds names further than this
// program does: two names the scan keeps apart are one name there. The first file takes it, the
// second is kept where it is and reported, and neither file's bytes are lost.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <tuple>

#include "actions/action_report.h"
#include "actions/copy_files.h"
#include "core/scan.h"
#include "tests/actions/action_fixture.h"
#include "tests/folding_target.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Two names of one fold in the target that this program's case fold tells apart.
struct FoldedNames {
    const char* label;
    std::string first;
    std::string second;
    bool bSecondIsLink;  // the second is a symbolic link to a file elsewhere
};

// Narrow literals are UTF-8 here; the escapes show which characters they are.
const FoldedNames kRows[] = {
    {"PrecomposedAndDecomposed", "caf\u00E9.txt", "cafe\u0301.txt", false},
    {"KelvinSign", "k.txt", "\u212A.txt", false},
    {"SharpS", "stra\u00DFe.txt", "STRASSE.txt", false},
    {"SecondIsALink", "caf\u00E9.txt", "cafe\u0301.txt", true},
};

enum class Action { Copy, Move };

// Parameters printed by name, not as bytes.
void PrintTo(const FoldedNames& row, std::ostream* out) {
    *out << row.label;
}
void PrintTo(Action eAction, std::ostream* out) {
    *out << (eAction == Action::Move ? "Move" : "Copy");
}

// Same lengths: no check by size can tell the files apart.
const std::string kFirstBytes = "first file\n";
const std::string kSecondBytes = "second one\n";
const std::string kOldBytes = "old target\n";
const std::string kNameTakenText =
    "another file of this action already has that name in the target";

class IntoFoldingTarget : public TempDirTest {
  protected:
    void SetUp() override {
        source_ = Dir("source");
        linked_ = Dir("linked");
        target_ = std::make_unique<FoldingTarget>(root_ + "/backing", root_ + "/target");
        if (!target_->mounted()) GTEST_SKIP() << target_->reason();
    }

    // The scan of the source, in the order of names given: the records are the scan's own.
    FileSetPtr Scanned(std::initializer_list<std::string> names) {
        const FileSetPtr scanned = ScanDirectory(source_);
        EXPECT_TRUE(scanned);
        FileSetPtr ordered = FileSet::create();
        if (!scanned) return ordered;
        EXPECT_EQ(scanned->count(), names.size()) << "the scan must keep every name apart";
        for (const std::string& sName : names) {
            for (std::size_t i = 1; i <= scanned->count(); ++i) {
                if (scanned->item(i)->FileName == sName) {
                    EXPECT_TRUE(ordered->append(scanned->item(i), sName));
                }
            }
        }
        EXPECT_EQ(ordered->count(), names.size());
        return ordered;
    }

    void Run(Action eAction, const FileSet& oFiles, ActionReport& report) {
        if (eAction == Action::Move)
            MoveFilesTo(oFiles, target_->path(), report);
        else
            CopyFilesTo(oFiles, target_->path(), report);
    }

    std::string source_, linked_;
    std::unique_ptr<FoldingTarget> target_;
};

using PairParam = std::tuple<FoldedNames, Action, bool>;

class FoldedPair : public IntoFoldingTarget, public ::testing::WithParamInterface<PairParam> {};

// The second file finds the first one's copy under its name: it must neither replace that copy
// nor, in a Move, lose its source. An unrelated file of that name from before the action is
// still replaced by the first.
TEST_P(FoldedPair, TheFirstTakesTheNameAndTheSecondIsKeptWithItsBytes) {
    const auto& [row, eAction, bOldInTarget] = GetParam();
    WriteFile(source_ + "/" + row.first, kFirstBytes);
    if (row.bSecondIsLink) {
        WriteFile(linked_ + "/data.txt", kSecondBytes);
        fs::create_symlink(linked_ + "/data.txt", source_ + "/" + row.second);
    } else {
        WriteFile(source_ + "/" + row.second, kSecondBytes);
    }
    if (bOldInTarget) {
        WriteFile(*target_ / row.second, kOldBytes);
        ASSERT_EQ(ReadFile(*target_ / row.first), kOldBytes) << "the target does not fold them";
    }
    const FileSetPtr oFiles = Scanned({row.first, row.second});
    ASSERT_EQ(oFiles->count(), 2u);

    ActionReport report;
    Run(eAction, *oFiles, report);

    EXPECT_EQ(ReadFile(*target_ / row.first), kFirstBytes) << "the first file's copy was replaced";
    EXPECT_EQ(Entries(target_->path()).size(), 1u)
        << ::testing::PrintToString(Entries(target_->path()));
    // The second file is where it was, as it was: never deleted, never overwritten.
    EXPECT_EQ(ReadFile(source_ + "/" + row.second), kSecondBytes);
    if (row.bSecondIsLink) {
        EXPECT_TRUE(fs::is_symlink(source_ + "/" + row.second));
        EXPECT_EQ(ReadFile(linked_ + "/data.txt"), kSecondBytes);
    }
    if (eAction == Action::Move)
        EXPECT_FALSE(fs::exists(source_ + "/" + row.first));
    else
        EXPECT_EQ(ReadFile(source_ + "/" + row.first), kFirstBytes);
    EXPECT_EQ(report.filesDone, 1u);
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, source_ + "/" + row.second);
    EXPECT_EQ(report.kept[0].reason, KeepReason::NameTaken);
    EXPECT_EQ(KeepReasonText(report.kept[0].reason), kNameTakenText);
}

std::string ActionName(Action eAction) {
    return eAction == Action::Move ? "Move" : "Copy";
}

std::string PairName(const ::testing::TestParamInfo<PairParam>& info) {
    const auto& [row, eAction, bOldInTarget] = info.param;
    return std::string(row.label) + "_" + ActionName(eAction) +
           (bOldInTarget ? "_OverAnOldFile" : "");
}

INSTANTIATE_TEST_SUITE_P(Names, FoldedPair,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Action::Copy, Action::Move),
                                            ::testing::Bool()),
                         PairName);

using OneParam = std::tuple<FoldedNames, Action>;

class FoldedOldFile : public IntoFoldingTarget, public ::testing::WithParamInterface<OneParam> {};

// One file, and the target already holds another file under another spelling of its name: that
// file is replaced, as an existing file of the name always is.
TEST_P(FoldedOldFile, IsReplacedByTheFileOfThatName) {
    const auto& [row, eAction] = GetParam();
    WriteFile(source_ + "/" + row.first, kFirstBytes);
    WriteFile(*target_ / row.second, kOldBytes);
    ASSERT_EQ(ReadFile(*target_ / row.first), kOldBytes) << "the target does not fold them";
    const FileSetPtr oFiles = Scanned({row.first});
    ASSERT_EQ(oFiles->count(), 1u);

    ActionReport report;
    Run(eAction, *oFiles, report);

    EXPECT_EQ(ReadFile(*target_ / row.first), kFirstBytes);
    EXPECT_EQ(ReadFile(*target_ / row.second), kFirstBytes);
    EXPECT_EQ(Entries(target_->path()).size(), 1u)
        << ::testing::PrintToString(Entries(target_->path()));
    EXPECT_EQ(fs::exists(source_ + "/" + row.first), eAction == Action::Copy);
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_TRUE(report.kept.empty());
}

std::string OneName(const ::testing::TestParamInfo<OneParam>& info) {
    const auto& [row, eAction] = info.param;
    return std::string(row.label) + "_" + ActionName(eAction);
}

INSTANTIATE_TEST_SUITE_P(Names, FoldedOldFile,
                         ::testing::Combine(::testing::ValuesIn(kRows, kRows + 3),
                                            ::testing::Values(Action::Copy, Action::Move)),
                         OneName);

}  // namespace
