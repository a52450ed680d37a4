// SPDX-License-Identifier: GPL-3.0-or-later
// Delete to the trash, and Delete of Same files only when their bytes equal a copy's, on real
// files. The trash is one under the test's own directory, never the user's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "actions/action_error.h"
#include "actions/delete_files.h"
#include "core/classify.h"
#include "core/scan.h"
#include "tests/actions/action_fixture.h"
#include "tests/actions/compared.h"
#include "tests/sys_call_faults.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

constexpr DeleteMode kTrash{DeleteMode::Removal::Trash, DeleteMode::SameCheck::Size};
constexpr DeleteMode kContents{DeleteMode::Removal::Unlink, DeleteMode::SameCheck::Contents};

class DeleteModes : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const char* s = std::getenv("XDG_DATA_HOME");
        savedData_ = s ? std::optional<std::string>(s) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        trash_ = root_ + "/data/Trash";
        orig_ = Dir("orig");
        copies_ = Dir("copies");
    }
    void TearDown() override {
        if (savedData_)
            ::setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        TempDirTest::TearDown();
    }
    std::optional<std::string> savedData_;
    std::string trash_, orig_, copies_;
};

// The copies a Same file may have, and whether the content check lets it go.
struct Copies {
    const char* name;
    std::vector<std::pair<std::string, std::string>> copies;  // directory, contents
    bool bDeleted;
    KeepReason eReason;
};
void PrintTo(const Copies& c, std::ostream* os) {
    *os << c.name;
}

class ContentCheck : public DeleteModes, public ::testing::WithParamInterface<Copies> {};

