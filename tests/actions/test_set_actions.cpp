// SPDX-License-Identifier: GPL-3.0-or-later
// Delete, Copy and Move of a whole set on real files: the safety rules, the order, the counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "tests/actions/action_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// The name has to travel byte for byte through records, progress and directory listings. A hex
// escape takes every hex digit that follows it, so the space and the dot are what end these two.
const std::string kOddName = "caf\xE9 \xFF.txt";  // Latin-1 bytes: not valid UTF-8

// Fixture with the files acted on in orig_ and an empty directory, target_, to copy or move them
// to.
class SetActions : public TempDirTest {
  protected:
    // A subclass with its own SetUp must call this one, or orig_ stays empty and Write would aim
    // at the root directory.
    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        target_ = Dir("target");
    }
    void Write(const std::string& sName, const std::string& sContent) {
        WriteFile(orig_ + "/" + sName, sContent);
    }
    // Follows links, so a dangling link counts as absent; the test that deletes a link asks
    // symlink_status instead.
    bool InOrig(const std::string& sName) { return fs::exists(orig_ + "/" + sName); }

    std::string orig_;
    std::string target_;
};

// The two files that may go, "a" and "e", stand first and last in the set, so the three kept
// between them also show that keeping a file does not end the run. A kept file is an entry in the
// report, not an exception.
TEST_F(SetActions, DeleteKeepsChangedFilesAndSameFilesWithoutOtherCopiesAndReportsThem) {
    const std::string copies = Dir("copies");
    for (const char* sName : {"a", "grown", "replaced", "alone", "e"}) {
        Write(sName, "12345");
        // "alone" is compared against a hard link to itself: a match, but no other copy.
        if (std::string(sName) == "alone")
            fs::create_hard_link(orig_ + "/" + sName, copies + "/" + sName);
        else
            WriteFile(copies + "/" + sName, "12345");
    }
    // The records are taken before the files are altered below; the delete must notice the
    // difference between a record and the file now on disk.
    FileSetPtr oNew = SetOf(orig_, {"a", "grown", "replaced", "alone", "e"});
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(Classify(*oNew, oSame, oDiff,
                         *SetOf(copies, {"a", "grown", "replaced", "alone", "e"}), &evidence));
    // All five count as the same, "alone" too: a hard link matches in content. That it is no
    // second copy comes out only when deleting.
    ASSERT_EQ(oSame.count(), 5u);
    // "grown" goes from 5 to 6 bytes, so its size gives it away. "replaced" below keeps its 5
    // bytes and its name.
    Write("grown", "123456");
    // Another file of the same size under the same name: created before the old one goes, so it
    // cannot take over its inode.
    WriteFile(orig_ + "/new", "abcde");
    fs::rename(orig_ + "/new", orig_ + "/replaced");

    ActionReport report;
    DeleteFiles(oSame, report, &evidence);

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_FALSE(InOrig("a"));
    EXPECT_FALSE(InOrig("e"));
    EXPECT_EQ(ReadFile(orig_ + "/grown"), "123456");
    EXPECT_EQ(ReadFile(orig_ + "/replaced"), "abcde");
    EXPECT_EQ(ReadFile(orig_ + "/alone"), "12345");
    // An assertion that ends the test, since the indexes below would otherwise read past the end.
    // The entries follow the order of the set, and 2 done plus 3 kept account for all 5.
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

    // Asks about the link itself. A plain fs::exists would follow it, and would also say false for
    // a link left dangling by a wrongly deleted target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(orig_ + "/link")));
    EXPECT_EQ(ReadFile(target_ + "/real"), "data");
}

