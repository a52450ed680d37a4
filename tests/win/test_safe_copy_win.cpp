// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of one file on Windows: atomic replacement, time and attributes kept, every failure
// leaving the target intact, and no copy onto the source in any spelling.
#include <functional>

#include "actions/action_error.h"
#include "actions/dead_temporaries.h"
#include "actions/process_owner.h"
#include "actions/safe_copy.h"
#include "core/scan.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Runs CopyOneFile against real files and then looks at what the target holds and which entries
// its directory has. The tests that expect success compare bytes, times or attributes; the
// parameterised ones spoil one thing, or respell the source's own path, and expect a
// FileActionError with a given code. A progress callback serves as the way into a running copy: to
// look at it, to cut its source short or to cancel it. The last test uses a CopySession, whose
// copy gets its final name only at commit, and runs RemoveDeadTemporaries in between.
constexpr std::uint64_t kSomeTime = 0x01D5'0000'1234'5670ull;  // in 2019, with 100 ns detail

class SafeCopyWin : public TempDirTest {};

TEST_F(SafeCopyWin, ReplacesAnExistingTargetKeepingTimeAndAttributes) {
    const std::string src = Dir("src") + "\\a.txt";
    const std::string dst = Dir("dst") + "\\a.txt";
    WriteFile(src, "the new content");
    SetWriteTime(src, kSomeTime);
    // Set after the content and the time, since a read-only file can no longer be opened for
    // writing.
    SetAttributes(src, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // 25 bytes against the source's 15: a copy written over the old file without cutting it would
    // leave 10 old bytes at the end.
    WriteFile(dst, "an old and longer content");

    EXPECT_EQ(CopyOneFile(src, dst), 15);

    EXPECT_EQ(ReadFile(dst), "the new content");
    EXPECT_EQ(WriteTime(dst), kSomeTime);
    // HIDDEN is in the mask although the source lacks it, so a copy that kept the hidden state of
    // its temporary would fail here. Other bits, which the file system may set by itself, are left
    // out.
    const DWORD nKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN;
    EXPECT_EQ(Attributes(dst) & nKept, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // The exact listing also shows that no temporary stayed beside the target.
    EXPECT_EQ(Entries(root_ + "\\dst"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(src), "the new content");
}

TEST_F(SafeCopyWin, APlainSourceGivesAPlainVisibleCopy) {
    const std::string src = Dir("src") + "\\a.txt";
    WriteFile(src, "x");
    // NORMAL stands for no other attribute, so this clears the archive bit a new file usually
    // gets.
    SetAttributes(src, FILE_ATTRIBUTE_NORMAL);
    const std::string dst = Dir("dst") + "\\a.txt";

    CopyOneFile(src, dst);

    // The archive bit is not tested, since the system may set it on a file just written.
    EXPECT_EQ(Attributes(dst) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
}

TEST_F(SafeCopyWin, ReportsBytesAndCopiesEmptyAndNonAsciiNamedFiles) {
    // A space, a three-byte character and a four-byte one, which takes a surrogate pair in UTF-16.
    const std::string big = Dir("src") + "\\big \xE6\x97\xA5\xF0\x9F\x98\x80";
    const std::string empty = root_ + "\\src\\empty";
    // 9 MiB (9,437,184 bytes), enough for the copy to report more than once.
    WriteFile(big, std::string(9 << 20, 'x'));
    WriteFile(empty, "");
    // Called only to create the directory; the paths below are spelled from root_.
    Dir("dst");

    std::vector<std::int64_t> reports;
    CopyOneFile(big, root_ + "\\dst\\big", [&](std::int64_t nDone, std::int64_t nTotal) {
        EXPECT_EQ(nTotal, 9 << 20);
        reports.push_back(nDone);
        // The copy in progress is there, but hidden: a scan meanwhile does not list it.
        EXPECT_EQ(Entries(root_ + "\\dst").size(), 1u);
        // ScanDirectory skips hidden files, so an empty set beside the one entry counted above
        // proves the attribute is set from the start.
        EXPECT_TRUE(ScanDirectory(root_ + "\\dst")->empty());
        return ProgressAnswer::Continue;
    });
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 9 << 20);
    EXPECT_EQ(ReadFile(root_ + "\\dst\\big"), ReadFile(big));

    // An empty file is a full success with 0 bytes, not a failure.
    EXPECT_EQ(CopyOneFile(empty, root_ + "\\dst\\empty"), 0);
    EXPECT_EQ(ReadFile(root_ + "\\dst\\empty"), "");
}

TEST_F(SafeCopyWin, CopiesBetweenDirectoriesBeyondTheOldPathLimit) {
    std::string d = root_;
    for (int i = 0; i < 5; ++i) {
        // Each round adds 61 characters, 305 in all; with the 81 of the file name the source is
        // 386 longer than root_, well past MAX_PATH (260).
        d += "\\" + std::string(60, static_cast<char>('a' + i));
        MakeDirectory(d);
    }
    const std::string src = d + "\\" + std::string(80, 's');
    // Long, yet below the 255 characters that one name may have, so only the whole path is out of
    // the ordinary.
    const std::string dst = Dir("dst") + "\\" + std::string(200, 't');
    ASSERT_GT(src.size(), 360u);
    WriteFile(src, "far away");

    EXPECT_EQ(CopyOneFile(src, dst), 8);

    EXPECT_EQ(ReadFile(dst), "far away");
}

// Each case spoils one copy; the existing target must survive and no temporary file may remain.
struct FailedCopy {
    const char* name;
    // Runs once both files are written and before the target directory is listed, so whatever it
    // adds there counts as having been there before.
    std::function<void(const std::string& src, const std::string& dstDir)> spoil;
    std::string targetName;  // under dstDir
    // A condition and not a code: the portable std::errc values then match the system's own error
    // numbers through their category.
    std::error_condition expected;
    bool wineDiffers = false;  // Wine cannot stand in for Windows here
};
// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping its bytes.
void PrintTo(const FailedCopy& c, std::ostream* os) {
    *os << c.name;
}

// A file that another program holds open during the copy.
win::UniqueHandle gHeldOpen;

class SafeCopyWinFailure : public TempDirTest, public ::testing::WithParamInterface<FailedCopy> {
  protected:
    // Releases the file before the base class tears down, since a file open without delete sharing
    // cannot be deleted. The test's own release is skipped when FAIL() returns early, so this one
    // is needed too.
    void TearDown() override {
        gHeldOpen = win::UniqueHandle();
        TempDirTest::TearDown();
    }
};

TEST_P(SafeCopyWinFailure, LeavesTheTargetIntactAndNoTemporaryBehind) {
    const FailedCopy& c = GetParam();
    if (c.wineDiffers && UnderWine()) {
        GTEST_SKIP() << "Wine renames over a read-only file, as the host's rename does";
    }
    const std::string src = Dir("src") + "\\a.txt";
    const std::string dstDir = Dir("dst");
    WriteFile(src, "new");
    WriteFile(dstDir + "\\a.txt", "old target");
    c.spoil(src, dstDir);
    // Taken after the spoiling, so that the directory b.txt of one case is expected and anything
    // the copy adds is not.
    const std::vector<std::string> before = Entries(dstDir);
    // The name may hold a directory: "missing\\a.txt" leads to dst\missing\a.txt, whose parent
    // does not exist.
    const std::string target = dstDir + "\\" + c.targetName;

    try {
        CopyOneFile(src, target);
        // FAIL() returns from the test, so the checks after the try block run only when the copy
        // threw.
        FAIL() << "the copy should have failed";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), c.expected) << e.what();
        EXPECT_EQ(e.operation(), FileOperation::Copy);
        EXPECT_EQ(e.path(), src);
        EXPECT_EQ(e.target(), target);
    }
    // Closed before the target is read back, so that the reading does not depend on how the file
    // was shared.
    gHeldOpen = win::UniqueHandle();
    EXPECT_EQ(Entries(dstDir), before);
    // Checked in each case, also where the copy aimed at another name in or under this directory.
    EXPECT_EQ(ReadFile(dstDir + "\\a.txt"), "old target");
}

// nShare is what other opens may still do: 0 refuses them all, FILE_SHARE_READ allows reading but
// neither writing, deleting nor renaming. A failed open is left for the caller to test.
win::UniqueHandle OpenHeld(const std::string& sPath, DWORD nShare) {
    return win::UniqueHandle(
        CreateFileW(W(sPath).c_str(), GENERIC_READ, nShare, nullptr, OPEN_EXISTING, 0, nullptr));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeCopyWinFailure,
    ::testing::Values(
        FailedCopy{"SourceVanished", [](auto& src, auto&) { DeleteFileW(W(src).c_str()); }, "a.txt",
                   std::errc::no_such_file_or_directory},
        FailedCopy{"DirectoryInTheWay",
                   [](auto&, auto& dst) {
                       // A directory under a name of its own, so that a.txt stays beside it as the
                       // file that must not change.
                       MakeDirectory(dst + "\\b.txt");
                       WriteFile(dst + "\\b.txt\\inside", "kept");
                   },
                   "b.txt", std::errc::is_a_directory},
        FailedCopy{"MissingTargetDirectory", [](auto&, auto&) {}, "missing\\a.txt",
                   std::errc::no_such_file_or_directory},
        FailedCopy{"SourceIsADirectory",
                   [](auto& src, auto&) {
                       // The file must go first: a directory cannot be made under a name that is
                       // in use.
                       DeleteFileW(W(src).c_str());
                       MakeDirectory(src);
                   },
                   "a.txt",
                   std::error_condition(make_error_code(ActionErrc::NotRegular).value(),
                                        ActionCategory())},
        FailedCopy{"SourceLockedByAnotherProgram",
                   [](auto& src, auto&) {
                       // Sharing nothing makes the copy fail when it opens its source, before
                       // there is anything to place.
                       gHeldOpen = OpenHeld(src, 0);
                       // ASSERT_TRUE returns from this function only; the test goes on, already
                       // marked as failed.
                       ASSERT_TRUE(gHeldOpen);
                   },
                   "a.txt", std::errc::device_or_resource_busy},
        FailedCopy{"TargetOpenWithoutDeleteSharing",
                   [](auto&, auto& dst) {
                       // The copy itself can be written here; it is the replacing of the open
                       // target that is refused.
                       gHeldOpen = OpenHeld(dst + "\\a.txt", FILE_SHARE_READ);
                       ASSERT_TRUE(gHeldOpen);
                   },
                   "a.txt", std::errc::permission_denied},  // the system's answer to the rename
        FailedCopy{
            "ReadOnlyTarget",
            [](auto&, auto& dst) { SetAttributes(dst + "\\a.txt", FILE_ATTRIBUTE_READONLY); },
            "a.txt", std::errc::permission_denied, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SafeCopyWin, SourceThatShrinksDuringTheCopyFailsAndKeepsTheTarget) {
    const std::string src = Dir("src") + "\\a";
    const std::string dst = Dir("dst") + "\\a";
    // 12 MiB, so that a report arrives while part of the source is still unread.
    WriteFile(src, std::string(12 << 20, 's'));
    WriteFile(dst, "old");

    try {
        CopyOneFile(src, dst, [&](std::int64_t, std::int64_t) {
            // Another program cuts the file while it is copied.
            win::UniqueHandle h(CreateFileW(W(src).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
            // The open succeeds only if the running copy shares its source for writing; without
            // this check a refused open would leave the source whole.
            EXPECT_TRUE(h);
            LARGE_INTEGER ten;
            ten.QuadPart = 10;
            // SetEndOfFile cuts at the file pointer, so the pointer moves first: 12 MiB become 10
            // bytes. Later reports would cut to the same length again.
            EXPECT_TRUE(SetFilePointerEx(h.get(), ten, nullptr, FILE_BEGIN));
            EXPECT_TRUE(SetEndOfFile(h.get()));
            return ProgressAnswer::Continue;
        });
        FAIL() << "a source that shrank must fail the copy";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), make_error_code(ActionErrc::SourceChanged)) << e.what();
    }
    EXPECT_EQ(ReadFile(dst), "old");
    EXPECT_EQ(Entries(root_ + "\\dst"), std::vector<std::string>{"a"});
}

TEST_F(SafeCopyWin, CancelRemovesThePartialCopyAndIsNotAFailure) {
    const std::string src = Dir("src") + "\\a";
    const std::string dst = Dir("dst") + "\\a";
    WriteFile(src, std::string(12 << 20, 's'));
    SetAttributes(src, FILE_ATTRIBUTE_READONLY);  // the partial copy must go all the same
    WriteFile(dst, "old");

    try {
        // The very first report cancels, when the partial copy exists and the old target has not
        // been replaced.
        CopyOneFile(src, dst, [](std::int64_t, std::int64_t) { return ProgressAnswer::Cancel; });
        FAIL() << "the copy should have been cancelled";
    } catch (const ActionCancelled& e) {
        EXPECT_EQ(e.code(), std::errc::operation_canceled);
    }
    EXPECT_EQ(ReadFile(dst), "old");
    EXPECT_EQ(Entries(root_ + "\\dst"), std::vector<std::string>{"a"});
}

// Every way of naming the source itself as the target; sDir is the source's directory.
struct SelfTarget {
    const char* name;
    // Gives the path to copy onto, or an empty string when this machine cannot make it; the test
    // then skips.
    std::function<std::string(const std::string& sDir)> target;
};
void PrintTo(const SelfTarget& c, std::ostream* os) {
    *os << c.name;
}

class SafeCopyWinOntoItself : public TempDirTest,
                              public ::testing::WithParamInterface<SelfTarget> {};

TEST_P(SafeCopyWinOntoItself, IsRefusedAndTheSourceStaysIntact) {
    const std::string sDir = Dir("src");
    const std::string src = sDir + "\\a.txt";
    WriteFile(src, "precious");
    SetWriteTime(src, kSomeTime);
    // Asked for only now, because the link cases need the source to exist.
    const std::string target = GetParam().target(sDir);
    if (target.empty()) GTEST_SKIP() << "this spelling cannot be made here";

    try {
        CopyOneFile(src, target);
        FAIL() << "a copy onto itself must be refused: " << target;
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), ActionErrc::SameFile) << e.what();
    }
    EXPECT_EQ(ReadFile(src), "precious");
    // The time was set to 2019, so even a rewrite with the same bytes would show.
    EXPECT_EQ(WriteTime(src), kSomeTime);
    // Searches for the mark in the names and does not compare a whole listing.
    for (const std::string& sName : Entries(sDir))
        EXPECT_EQ(sName.find(".pairsift"), std::string::npos);
}

// The first seven rows are one path written differently, the two links are other names of the
// file, which no comparison of paths can reveal. ParentAndBack relies on the test calling its
// directory src.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SafeCopyWinOntoItself,
    ::testing::Values(SelfTarget{"SamePath", [](auto& d) { return d + "\\a.txt"; }},
                      SelfTarget{"OtherCase", [](auto& d) { return d + "\\A.TXT"; }},
                      SelfTarget{"ForwardSlash", [](auto& d) { return d + "/a.txt"; }},
                      SelfTarget{"DotComponent", [](auto& d) { return d + "\\.\\a.txt"; }},
                      SelfTarget{"DoubleSeparator", [](auto& d) { return d + "\\\\a.txt"; }},
                      SelfTarget{"ParentAndBack", [](auto& d) { return d + "\\..\\src\\a.txt"; }},
                      SelfTarget{"LongForm", [](auto& d) { return "\\\\?\\" + d + "\\a.txt"; }},
                      SelfTarget{"HardLink",
                                 [](auto& d) {
                                     // Placed one level up, beside src, so the link is not among
                                     // the entries the test looks through.
                                     const std::string link = d + "\\..\\hard.txt";
                                     CreateHardLinkW(W(link).c_str(), W(d + "\\a.txt").c_str(),
                                                     nullptr);
                                     return link;
                                 }},
                      SelfTarget{"SymbolicLinkToFile",
                                 [](auto& d) -> std::string {
                                     const std::string link = d + "\\..\\link.txt";
                                     CreateSymbolicLinkW(W(link).c_str(), W(d + "\\a.txt").c_str(),
                                                         0x2);
                                     // Wine answers yes and makes no link: the row then skips.
                                     return Exists(link) ? link : "";
                                 }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The id of a process that has ended: this program, run to list no tests.
ProcessId DeadProcessId() {
    wchar_t sExe[MAX_PATH];
    GetModuleFileNameW(nullptr, sExe, MAX_PATH);
    // The quotes keep a path with spaces one argument. The filter excludes every test, so the
    // child ends at once and does not start children of its own.
    std::wstring sCommand = L"\"" + std::wstring(sExe) + L"\" --gtest_filter=-*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, hence data() of a string of our own. On
    // failure the result is 0, which the caller rejects.
    if (!CreateProcessW(sExe, sCommand.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        return 0;
    // Until the child has ended its id still belongs to a living process.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);  // with the last handle the id is free
    return process.dwProcessId;
}

// A session's copy waits, closed, under its hidden name until commit: another session's clean-up
// in the directory finds its owner alive and leaves it, while a dead process's temporary goes.
TEST_F(SafeCopyWin, AnotherCleanUpLeavesAPendingCopyAndRemovesADeadProcesssTemporary) {
    const std::string sSrc = Dir("src");
    const std::string sDir = Dir("dst");
    WriteFile(sSrc + "\\a", "content");
    CopySession session(sDir);
    session.copy(sSrc + "\\a", sDir + "\\a");
    // The copy is done but not committed: one entry, under its temporary name and not yet as a.
    const std::vector<std::string> pending = Entries(sDir);
    ASSERT_EQ(pending.size(), 1u);
    ProcessOwner dead = ThisProcess();
    // Everything else stays that of this process; only the id leads to a process that is gone.
    dead.pid = DeadProcessId();
    ASSERT_NE(dead.pid, 0u);
    ProcessOwner reused = ThisProcess();
    ++reused.start;  // our id, taken by a later process
    WriteFile(sDir + "\\" + TemporaryName(dead, 0xa1), "partial");
    WriteFile(sDir + "\\" + TemporaryName(reused, 0xa2), "partial");

    // Three temporaries lie there; the two with a dead owner go and the session's stays. The
    // reused id shows that a living id alone is not enough: the start time must match too.
    EXPECT_EQ(RemoveDeadTemporaries(sDir), 2u);
    EXPECT_EQ(Entries(sDir), pending);

    std::vector<CommittedCopy> results;
    // The pending file must have survived the clean-up, or there would be nothing left to place.
    session.commit(results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, CommittedCopy::Outcome::Placed);
    EXPECT_EQ(ReadFile(sDir + "\\a"), "content");
    EXPECT_EQ(Entries(sDir), std::vector<std::string>{"a"});
}

}  // namespace
