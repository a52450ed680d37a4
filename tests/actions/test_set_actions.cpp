// SPDX-License-Identifier: GPL-3.0-or-later
// Delete, Copy and Move of a whole set on real files: the safety rules, the order, the counts.
#include <gtest/gtest.h>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "tests/actions/action_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

const std::string kOddName = "caf\xE9 \xFF.txt";  // Latin-1 bytes: not valid UTF-8

class SetActions : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        target_ = Dir("target");
    }
    void Write(const std::string& sName, const std::string& sContent) {
        WriteFile(orig_ + "/" + sName, sContent);
    }
    bool InOrig(const std::string& sName) { return fs::exists(orig_ + "/" + sName); }

    std::string orig_;
    std::string target_;
};

TEST_F(SetActions, DeleteKeepsChangedFilesAndSameFilesWithoutOtherCopiesAndReportsThem) {
    for (const char* sName : {"a", "grown", "replaced", "alone", "e"}) Write(sName, "12345");
    FileSetPtr oSet = SetOf(orig_, {"a", "grown", "replaced", "alone", "e"});
    Write("grown", "123456");
    // Another file of the same size under the same name: created before the old one goes, so it
    // cannot take over its inode.
    WriteFile(orig_ + "/new", "abcde");
    fs::rename(orig_ + "/new", orig_ + "/replaced");
    OtherCopies others;
    for (const auto& oFile : *oSet) {
        if (oFile->FileName != "alone") others.insert(oFile.get());
    }

    ActionReport report;
    DeleteFiles(*oSet, report, &others);

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_FALSE(InOrig("a"));
    EXPECT_FALSE(InOrig("e"));
    EXPECT_EQ(ReadFile(orig_ + "/grown"), "123456");
    EXPECT_EQ(ReadFile(orig_ + "/replaced"), "abcde");
    EXPECT_EQ(ReadFile(orig_ + "/alone"), "12345");
    ASSERT_EQ(report.kept.size(), 3u);
    EXPECT_EQ(report.kept[0].path, orig_ + "/grown");
    EXPECT_EQ(report.kept[0].reason, KeepReason::Changed);
    EXPECT_EQ(report.kept[1].path, orig_ + "/replaced");
    EXPECT_EQ(report.kept[1].reason, KeepReason::Changed);
    EXPECT_EQ(report.kept[2].path, orig_ + "/alone");
    EXPECT_EQ(report.kept[2].reason, KeepReason::NoOtherCopy);
}

TEST_F(SetActions, DeleteOfALinkRemovesTheLinkNotItsTarget) {
    WriteFile(target_ + "/real", "data");
    fs::create_symlink(target_ + "/real", orig_ + "/link");
    FileSetPtr oSet = SetOf(orig_, {"link"});

    ActionReport report;
    DeleteFiles(*oSet, report);

    EXPECT_FALSE(fs::exists(fs::symlink_status(orig_ + "/link")));
    EXPECT_EQ(ReadFile(target_ + "/real"), "data");
}

TEST_F(SetActions, FailedDeleteEndsAtThatFileWithTheCountDone) {
    for (const char* sName : {"a", "b", "c"}) Write(sName, "x");
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});
    fs::remove(orig_ + "/b");

    ActionReport report;
    report.filesDone = 4;  // an earlier class of the same action
    try {
        DeleteFiles(*oSet, report);
        FAIL() << "deleting a file that has gone must fail";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Delete);
        EXPECT_EQ(e.path(), orig_ + "/b");
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(e.filesDone(), 5u);
        EXPECT_EQ(std::string(e.what()), "Could not delete \"" + orig_ +
                                             "/b\": No such file or directory. 5 files were "
                                             "done before it.");
    }
    EXPECT_FALSE(InOrig("a"));
    EXPECT_TRUE(InOrig("c"));
}

TEST_F(SetActions, CancelledDeleteStopsBeforeTheNextFile) {
    for (const char* sName : {"a", "b", "c"}) Write(sName, "x");
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});
    std::vector<std::size_t> seen;

    ActionReport report;
    EXPECT_THROW(DeleteFiles(*oSet, report, nullptr,
                             [&](const ActionProgress& p) {
                                 EXPECT_EQ(p.phase, ActionPhase::Deleting);
                                 EXPECT_EQ(p.filesTotal, 3u);
                                 seen.push_back(p.filesDone);
                                 return p.filesDone == 1 ? ProgressAnswer::Cancel
                                                         : ProgressAnswer::Continue;
                             }),
                 ActionCancelled);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_FALSE(InOrig("a"));
    EXPECT_TRUE(InOrig("b"));
    EXPECT_TRUE(InOrig("c"));
}