TEST_F(SetActions, FailedDeleteEndsAtThatFileWithTheCountDone) {
    for (const char* sName : {"a", "b", "c"}) Write(sName, "x");
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});
    // Removed after its record was taken, so the set still lists it and the delete runs into a
    // missing file.
    fs::remove(orig_ + "/b");

    ActionReport report;
    report.filesDone = 4;  // an earlier class of the same action
    // The exception is caught by hand because its fields are checked, which EXPECT_THROW does not
    // allow.
    try {
        DeleteFiles(*oSet, report);
        FAIL() << "deleting a file that has gone must fail";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Delete);
        EXPECT_EQ(e.path(), orig_ + "/b");
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        // The count runs on from what the report held: 4 from before plus "a" makes 5. The message
        // below gives the same total.
        EXPECT_EQ(e.filesDone(), 5u);
        EXPECT_EQ(std::string(e.what()), "Could not delete \"" + orig_ +
                                             "/b\": No such file or directory. 5 files were "
                                             "done before it.");
    }
    // There is no rollback: "a" stays deleted, and "c" after the failure is not touched.
    EXPECT_FALSE(InOrig("a"));
    EXPECT_TRUE(InOrig("c"));
}

TEST_F(SetActions, CancelledDeleteStopsBeforeTheNextFile) {
    for (const char* sName : {"a", "b", "c"}) Write(sName, "x");
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});
    std::vector<std::size_t> seen;

    ActionReport report;
    // The null pointer takes the place of the evidence, so this delete runs without any record of
    // other copies.
    EXPECT_THROW(DeleteFiles(*oSet, report, nullptr,
                             [&](const ActionProgress& p) {
                                 EXPECT_EQ(p.phase, ActionPhase::Deleting);
                                 EXPECT_EQ(p.filesTotal, 3u);
                                 seen.push_back(p.filesDone);
                                 // The callback is asked before each file with the count done so
                                 // far: at 0 it lets "a" go, at 1 it cancels while "b" is still
                                 // there.
                                 return p.filesDone == 1 ? ProgressAnswer::Cancel
                                                         : ProgressAnswer::Continue;
                             }),
                 ActionCancelled);
    // No call with 2 may follow, since the answer at 1 ended the action.
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_FALSE(InOrig("a"));
    EXPECT_TRUE(InOrig("b"));
    EXPECT_TRUE(InOrig("c"));
}

// "b" is put before "a" so that the order of the set differs from that of the alphabet, and a copy
// that sorted its files would be caught.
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
        // The total is known from the first call on: 3 bytes of "bee", 2 of "ay" and 3 of "odd"
        // make 8.
        EXPECT_EQ(p.bytesTotal, 8);
        // One file may be reported several times while it is copied, so repeats in a row are
        // folded into one entry.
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
    // The exact listing also shows that no temporary file stays behind and that the older "a" was
    // replaced, not set beside the new one.
    EXPECT_EQ(Entries(target_), (std::vector<std::string>{"a", "b", kOddName}));
    EXPECT_TRUE(InOrig("a") && InOrig("b") && InOrig(kOddName));
}

TEST_F(SetActions, CopyStopsAtTheFirstFailureWithTheCountDone) {
    for (const char* sName : {"a", "b", "c"}) Write(sName, sName);
    // A directory cannot be replaced by a file, so the second copy fails while the first is
    // already done.
    fs::create_directory(target_ + "/b");
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});

    ActionReport report;
    try {
        CopyFilesTo(*oSet, target_ + "/", report);  // a trailing separator is not doubled
        FAIL() << "a directory in the way must fail the copy";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Copy);
        EXPECT_EQ(e.path(), orig_ + "/b");
        // Has a single separator although the directory was passed with one at its end.
        EXPECT_EQ(e.target(), target_ + "/b");
        EXPECT_EQ(e.code(), std::errc::is_a_directory);
        EXPECT_EQ(e.filesDone(), 1u);
    }
    EXPECT_EQ(report.filesDone, 1u);
    // "a" stays in place after the failure, "c" was never begun, and nothing half-written is left.
    EXPECT_EQ(Entries(target_), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fs::is_directory(target_ + "/b"));
}

// Follows links. A failed call is recorded but does not end the test, and the caller then gets a
// zeroed structure. The word struct is needed because stat is also the name of a function.
struct stat StatOf(const std::string& sPath) {
    struct stat st {};
    EXPECT_EQ(::stat(sPath.c_str(), &st), 0) << sPath;
    return st;
}

// Sets access and modification time to a moment in 2001. A file written and rewritten within one
// tick of the file system's clock could keep its modification time; starting from an old one, any
// later write shows. It returns void because ASSERT macros need that, and a failure leaves only
// this helper, not the test.
void SetOldTimes(const std::string& sPath) {
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sPath.c_str(), times, 0), 0);
}