TEST_P(ContentCheck, DeletesASameFileOnlyWhenACopyHoldsItsBytes) {
    const Copies& c = GetParam();
    WriteFile(orig_ + "/x.dat", "contents");
    std::vector<std::string> dirs;
    for (const auto& [sDir, sContents] : c.copies) {
        WriteFile(Dir(sDir) + "/X.DAT", sContents);
        dirs.push_back(root_ + "/" + sDir);
    }
    Compared k = Compare(orig_, {});
    for (const std::string& sDir : dirs)
        ASSERT_TRUE(Classify(*k.oNew, *k.oSame, *k.oDiff, *ScanDirectory(sDir), &k.evidence));
    ASSERT_EQ(k.oSame->count(), 1u);

    ActionReport report;
    DeleteFiles(*k.oSame, report, &k.evidence, {}, kContents);

    if (c.bDeleted) {
        EXPECT_EQ(report.filesDone, 1u);
        EXPECT_TRUE(report.kept.empty());
        EXPECT_TRUE(Entries(orig_).empty());
    } else {
        EXPECT_EQ(report.filesDone, 0u);
        EXPECT_EQ(Kept(report), (std::map<std::string, KeepReason>{{orig_ + "/x.dat", c.eReason}}));
        EXPECT_EQ(KeepReasonText(c.eReason), "its contents differ from every copy");
        EXPECT_EQ(ReadFile(orig_ + "/x.dat"), "contents");
        EXPECT_EQ(Entries(orig_), std::vector<std::string>{"x.dat"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentCheck,
    ::testing::Values(
        Copies{"TrueCopy", {{"a", "contents"}}, true, {}},
        Copies{"FirstByteChanged", {{"a", "Contents"}}, false, KeepReason::ContentsDiffer},
        Copies{"LastByteChanged", {{"a", "contentS"}}, false, KeepReason::ContentsDiffer},
        Copies{"EveryCopyDiffers",
               {{"a", "contentA"}, {"b", "contentB"}},
               false,
               KeepReason::ContentsDiffer},
        Copies{"TheSecondCopyIsTrue", {{"a", "contentA"}, {"b", "contents"}}, true, {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DeleteModes, WithoutTheCheckASameSizeFileGoesAsBefore) {
    WriteFile(orig_ + "/x.dat", "contents");
    WriteFile(copies_ + "/x.dat", "CONTENTS");
    Compared k = Compare(orig_, {copies_});
    ActionReport report;
    DeleteFiles(*k.oSame, report, &k.evidence);
    EXPECT_EQ(report.filesDone, 1u);
}

// Root reads any file: the check runs in a child that is not root, and owns the original.
TEST_F(DeleteModes, AFileThatCannotBeReadIsKeptWithTheSystemsReason) {
    if (!CanBecomeUnprivileged()) GTEST_SKIP() << "a child cannot give up root's rights here";
    WriteFile(orig_ + "/x.dat", "contents");
    WriteFile(copies_ + "/x.dat", "contents");
    ::chmod((orig_ + "/x.dat").c_str(), 0200);
    Compared k = Compare(orig_, {copies_});
    ASSERT_EQ(k.oSame->count(), 1u);
    if (::geteuid() == 0) {
        fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
        fs::permissions(copies_,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const std::string& s : {orig_, orig_ + "/x.dat"})
            ASSERT_EQ(::chown(s.c_str(), 65534, 65534), 0);
    }
    EXPECT_EXIT(
        {
            if (!BecomeUnprivileged()) std::exit(2);
            ActionReport report;
            DeleteFiles(*k.oSame, report, &k.evidence, {}, kContents);
            const bool bKept =
                report.filesDone == 0 && report.kept.size() == 1 &&
                report.kept[0].reason == KeepReason::Unreadable &&
                report.kept[0].detail.find("Permission denied") != std::string::npos &&
                report.kept[0].detail.find(orig_ + "/x.dat") != std::string::npos &&
                fs::exists(orig_ + "/x.dat");
            std::exit(bKept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DeleteModes, CancelWhileComparingKeepsTheFile) {
    const std::string sBig((3u << 20) + 1, 'x');
    WriteFile(orig_ + "/big.bin", sBig);
    WriteFile(copies_ + "/big.bin", sBig);
    Compared k = Compare(orig_, {copies_});
    ActionReport report;
    std::int64_t nBytesSeen = 0;
    try {
        DeleteFiles(
            *k.oSame, report, &k.evidence,
            [&](const ActionProgress& p) {
                EXPECT_EQ(p.bytesTotal, static_cast<std::int64_t>(sBig.size()));
                nBytesSeen = p.bytesDone;
                return p.bytesDone > 0 ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
            },
            kContents);
        FAIL() << "the Delete was not cancelled";
    } catch (const ActionCancelled& e) {
        EXPECT_EQ(e.operation(), FileOperation::Read);  // "Cancelled while comparing ..."
        EXPECT_EQ(e.path(), orig_ + "/big.bin");
        EXPECT_EQ(e.filesDone(), 0u);
    }
    EXPECT_GT(nBytesSeen, 0);
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{"big.bin"});
}

// What was compared must be what goes and what stays: either file written to after its bytes were
// read keeps the original.
TEST_F(DeleteModes, AFileWrittenToWhileComparedKeepsTheOriginal) {
    const std::string sBig((3u << 20) + 1, 'x');
    const std::string sOrig = orig_ + "/big.bin", sCopy = copies_ + "/big.bin";
    for (const auto& [sWritten, eReason] :
         {std::pair{sOrig, KeepReason::Changed}, std::pair{sCopy, KeepReason::CopyGone}}) {
        SCOPED_TRACE(sWritten);
        WriteFile(sOrig, sBig);
        WriteFile(sCopy, sBig);
        Compared k = Compare(orig_, {copies_});
        ActionReport report;
        bool bWritten = false;
        DeleteFiles(
            *k.oSame, report, &k.evidence,
            [&](const ActionProgress& p) {
                if (p.bytesDone > 0 && !bWritten) {
                    // A byte already compared: the comparison itself still finds them equal.
                    const int fd = ::open(sWritten.c_str(), O_WRONLY);
                    bWritten = fd >= 0 && ::pwrite(fd, "y", 1, 0) == 1;
                    if (fd >= 0) ::close(fd);
                }
                return ProgressAnswer::Continue;
            },
            kContents);
        ASSERT_TRUE(bWritten);
        EXPECT_EQ(report.filesDone, 0u);
        EXPECT_EQ(Kept(report), (std::map<std::string, KeepReason>{{sOrig, eReason}}));
        EXPECT_EQ(Entries(orig_), std::vector<std::string>{"big.bin"});
    }
}

TEST_F(DeleteModes, ToTheTrashEveryFileGoesWhereItCanBeRestoredFrom) {
    WriteFile(orig_ + "/new.txt", "new");
    WriteFile(orig_ + "/same.txt", "same");
    WriteFile(copies_ + "/same.txt", "same");
    Compared k = Compare(orig_, {copies_});
    ASSERT_EQ(k.oNew->count(), 1u);
    ASSERT_EQ(k.oSame->count(), 1u);

    ActionReport report;
    DeleteFiles(*k.oNew, report, nullptr, {}, kTrash);
    DeleteFiles(*k.oSame, report, &k.evidence, {},
                {DeleteMode::Removal::Trash, DeleteMode::SameCheck::Contents});

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_TRUE(Entries(orig_).empty());  // nothing left aside either
    EXPECT_EQ(ReadFile(trash_ + "/files/new.txt"), "new");
    EXPECT_EQ(ReadFile(trash_ + "/files/same.txt"), "same");
    // The Same file went to the trash from where it was set aside; it is restored to its own name.
    const std::string sInfo = ReadFile(trash_ + "/info/same.txt.trashinfo");
    EXPECT_NE(sInfo.find("Path=" + orig_ + "/same.txt\n"), std::string::npos) << sInfo;
    EXPECT_EQ(ReadFile(copies_ + "/same.txt"), "same");
}

// A trash that cannot hold a file (the Recycle Bin refuses one too large for it) keeps that file,
// and the Delete goes on: the next file is tried rather than the whole action ended.
TEST_F(DeleteModes, AFileTheTrashCannotHoldIsKeptAndTheNextIsTried) {
    WriteFile(orig_ + "/a.txt", "a");
    WriteFile(orig_ + "/b.txt", "b");
    Compared k = Compare(orig_, {});
    ASSERT_EQ(k.oNew->count(), 2u);

    ActionReport report;
    {
        SysCallFaults faults;
        faults.FailAfter<&sys::Calls::renameat2>(0, EFBIG);
        DeleteFiles(*k.oNew, report, nullptr, {}, kTrash);
    }

    EXPECT_EQ(report.filesDone, 0u);
    EXPECT_EQ(Kept(report),
              (std::map<std::string, KeepReason>{{orig_ + "/a.txt", KeepReason::NoTrash},
                                                 {orig_ + "/b.txt", KeepReason::NoTrash}}));
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(DeleteModes, WithoutATrashForTheVolumeEveryFileIsKept) {
    WriteFile(orig_ + "/new.txt", "new");
    WriteFile(orig_ + "/same.txt", "same");
    WriteFile(copies_ + "/same.txt", "same");
    fs::create_directories(root_ + "/data");
    WriteFile(trash_, "not a directory");
    Compared k = Compare(orig_, {copies_});

    ActionReport report;
    DeleteFiles(*k.oNew, report, nullptr, {}, kTrash);
    DeleteFiles(*k.oSame, report, &k.evidence, {}, kTrash);

    EXPECT_EQ(report.filesDone, 0u);
    EXPECT_EQ(Kept(report),
              (std::map<std::string, KeepReason>{{orig_ + "/new.txt", KeepReason::NoTrash},
                                                 {orig_ + "/same.txt", KeepReason::NoTrash}}));
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"new.txt", "same.txt"}));
}

// A bind mount shows the home trash's device under another mount: the rename there fails, and the
// files stay, reported, while the Delete goes on.
TEST_F(DeleteModes, ATrashAcrossAMountKeepsEveryFile) {
    const std::string sReal = Dir("real");
    const std::string sBound = Dir("bound");
    if (::mount(sReal.c_str(), sBound.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount needs root here";
    WriteFile(sBound + "/a.txt", "a");
    WriteFile(sBound + "/b.txt", "b");
    const FileSetPtr oFiles = ScanDirectory(sBound);
    ActionReport report;
    EXPECT_NO_THROW(DeleteFiles(*oFiles, report, nullptr, {}, kTrash));
    ::umount2(sBound.c_str(), MNT_DETACH);
    EXPECT_EQ(report.filesDone, 0u);
    EXPECT_EQ(Kept(report),
              (std::map<std::string, KeepReason>{{sBound + "/a.txt", KeepReason::NoTrash},
                                                 {sBound + "/b.txt", KeepReason::NoTrash}}));
    EXPECT_EQ(Entries(sReal), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