TEST_F(SetActions, CopyReplacesExistingTargetsInSetOrderWithProgress) {
    Write("b", "bee");
    Write("a", "ay");
    Write(kOddName, "odd");
    WriteFile(target_ + "/a", "an older a");
    FileSetPtr oSet = SetOf(orig_, {"b", "a", kOddName});
    std::vector<std::string> files;
    std::int64_t nLastBytes = 0;

    ActionReport report;
    CopyFilesTo(*oSet, target_, report, [&](const ActionProgress& p) {
        EXPECT_EQ(p.bytesTotal, 8);
        if (files.empty() || files.back() != p.file) files.emplace_back(p.file);
        nLastBytes = p.bytesDone;
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 3u);
    EXPECT_EQ(files,
              (std::vector<std::string>{orig_ + "/b", orig_ + "/a", orig_ + "/" + kOddName}));
    EXPECT_EQ(nLastBytes, 8);
    EXPECT_EQ(ReadFile(target_ + "/a"), "ay");
    EXPECT_EQ(ReadFile(target_ + "/b"), "bee");
    EXPECT_EQ(ReadFile(target_ + "/" + kOddName), "odd");
    EXPECT_EQ(Entries(target_), (std::vector<std::string>{"a", "b", kOddName}));
    EXPECT_TRUE(InOrig("a") && InOrig("b") && InOrig(kOddName));
}

TEST_F(SetActions, CopyStopsAtTheFirstFailureWithTheCountDone) {
    for (const char* sName : {"a", "b", "c"}) Write(sName, sName);
    fs::create_directory(target_ + "/b");
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});

    ActionReport report;
    try {
        CopyFilesTo(*oSet, target_ + "/", report);  // a trailing separator is not doubled
        FAIL() << "a directory in the way must fail the copy";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Copy);
        EXPECT_EQ(e.path(), orig_ + "/b");
        EXPECT_EQ(e.target(), target_ + "/b");
        EXPECT_EQ(e.code(), std::errc::is_a_directory);
        EXPECT_EQ(e.filesDone(), 1u);
    }
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(Entries(target_), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fs::is_directory(target_ + "/b"));
}

TEST_F(SetActions, MoveCopiesThenDeletesEachSource) {
    Write("a", "ay");
    Write(kOddName, "odd");
    FileSetPtr oSet = SetOf(orig_, {"a", kOddName});
    std::vector<ActionPhase> phases;

    ActionReport report;
    MoveFilesTo(*oSet, target_, report, [&](const ActionProgress& p) {
        phases.push_back(p.phase);
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(target_ + "/a"), "ay");
    EXPECT_EQ(ReadFile(target_ + "/" + kOddName), "odd");
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), ActionPhase::Copying);
    EXPECT_EQ(phases.back(), ActionPhase::Deleting);
}

// Ways a Move's copying can end early; none may delete a source.
struct StoppedMove {
    const char* name;
    std::function<void(const std::string& target)> prepare;
    bool bIntoOwnDirectory;
    bool bCancelOnSecond;
};
void PrintTo(const StoppedMove& c, std::ostream* os) {
    *os << c.name;
}

class SetActionsStoppedMove : public SetActions,
                              public ::testing::WithParamInterface<StoppedMove> {};

TEST_P(SetActionsStoppedMove, DeletesNothing) {
    const StoppedMove& c = GetParam();
    for (const char* sName : {"a", "b", "c"}) Write(sName, sName);
    c.prepare(target_);
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});
    ProgressCallback onProgress = [&](const ActionProgress& p) {
        const bool bCancel = c.bCancelOnSecond && p.filesDone == 1;
        return bCancel ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
    };

    ActionReport report;
    EXPECT_THROW(MoveFilesTo(*oSet, c.bIntoOwnDirectory ? orig_ : target_, report, onProgress),
                 FileActionError);

    EXPECT_EQ(report.filesDone, 0u);
    for (const char* sName : {"a", "b", "c"}) EXPECT_EQ(ReadFile(orig_ + "/" + sName), sName);
    for (const std::string& sName : Entries(orig_))
        EXPECT_EQ(sName.find(".pairsift"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetActionsStoppedMove,
    ::testing::Values(StoppedMove{"DirectoryInTheWayOfTheLast",
                                  [](auto& sTarget) { fs::create_directory(sTarget + "/c"); },
                                  false, false},
                      StoppedMove{"TargetDirectoryGone", [](auto& sTarget) { fs::remove(sTarget); },
                                  false, false},
                      StoppedMove{"IntoItsOwnDirectory", [](auto&) {}, true, false},
                      StoppedMove{"CancelledWhileCopying", [](auto&) {}, false, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SetActions, MoveKeepsASourceThatChangedSinceTheScanOrWhoseCopyWentAway) {
    Write("grown", "12345");
    Write("lost", "12345");
    Write("ok", "12345");
    FileSetPtr oSet = SetOf(orig_, {"grown", "lost", "ok"});
    Write("grown", "1234567");  // copied at its new length, which is not the scanned file's
    bool bRemoved = false;

    ActionReport report;
    MoveFilesTo(*oSet, target_, report, [&](const ActionProgress& p) {
        if (p.phase == ActionPhase::Deleting && !bRemoved) {
            fs::remove(target_ + "/lost");
            bRemoved = true;
        }
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_FALSE(InOrig("ok"));
    EXPECT_EQ(ReadFile(orig_ + "/grown"), "1234567");
    EXPECT_EQ(ReadFile(orig_ + "/lost"), "12345");
    ASSERT_EQ(report.kept.size(), 2u);
    EXPECT_EQ(report.kept[0].path, orig_ + "/grown");
    EXPECT_EQ(report.kept[0].reason, KeepReason::Changed);
    EXPECT_EQ(report.kept[1].path, orig_ + "/lost");
    EXPECT_EQ(report.kept[1].reason, KeepReason::CopyMissing);
}

TEST_F(SetActions, DeleteRemovesANameThatIsNotUtf8) {
    Write(kOddName, "odd");
    Write("plain", "p");
    FileSetPtr oSet = SetOf(orig_, {kOddName});

    ActionReport report;
    DeleteFiles(*oSet, report);

    EXPECT_EQ(Entries(orig_), std::vector<std::string>{"plain"});
}

}  // namespace