// Same length, new bytes: only the times tell.
void RewriteInPlace(const std::string& sPath) {
    // Opened without O_TRUNC, so inode and length stay as they were; one byte at offset 0 turns
    // "12345" into "#2345".
    const int fd = ::open(sPath.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << sPath;
    EXPECT_EQ(::pwrite(fd, "#", 1, 0), 1);
    ::close(fd);
}

TEST_F(SetActions, MoveWithinOneFileSystemRenamesEachFile) {
    Write("a", "ay");
    Write(kOddName, "odd");
    // Taken before the move, to be compared with the inode found in the target: a rename keeps it,
    // a copy gets a new one.
    const ino_t nInode = StatOf(orig_ + "/a").st_ino;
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
    EXPECT_EQ(StatOf(target_ + "/a").st_ino, nInode);  // the file itself, not a copy
    EXPECT_EQ(ReadFile(target_ + "/" + kOddName), "odd");
    // One call for each of the two files, and no Deleting phase at all, since a rename leaves no
    // source to remove.
    EXPECT_EQ(phases, (std::vector<ActionPhase>(2, ActionPhase::Copying)));
}

TEST_F(SetActions, MoveToAnotherFileSystemCopiesThenDeletesEachSource) {
    // Its path is empty when the machine offers no second file system; the test is then skipped
    // rather than failed.
    const OtherFileSystemDir other(root_);
    if (other.path().empty()) GTEST_SKIP() << "no second file system";
    Write("a", "ay");
    Write(kOddName, "odd");
    WriteFile(other.path() + "/a", "an older a");
    FileSetPtr oSet = SetOf(orig_, {"a", kOddName});
    std::vector<ActionPhase> phases;

    ActionReport report;
    MoveFilesTo(*oSet, other.path(), report, [&](const ActionProgress& p) {
        if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    EXPECT_EQ(Entries(other.path()), (std::vector<std::string>{"a", kOddName}));
    EXPECT_EQ(ReadFile(other.path() + "/a"), "ay");
    // With repeats in a row folded, two entries prove that every copy was made before the first
    // source went. Copying and deleting file by file would give four.
    EXPECT_EQ(phases, (std::vector<ActionPhase>{ActionPhase::Copying, ActionPhase::Deleting}));
}

// Ways a Move can end early. Whether it renames (one file system) or copies (two), no file may be
// lost: each is in the original directory or in the target, whole, and the count says how many
// moved. A copying Move deletes nothing at all.
struct StoppedMove {
    const char* name;
    // Called with the target directory before the set is built, to put the obstacle in place.
    std::function<void(const std::string& target)> prepare;
    // Moves into orig_ itself, whichever file system the test is run for.
    bool bIntoOwnDirectory;
    // Cancels once the progress shows one file done.
    bool bCancelOnSecond;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const StoppedMove& c, std::ostream* os) {
    *os << c.name;
}

// The parameter pairs a case with whether the target lies on another file system, which decides
// between copying and renaming.
class SetActionsStoppedMove : public SetActions,
                              public ::testing::WithParamInterface<std::tuple<StoppedMove, bool>> {
};

TEST_P(SetActionsStoppedMove, LosesNothing) {
    const auto& [c, bOtherFileSystem] = GetParam();
    const OtherFileSystemDir other(root_);
    if (bOtherFileSystem && other.path().empty()) GTEST_SKIP() << "no second file system";
    // The target directory of the case itself comes first: such a move stays in orig_ even when
    // the flag asks for the other file system.
    const std::string sTarget = c.bIntoOwnDirectory ? orig_
                                : bOtherFileSystem  ? other.path()
                                                    : target_;
    // Each file holds its own name, so a lost, cut or swapped content shows when it is read back.
    for (const char* sName : {"a", "b", "c"}) Write(sName, sName);
    c.prepare(bOtherFileSystem ? other.path() : target_);
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});
    ProgressCallback onProgress = [&](const ActionProgress& p) {
        // When renaming, one file done means "a" has really moved. When copying, it is only a
        // finished copy, so the cancel comes before any source is deleted and the report must
        // still say 0.
        const bool bCancel = c.bCancelOnSecond && p.filesDone == 1;
        return bCancel ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
    };

    ActionReport report;
    // This includes the cancelled case, so a cancel must reach the caller as a FileActionError or
    // a type derived from it.
    EXPECT_THROW(MoveFilesTo(*oSet, sTarget, report, onProgress), FileActionError);

    // Counted from what is on disk, so that the report is checked against the files and not
    // against itself.
    std::size_t nMoved = 0;
    for (const char* sName : {"a", "b", "c"}) {
        if (InOrig(sName)) {
            EXPECT_EQ(ReadFile(orig_ + "/" + sName), sName);
        } else {
            EXPECT_EQ(ReadFile(sTarget + "/" + sName), sName);
            ++nMoved;
        }
    }
    EXPECT_EQ(report.filesDone, nMoved);
    if (bOtherFileSystem) {
        EXPECT_EQ(nMoved, 0u);
    }
    for (const std::string& sDir : {orig_, sTarget}) {
        // The case that removes the target leaves no directory to list.
        if (!fs::is_directory(sDir)) continue;
        // Temporary names must be cleaned up on every early end, in the source directory as well
        // as in the target.
        for (const std::string& sName : Entries(sDir))
            EXPECT_EQ(sName.find(".pairsift"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetActionsStoppedMove,
    ::testing::Combine(
        ::testing::Values(StoppedMove{"DirectoryInTheWayOfTheLast",
                                      [](auto& sTarget) { fs::create_directory(sTarget + "/c"); },
                                      false, false},
                          StoppedMove{"TargetDirectoryGone",
                                      [](auto& sTarget) { fs::remove(sTarget); }, false, false},
                          StoppedMove{"IntoItsOwnDirectory", [](auto&) {}, true, false},
                          StoppedMove{"CancelledWhileCopying", [](auto&) {}, false, true}),
        ::testing::Bool()),
    [](const auto& testCase) {
        // Each case runs twice, and test names must be unique, so the way the files travel is
        // added to the name.
        return std::string(std::get<0>(testCase.param).name) +
               (std::get<1>(testCase.param) ? "Copying" : "Renaming");
    });

TEST_F(SetActions, MoveOfASourceRewrittenWhileItIsCopiedDeletesNothing) {
    const OtherFileSystemDir other(root_);
    if (other.path().empty()) GTEST_SKIP() << "no second file system";
    for (const char* sName : {"a", "b"}) {
        Write(sName, "12345");
        // Done before the set is built, so the records carry the old times and the rewrite below
        // cannot go unnoticed.
        SetOldTimes(orig_ + "/" + sName);
    }
    FileSetPtr oSet = SetOf(orig_, {"a", "b"});
    bool bRewritten = false;

    ActionReport report;
    try {
        MoveFilesTo(*oSet, other.path(), report, [&](const ActionProgress& p) {
            // The files have 5 bytes each, so more than 5 bytes done means "a" is complete and "b"
            // is under way. The exchange makes the rewrite happen once, however often the callback
            // is called after that.
            if (p.bytesDone > 5 && !std::exchange(bRewritten, true)) RewriteInPlace(orig_ + "/b");
            return ProgressAnswer::Continue;
        });
        FAIL() << "a source written to while it is copied must fail the Move";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), make_error_code(ActionErrc::SourceChanged)) << e.what();
        EXPECT_EQ(e.path(), orig_ + "/b");
    }
    // "a" was copied without trouble, yet its source stays as well: one failure while copying
    // means the deleting never starts.
    EXPECT_EQ(report.filesDone, 0u);
    EXPECT_EQ(ReadFile(orig_ + "/a"), "12345");
    EXPECT_EQ(ReadFile(orig_ + "/b"), "#2345");
}

// What may happen to a copy, or its source, between a Move's copying and its deleting. The
// source must stay unless the target's name still leads to the very copy of the very source.
struct BetweenPhases {
    const char* name;
    // Gets the paths of the source and of its copy, and changes one of them.
    std::function<void(const std::string& source, const std::string& copy)> spoil;
    KeepReason expected;
};
void PrintTo(const BetweenPhases& c, std::ostream* os) {
    *os << c.name;
}

class SetActionsBetweenPhases : public SetActions,
                                public ::testing::WithParamInterface<BetweenPhases> {};

TEST_P(SetActionsBetweenPhases, KeepsTheSource) {
    const OtherFileSystemDir other(root_);
    if (other.path().empty()) GTEST_SKIP() << "no second file system";
    // "ok" is left alone and must still move, which shows that a kept source does not hold up the
    // files after it.
    for (const char* sName : {"a", "ok"}) {
        Write(sName, "12345");
        SetOldTimes(orig_ + "/" + sName);
    }
    FileSetPtr oSet = SetOf(orig_, {"a", "ok"});
    bool bSpoiled = false;

    ActionReport report;
    MoveFilesTo(*oSet, other.path(), report, [&](const ActionProgress& p) {
        // The first call of the Deleting phase comes when all copies are made but before the
        // source of "a" is removed, which is exactly the gap under test. The flag limits the
        // damage to that one call.
        if (p.phase == ActionPhase::Deleting && !std::exchange(bSpoiled, true))
            GetParam().spoil(orig_ + "/a", other.path() + "/a");
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_FALSE(InOrig("ok"));
    ASSERT_TRUE(InOrig("a"));
    // Unlike a change during the copying, which fails the whole move, a change at this point only
    // keeps the one file, with a reason.
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, orig_ + "/a");
    EXPECT_EQ(report.kept[0].reason, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetActionsBetweenPhases,
    ::testing::Values(BetweenPhases{"CopyRemoved", [](auto&, auto& copy) { fs::remove(copy); },
                                    KeepReason::CopyMissing},
                      BetweenPhases{"CopyReplacedBySameSize",
                                    [](auto&, auto& copy) {
                                        // Written under another name and renamed over the copy, so
                                        // the name leads to a different file of the same 5 bytes
                                        // in size.
                                        WriteFile(copy + ".new", "54321");
                                        fs::rename(copy + ".new", copy);
                                    },
                                    KeepReason::CopyReplaced},
                      BetweenPhases{"CopyRewrittenInPlace",
                                    [](auto&, auto& copy) { RewriteInPlace(copy); },
                                    KeepReason::CopyReplaced},
                      BetweenPhases{"SourceRewrittenInPlace",
                                    [](auto& source, auto&) { RewriteInPlace(source); },
                                    KeepReason::Changed}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Shows the outcome for a source that no longer fits its record: the target gets the file as it is
// now, the source stays, and the move goes on to "ok" without an exception.
TEST_F(SetActions, MoveCopiesAndKeepsASourceThatChangedSinceTheScan) {
    Write("grown", "12345");
    Write("ok", "12345");
    FileSetPtr oSet = SetOf(orig_, {"grown", "ok"});
    Write("grown", "1234567");  // copied at its new length, which is not the scanned file's

    ActionReport report;
    MoveFilesTo(*oSet, target_, report);

    // Only "ok" counts as done; "grown" was copied but not moved, so it appears under kept
    // instead.
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_FALSE(InOrig("ok"));
    EXPECT_EQ(ReadFile(orig_ + "/grown"), "1234567");
    EXPECT_EQ(ReadFile(target_ + "/grown"), "1234567");
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, orig_ + "/grown");
    EXPECT_EQ(report.kept[0].reason, KeepReason::Changed);
}

// A link moved by renaming would take its relative path to where it leads nowhere.
TEST_F(SetActions, MoveOfALinkCopiesWhatItLeadsToAndRemovesTheLink) {
    WriteFile(Dir("elsewhere") + "/real", "data");
    fs::create_symlink("../elsewhere/real", orig_ + "/link");
    // One level deeper than orig_, so that the relative path breaks: from orig it leads to
    // elsewhere/real, from target/deeper it would lead to target/elsewhere/real, which does not
    // exist.
    const std::string sTarget = Dir("target/deeper");
    FileSetPtr oSet = SetOf(orig_, {"link"});

    ActionReport report;
    MoveFilesTo(*oSet, sTarget, report);

    EXPECT_EQ(report.filesDone, 1u);
    // The target gets a regular file with the data, not a link.
    EXPECT_FALSE(fs::is_symlink(sTarget + "/link"));
    EXPECT_EQ(ReadFile(sTarget + "/link"), "data");
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(root_ + "/elsewhere/real"), "data");
}

// Two sources whose names land on one name of the target, as two cases of one name do on a
// case-insensitive file system: whichever way they travel, neither file may be lost.
class SetActionsOneTargetName : public SetActions, public ::testing::WithParamInterface<bool> {};

TEST_P(SetActionsOneTargetName, LosesNeitherFile) {
    const bool bOtherFileSystem = GetParam();
    const OtherFileSystemDir other(root_);
    if (bOtherFileSystem && other.path().empty()) GTEST_SKIP() << "no second file system";
    const std::string sTarget = bOtherFileSystem ? other.path() : target_;
    const std::string sSecond = Dir("second");
    Write("x", "first");
    WriteFile(sSecond + "/x", "other");  // the same size
    FileSetPtr oSet = SetOf(orig_, {"x"});
    // The set accepts a second record with the same name because it comes from another directory;
    // the clash arises only in the target.
    EXPECT_TRUE(oSet->append(RecordOf(sSecond, "x")));

    ActionReport report;
    MoveFilesTo(*oSet, sTarget, report);

    // A taken name is not an error: the move ends normally, with one file done and one kept.
    EXPECT_EQ(report.filesDone, 1u);
    ASSERT_EQ(report.kept.size(), 1u);
    // The first is in the target, renamed or copied; the second never replaces it and stays.
    EXPECT_EQ(report.kept[0].path, sSecond + "/x");
    EXPECT_EQ(report.kept[0].reason, KeepReason::NameTaken);
    EXPECT_EQ(ReadFile(sSecond + "/x"), "other");
    EXPECT_EQ(ReadFile(sTarget + "/x"), "first");
    // Nor is the second file placed under a made-up name.
    EXPECT_EQ(Entries(sTarget), std::vector<std::string>{"x"});
    EXPECT_FALSE(InOrig("x"));
}

// Runs every TEST_P of this class both ways, the copy test further down included.
INSTANTIATE_TEST_SUITE_P(Ways, SetActionsOneTargetName, ::testing::Bool(),
                         [](const auto& testCase) {
                             return testCase.param ? "OtherFileSystem" : "SameFileSystem";
                         });

// The same for a Copy: the second copy is not placed over the first, and says so.
TEST_P(SetActionsOneTargetName, CopyReplacesNoFileItPlaced) {
    const OtherFileSystemDir other(root_);
    if (GetParam() && other.path().empty()) GTEST_SKIP() << "no second file system";
    const std::string sTarget = GetParam() ? other.path() : target_;
    const std::string sSecond = Dir("second");
    Write("x", "first");
    WriteFile(sSecond + "/x", "other");
    WriteFile(sTarget + "/x", "older");  // there before the action: replaced, as designed
    FileSetPtr oSet = SetOf(orig_, {"x"});
    EXPECT_TRUE(oSet->append(RecordOf(sSecond, "x")));

    ActionReport report;
    CopyFilesTo(*oSet, sTarget, report);

    // What counts is who put the file there: "older" was in the target beforehand and gives way to
    // "first", but "first" was placed by this action and does not give way to "other".
    EXPECT_EQ(report.filesDone, 1u);
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, sSecond + "/x");
    EXPECT_EQ(report.kept[0].reason, KeepReason::NameTaken);
    EXPECT_EQ(ReadFile(sTarget + "/x"), "first");
    EXPECT_EQ(Entries(sTarget), std::vector<std::string>{"x"});
    EXPECT_EQ(ReadFile(orig_ + "/x"), "first");
    EXPECT_EQ(ReadFile(sSecond + "/x"), "other");
}

TEST_F(SetActions, DeleteRemovesANameThatIsNotUtf8) {
    Write(kOddName, "odd");
    // Not in the set, so it must survive; a delete that went by directory instead of by record
    // would take it too.
    Write("plain", "p");
    FileSetPtr oSet = SetOf(orig_, {kOddName});

    ActionReport report;
    DeleteFiles(*oSet, report);

    EXPECT_EQ(Entries(orig_), std::vector<std::string>{"plain"});
}

}  // namespace
