// SPDX-License-Identifier: GPL-3.0-or-later
// Delete to the trash, and Delete of Same files only when their bytes equal a copy's, on real
// files. The trash is one under the test's own directory, never the user's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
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

// A writer may put a file's modification time back after rewriting it (futimens); its change time
// it cannot. Rewritten so after its first MiB was compared, either file keeps the original: when
// the copy was rewritten, the original's bytes exist nowhere else.
TEST_F(DeleteModes, AFileRewrittenWithItsOldModificationTimeKeepsTheOriginal) {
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
                if (p.bytesDone == 0 || bWritten) return ProgressAnswer::Continue;
                struct stat before {};
                EXPECT_EQ(::stat(sWritten.c_str(), &before), 0);
                // A coarse clock could give the rewrite the change time the file has: wait
                // until the clock has passed it, so the rewrite shows.
                for (timespec now{};; ::usleep(1000)) {
                    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
                    if (now.tv_sec > before.st_ctim.tv_sec ||
                        (now.tv_sec == before.st_ctim.tv_sec &&
                         now.tv_nsec > before.st_ctim.tv_nsec))
                        break;
                }
                const int fd = ::open(sWritten.c_str(), O_WRONLY);
                const std::string sOther(1u << 20, 'y');  // the block already compared
                bWritten = fd >= 0 && ::pwrite(fd, sOther.data(), sOther.size(), 0) ==
                                          static_cast<ssize_t>(sOther.size());
                const timespec times[2] = {before.st_atim, before.st_mtim};
                bWritten = bWritten && ::futimens(fd, times) == 0;
                if (fd >= 0) ::close(fd);
                return ProgressAnswer::Continue;
            },
            kContents);
        ASSERT_TRUE(bWritten);
        struct stat after {};
        ASSERT_EQ(::stat(sWritten.c_str(), &after), 0);
        ASSERT_EQ(after.st_size, static_cast<off_t>(sBig.size()));
        EXPECT_EQ(report.filesDone, 0u);
        EXPECT_EQ(Kept(report), (std::map<std::string, KeepReason>{{sOrig, eReason}}));
        EXPECT_EQ(Entries(orig_), std::vector<std::string>{"big.bin"});
        EXPECT_EQ(ReadFile(sOrig).substr(0, 1), sWritten == sOrig ? "y" : "x");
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

// A trash that cannot take a Same file, which is set aside before it goes there: the file is back
// under its own name, and the message names it there, not where it was set aside.
struct TrashRefusal {
    const char* name;
    // Makes the original's directory (with t0.txt) and the trash that refuses it; returns the
    // directory, "" to skip.
    std::function<std::string(DeleteModes& t)> prepare;
    int nErrno;
    bool bFailWrite = false;  // the refusal is made by the system-call table, at the Delete
};
void PrintTo(const TrashRefusal& c, std::ostream* os) {
    *os << c.name;
}

class TrashRefuses : public DeleteModes, public ::testing::WithParamInterface<TrashRefusal> {
  public:
    std::string Root() const { return root_; }
    std::string Trash() const { return trash_; }
    std::string Orig() const { return orig_; }
};

TEST_P(TrashRefuses, AndTheMessageNamesTheFileWhereItIs) {
    const TrashRefusal& c = GetParam();
    WriteFile(copies_ + "/t0.txt", "same");
    const std::string sOrig = c.prepare(*this);
    if (sOrig.empty()) GTEST_SKIP() << "cannot make this refusal here (mounts need root)";
    Compared k = Compare(sOrig, {copies_});
    ASSERT_EQ(k.oSame->count(), 1u);
    SysCallFaults faults;
    if (c.bFailWrite) faults.FailAfter<&sys::Calls::write>(0, c.nErrno);

    ActionReport report;
    try {
        DeleteFiles(*k.oSame, report, &k.evidence, {}, kTrash);
        ADD_FAILURE() << "the trash took the file";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Trash);
        EXPECT_EQ(e.path(), sOrig + "/t0.txt");
        EXPECT_EQ(e.code(), std::error_code(c.nErrno, std::system_category())) << e.what();
        const std::string sWhat = e.what();
        EXPECT_EQ(sWhat.find(".pairsift-aside"), std::string::npos) << sWhat;
        EXPECT_NE(sWhat.find("\"" + sOrig + "/t0.txt\""), std::string::npos) << sWhat;
    }
    EXPECT_EQ(report.filesDone, 0u);
    EXPECT_EQ(ReadFile(sOrig + "/t0.txt"), "same");
    EXPECT_EQ(Entries(sOrig), std::vector<std::string>{"t0.txt"});
    EXPECT_EQ(ReadFile(copies_ + "/t0.txt"), "same");
    ::umount2((Root() + "/small").c_str(), MNT_DETACH);
    ::umount2((Trash() + "/info").c_str(), MNT_DETACH);
}

// A small file system holding the original and its own trash (.Trash-UID at its top), with every
// inode but nFree in use: the aside area takes two.
std::string SmallVolume(TrashRefuses& t, unsigned long nFree) {
    const std::string sTop = t.Root() + "/small";
    fs::create_directories(sTop);
    if (::mount("tmpfs", sTop.c_str(), "tmpfs", 0, "nr_inodes=64,size=1m,mode=0755") != 0)
        return {};
    const std::string sOrig = sTop + "/orig";
    const std::string sTrash = sTop + "/.Trash-" + std::to_string(::geteuid());
    for (const std::string& s :
         {sOrig, sTrash, sTrash + "/info", sTrash + "/files", sTop + "/fill"})
        fs::create_directory(s);
    WriteFile(sOrig + "/t0.txt", "same");
    struct statvfs vfs {};
    for (int n = 0; ::statvfs(sTop.c_str(), &vfs) == 0 && vfs.f_ffree > nFree; ++n) {
        const int fd =
            ::open((sTop + "/fill/" + std::to_string(n)).c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0) return {};
        ::close(fd);
    }
    return vfs.f_ffree == nFree ? sOrig : std::string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrashRefuses,
    ::testing::Values(
        TrashRefusal{"RecordCannotBeWritten",
                     [](DeleteModes& d) {
                         auto& self = static_cast<TrashRefuses&>(d);
                         WriteFile(self.Orig() + "/t0.txt", "same");
                         return self.Orig();
                     },
                     ENOSPC, true},
        TrashRefusal{"InfoDirectoryReadOnly",
                     [](DeleteModes& d) {
                         auto& self = static_cast<TrashRefuses&>(d);
                         WriteFile(self.Orig() + "/t0.txt", "same");
                         const std::string sInfo = self.Trash() + "/info";
                         fs::create_directories(sInfo);
                         fs::create_directories(self.Trash() + "/files");
                         // Root writes into a directory without write permission: a read-only
                         // mount refuses even root.
                         if (::mount(sInfo.c_str(), sInfo.c_str(), nullptr, MS_BIND, nullptr) != 0)
                             return std::string();
                         if (::mount(nullptr, sInfo.c_str(), nullptr,
                                     MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                             return std::string();
                         return self.Orig();
                     },
                     EROFS},
        TrashRefusal{"NoFreeInode",
                     [](DeleteModes& d) { return SmallVolume(static_cast<TrashRefuses&>(d), 2); },
                     ENOSPC}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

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
