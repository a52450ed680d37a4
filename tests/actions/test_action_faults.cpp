// SPDX-License-Identifier: GPL-3.0-or-later
// The file actions meeting system-call failures that a real disk seldom shows (an I/O error, a full
// disk, a failing flush or rename), made on purpose: each ends the action at that file, reports the
// file, the operation and the reason, and loses nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "actions/list_file.h"
#include "actions/process_owner.h"
#include "actions/safe_copy.h"
#include "actions/set_aside.h"
#include "tests/actions/action_fixture.h"
#include "tests/sys_call_faults.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

const std::string kA = "aaaa";
const std::string kB = "bbbbbbbb";
const std::string kOldB = "the old b, which must survive";

// One system call that fails with one errno.
struct Fault {
    const char* name;
    int error;
    // The copy's kernel path refused (EXDEV), so that the bytes go through read and write.
    bool plainLoop;
    // The call is made only where new files can be unnamed until they are placed.
    bool needsUnnamed;
    std::function<void(SysCallFaults&, long nGood)> failAfter;
    std::function<long(const SysCallFaults&)> made;
};

template <auto Member>
Fault On(const char* sName, int nErrno, bool bPlainLoop = false) {
    return {
        sName,
        nErrno,
        bPlainLoop,
        std::is_same_v<decltype(Member), decltype(&sys::Calls::linkat)>,
        [nErrno](SysCallFaults& faults, long nGood) { faults.FailAfter<Member>(nGood, nErrno); },
        [](const SysCallFaults& faults) { return faults.Made<Member>(); }};
}

void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

std::string NameOf(const ::testing::TestParamInfo<Fault>& param) {
    return param.param.name;
}

void ForcePlainLoop(SysCallFaults& faults, const Fault& fault) {
    if (fault.plainLoop) faults.FailAfter<&sys::Calls::copy_file_range>(0, EXDEV);
}

// How many calls of the faulty entry a Copy of one file of kA's size to a new name takes here: the
// next call is then the second file's. Counted rather than assumed, since it depends on what the
// file system offers (the kernel's copy).
long CallsForOneCopy(const Fault& fault) {
    TempDir scratch;
    const std::string sSource = scratch / "src";
    const std::string sTarget = scratch / "dst";
    fs::create_directory(sSource);
    fs::create_directory(sTarget);
    WriteFile(sSource + "/a", kA);
    SysCallFaults faults;
    ForcePlainLoop(faults, fault);
    fault.failAfter(faults, LONG_MAX);
    ActionReport report;
    CopyFilesTo(*SetOf(sSource, {"a"}), sTarget, report);
    return fault.made(faults);
}

// Whether this file system gives copies unnamed temporary files (linked into place).
bool UnnamedTemporaries() {
    static const bool bUnnamed = [] {
        TempDir scratch;
        WriteFile(scratch / "a", kA);
        SysCallFaults faults;
        faults.FailAfter<&sys::Calls::linkat>(LONG_MAX, EIO);
        CopyOneFile(scratch / "a", scratch / "copy");
        return faults.Made<&sys::Calls::linkat>() > 0;
    }();
    return bUnnamed;
}

void ExpectReason(const FileActionError& e, int nErrno) {
    EXPECT_EQ(e.code(), std::error_code(nErrno, std::system_category())) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::system_category().message(nErrno)), std::string::npos)
        << e.what();
}

class ActionFaults : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        target_ = Dir("target");
        WriteFile(orig_ + "/a", kA);
        WriteFile(orig_ + "/b", kB);
    }
    void ExpectOriginalsIntact() {
        EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(ReadFile(orig_ + "/a"), kA);
        EXPECT_EQ(ReadFile(orig_ + "/b"), kB);
    }

    std::string orig_;
    std::string target_;
};

// Copy of a, then b onto an older b: the failure comes with b.
class CopyFaults : public ActionFaults, public ::testing::WithParamInterface<Fault> {};

TEST_P(CopyFaults, EndAtTheFileWithTheReasonAndLeaveTheOldTargetAndNoTemporary) {
    const Fault& fault = GetParam();
    if (fault.needsUnnamed && !UnnamedTemporaries()) GTEST_SKIP() << "no unnamed temporaries";
    const long nForA = CallsForOneCopy(fault);
    WriteFile(target_ + "/b", kOldB);
    ActionReport report;
    {
        SysCallFaults faults;
        ForcePlainLoop(faults, fault);
        fault.failAfter(faults, nForA);
        try {
            CopyFilesTo(*SetOf(orig_, {"a", "b"}), target_, report);
            ADD_FAILURE() << "the copy reported success";
        } catch (const ActionCancelled&) {
            ADD_FAILURE() << "a failure reported as a cancel";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Copy);
            EXPECT_EQ(e.path(), orig_ + "/b");
            EXPECT_EQ(e.target(), target_ + "/b");
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(1));
            ExpectReason(e, fault.error);
        }
    }
    EXPECT_EQ(report.filesDone, 1u);
    ExpectOriginalsIntact();
    // Entries() shows hidden names too: no ".pairsift-" temporary is left.
    EXPECT_EQ(Entries(target_), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadFile(target_ + "/a"), kA);
    EXPECT_EQ(ReadFile(target_ + "/b"), kOldB);
}

INSTANTIATE_TEST_SUITE_P(Calls, CopyFaults,
                         ::testing::Values(On<&sys::Calls::copy_file_range>("KernelCopyEIO", EIO),
                                           On<&sys::Calls::copy_file_range>("KernelCopyENOSPC",
                                                                            ENOSPC),
                                           On<&sys::Calls::read>("ReadAfterKernelCopyEIO", EIO),
                                           On<&sys::Calls::read>("ReadEIO", EIO, true),
                                           On<&sys::Calls::write>("WriteEIO", EIO, true),
                                           On<&sys::Calls::write>("WriteENOSPC", ENOSPC, true),
                                           On<&sys::Calls::renameat2>("PlaceEIO", EIO),
                                           On<&sys::Calls::renameat>("ReplaceEIO", EIO)),
                         NameOf);

// A flush of the class that fails, before the copies are named (the data) or after (the names), in
// a Copy or in a Move that must copy: none of the copies is known to be on disk, so none counts as
// done, no source is deleted and no temporary is left.
struct FlushFault {
    const char* name;
    bool bMove;
    long nGoodFlushes;
};

class FlushFaults : public ActionFaults, public ::testing::WithParamInterface<FlushFault> {};

TEST_P(FlushFaults, CountNoneOfTheClassAsDoneAndDeleteNothing) {
    const FlushFault& c = GetParam();
    WriteFile(target_ + "/b", kOldB);
    ActionReport report;
    {
        SysCallFaults faults;
        // The sources' renames refused as across file systems; the copies' own renames are real.
        if (c.bMove) faults.FailFirst<&sys::Calls::renameat2>(2, EXDEV);
        faults.FailAfter<&sys::Calls::syncfs>(c.nGoodFlushes, EIO);
        try {
            if (c.bMove)
                MoveFilesTo(*SetOf(orig_, {"a", "b"}), target_, report);
            else
                CopyFilesTo(*SetOf(orig_, {"a", "b"}), target_, report);
            ADD_FAILURE() << "an unflushed copy reported as success";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Copy);
            EXPECT_EQ(e.path(), orig_ + "/b");
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(0));
            ExpectReason(e, EIO);
        }
    }
    EXPECT_EQ(report.filesDone, 0u);
    ExpectOriginalsIntact();
    for (const std::string& sName : Entries(target_)) {
        EXPECT_EQ(sName.find(".pairsift-"), std::string::npos) << sName;
    }
    // Before the names: the target is as it was.
    if (c.nGoodFlushes == 0) {
        EXPECT_EQ(Entries(target_), std::vector<std::string>{"b"});
        EXPECT_EQ(ReadFile(target_ + "/b"), kOldB);
    }
}

INSTANTIATE_TEST_SUITE_P(Flushes, FlushFaults,
                         ::testing::Values(FlushFault{"CopyOfTheData", false, 0},
                                           FlushFault{"CopyOfTheNames", false, 1},
                                           FlushFault{"MoveOfTheData", true, 0},
                                           FlushFault{"MoveOfTheNames", true, 1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A Move that must copy (renames refused as across file systems) and fails while copying or
// flushing: no source of the class is deleted.
class MoveFaults : public ActionFaults, public ::testing::WithParamInterface<Fault> {};

TEST_P(MoveFaults, DeleteNothingWhenTheCopyPhaseFails) {
    const Fault& fault = GetParam();
    const long nForA = CallsForOneCopy(fault);
    ActionReport report;
    {
        SysCallFaults faults;
        // Both renames of the sources refused; the copies' own renames into place are real.
        faults.FailFirst<&sys::Calls::renameat2>(2, EXDEV);
        ForcePlainLoop(faults, fault);
        fault.failAfter(faults, nForA);
        try {
            MoveFilesTo(*SetOf(orig_, {"a", "b"}), target_, report);
            ADD_FAILURE() << "the move reported success";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Copy);
            EXPECT_EQ(e.path(), orig_ + "/b");
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(0));
            ExpectReason(e, fault.error);
        }
    }
    EXPECT_EQ(report.filesDone, 0u);
    ExpectOriginalsIntact();
    for (const std::string& sName : Entries(target_)) {
        EXPECT_EQ(sName.find(".pairsift-"), std::string::npos) << sName;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, MoveFaults,
                         ::testing::Values(On<&sys::Calls::write>("WriteENOSPC", ENOSPC, true),
                                           On<&sys::Calls::copy_file_range>("KernelCopyEIO", EIO)),
                         NameOf);

// Within one file system a Move renames; where the no-replace rename is not offered the plain one
// is used, and its failure on b leaves a moved and counted, b where it was.
TEST_F(ActionFaults, AFailedRenameOfAMoveEndsItWithWhatWasMovedCounted) {
    ActionReport report;
    {
        SysCallFaults faults;
        faults.FailAfter<&sys::Calls::renameat2>(0, EINVAL);
        faults.FailAfter<&sys::Calls::renameat>(1, EIO);
        try {
            MoveFilesTo(*SetOf(orig_, {"a", "b"}), target_, report);
            ADD_FAILURE() << "the move reported success";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Move);
            EXPECT_EQ(e.path(), orig_ + "/b");
            EXPECT_EQ(e.target(), target_ + "/b");
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(1));
            ExpectReason(e, EIO);
        }
    }
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ReadFile(orig_ + "/b"), kB);
    EXPECT_EQ(Entries(target_), (std::vector<std::string>{"a"}));
    EXPECT_EQ(ReadFile(target_ + "/a"), kA);
}

// Delete of a, then b: the failure comes with b, which stays under its own name.
struct DeleteFault {
    const char* name;
    bool bSameClass;  // proven against a copy elsewhere, through the aside area
    Fault fault;
    long nGood;  // calls that deleting a takes
};

void PrintTo(const DeleteFault& c, std::ostream* os) {
    *os << c.name;
}

class DeleteFaults : public ActionFaults, public ::testing::WithParamInterface<DeleteFault> {};

TEST_P(DeleteFaults, EndAtTheFileAndKeepItUnderItsOwnName) {
    const DeleteFault& c = GetParam();
    const std::string copies = Dir("copies");
    WriteFile(copies + "/a", kA);
    WriteFile(copies + "/b", kB);
    FileSetPtr oOrig = SetOf(orig_, {"a", "b"});
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(Classify(*oOrig, oSame, oDiff, *SetOf(copies, {"a", "b"}), &evidence));
    ASSERT_EQ(oSame.count(), 2u);

    ActionReport report;
    {
        SysCallFaults faults;
        c.fault.failAfter(faults, c.nGood);
        try {
            DeleteFiles(oSame, report, c.bSameClass ? &evidence : nullptr);
            ADD_FAILURE() << "the delete reported success";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Delete);
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(1));
            ExpectReason(e, c.fault.error);
            EXPECT_EQ(e.path(), orig_ + "/b");
        }
    }
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"b"}));  // nothing left aside either
    EXPECT_EQ(ReadFile(orig_ + "/b"), kB);
    EXPECT_EQ(ReadFile(copies + "/b"), kB);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DeleteFaults,
    // a is unlinked in its directory (one unlinkat); b cannot be.
    ::testing::Values(DeleteFault{"UnlinkEIO", false, On<&sys::Calls::unlinkat>("", EIO), 1},
                      DeleteFault{"UnlinkEROFS", false, On<&sys::Calls::unlinkat>("", EROFS), 1},
                      // a goes aside (one rename) and is removed there; b cannot go aside.
                      DeleteFault{"SetAsideRenameEIO", true, On<&sys::Calls::renameat2>("", EIO),
                                  1},
                      // b is aside and cannot be removed there: it is put back.
                      DeleteFault{"RemoveAsideEIO", true, On<&sys::Calls::unlinkat>("", EIO), 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Before the first Same file goes, the copy that proves it is flushed to disk: a copy just made
// without a flush (cp) could otherwise be lost with the original in a power cut. A failed flush
// deletes nothing.
TEST_F(ActionFaults, AFailedFlushOfTheCopiesDeletesNoSameFile) {
    const std::string copies = Dir("copies");
    WriteFile(copies + "/a", kA);
    WriteFile(copies + "/b", kB);
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(
        Classify(*SetOf(orig_, {"a", "b"}), oSame, oDiff, *SetOf(copies, {"a", "b"}), &evidence));
    ActionReport report;
    {
        SysCallFaults faults;
        faults.FailAfter<&sys::Calls::syncfs>(0, EIO);
        try {
            DeleteFiles(oSame, report, &evidence);
            ADD_FAILURE() << "deleted without the copies on disk";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Delete);
            EXPECT_EQ(e.path(), orig_ + "/a");
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(0));
            ExpectReason(e, EIO);
        }
    }
    EXPECT_EQ(report.filesDone, 0u);
    ExpectOriginalsIntact();
}

// One flush per file system that holds a proving copy, however many files it proves; none for
// files that need no copy.
TEST_F(ActionFaults, TheCopiesAreFlushedOncePerFileSystem) {
    const OtherFileSystemDir other(root_);
    if (other.path().empty()) GTEST_SKIP() << "no second file system here";
    const std::string copies = Dir("copies");
    WriteFile(orig_ + "/c", "cc");
    WriteFile(copies + "/a", kA);
    WriteFile(copies + "/b", kB);
    WriteFile(other.path() + "/c", "cc");
    FileSet oSame, oDiff;
    Evidence evidence;
    FileSetPtr oNew = SetOf(orig_, {"a", "b", "c"});
    ASSERT_TRUE(Classify(*oNew, oSame, oDiff, *SetOf(copies, {"a", "b"}), &evidence));
    ASSERT_TRUE(Classify(*oNew, oSame, oDiff, *SetOf(other.path(), {"c"}), &evidence));
    ASSERT_EQ(oSame.count(), 3u);
    WriteFile(orig_ + "/new", "n");

    ActionReport report;
    SysCallFaults faults;
    faults.FailAfter<&sys::Calls::syncfs>(LONG_MAX, EIO);
    DeleteFiles(*SetOf(orig_, {"new"}), report);
    EXPECT_EQ(faults.Made<&sys::Calls::syncfs>(), 0);
    DeleteFiles(oSame, report, &evidence);
    EXPECT_EQ(faults.Made<&sys::Calls::syncfs>(), 2);
    EXPECT_EQ(report.filesDone, 4u);
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
}

// A volume without room to set a Same file aside (no free inode for the aside area, a full
// directory, a quota): that file cannot be proved and stays, reported under its own name with the
// reason, and the next is tried.
class DeleteNoRoom : public ActionFaults, public ::testing::WithParamInterface<DeleteFault> {};

TEST_P(DeleteNoRoom, KeepsEachFileThatCannotGoAsideAndGoesOn) {
    const DeleteFault& c = GetParam();
    const std::string copies = Dir("copies");
    WriteFile(orig_ + "/c", kA);
    for (const char* sName : {"a", "b", "c"})
        WriteFile(copies + "/" + sName, ReadFile(orig_ + "/" + sName));
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(Classify(*SetOf(orig_, {"a", "b", "c"}), oSame, oDiff,
                         *SetOf(copies, {"a", "b", "c"}), &evidence));
    ASSERT_EQ(oSame.count(), 3u);

    ActionReport report;
    {
        SysCallFaults faults;
        c.fault.failAfter(faults, c.nGood);
        EXPECT_NO_THROW(DeleteFiles(oSame, report, &evidence));
    }
    std::vector<std::string> left = {"b", "c"};
    std::map<std::string, KeepReason> kept = {{orig_ + "/b", KeepReason::NoRoomAside},
                                              {orig_ + "/c", KeepReason::NoRoomAside}};
    if (c.nGood == 0) {
        left.insert(left.begin(), "a");
        kept[orig_ + "/a"] = KeepReason::NoRoomAside;
    }
    EXPECT_EQ(report.filesDone, 3 - left.size());
    std::map<std::string, KeepReason> keptNow;
    for (const KeptFile& k : report.kept) keptNow[k.path] = k.reason;
    EXPECT_EQ(keptNow, kept);
    EXPECT_EQ(Entries(orig_), left);  // nothing left aside, no area
    for (const std::string& sName : left)
        EXPECT_EQ(ReadFile(orig_ + "/" + sName), ReadFile(copies + "/" + sName));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DeleteNoRoom,
    ::testing::Values(
        DeleteFault{"AreaNoInodeENOSPC", true, On<&sys::Calls::mkdirat>("", ENOSPC), 0},
        DeleteFault{"AreaQuotaEDQUOT", true, On<&sys::Calls::mkdirat>("", EDQUOT), 0},
        // a goes aside; the area's directory has no room for b's name then.
        DeleteFault{"SetAsideRenameENOSPC", true, On<&sys::Calls::renameat2>("", ENOSPC), 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The same on a real volume whose inodes are all in use.
TEST_F(ActionFaults, AVolumeWithoutAFreeInodeKeepsTheSameFilesItHolds) {
    const std::string top = Dir("small");
    TempMount mount(top, "nr_inodes=16,size=1m");
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string orig = top + "/orig", copies = Dir("copies");
    fs::create_directory(orig);
    for (const char* sName : {"a", "b"}) {
        WriteFile(orig + "/" + sName, sName);
        WriteFile(copies + "/" + sName, sName);
    }
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(
        Classify(*SetOf(orig, {"a", "b"}), oSame, oDiff, *SetOf(copies, {"a", "b"}), &evidence));
    fs::create_directory(top + "/fill");
    for (int n = 0;; ++n) {
        const int fd =
            ::open((top + "/fill/" + std::to_string(n)).c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
        ::close(fd);
    }

    ActionReport report;
    EXPECT_NO_THROW(DeleteFiles(oSame, report, &evidence));
    EXPECT_EQ(report.filesDone, 0u);
    ASSERT_EQ(report.kept.size(), 2u);
    EXPECT_EQ(report.kept[0].path, orig + "/a");
    EXPECT_EQ(report.kept[0].reason, KeepReason::NoRoomAside);
    EXPECT_EQ(report.kept[1].path, orig + "/b");
    EXPECT_EQ(Entries(orig), (std::vector<std::string>{"a", "b"}));
}

// A file that can be neither removed while aside nor put back stays aside, is reported where it
// is, and the next Delete in that directory puts it back.
TEST_F(ActionFaults, AFileStuckAsideIsReportedThereAndRecoveredLater) {
    const std::string copies = Dir("copies");
    WriteFile(copies + "/a", kA);
    WriteFile(copies + "/b", kB);
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(
        Classify(*SetOf(orig_, {"a", "b"}), oSame, oDiff, *SetOf(copies, {"a", "b"}), &evidence));
    const std::string aside = orig_ + "/.pairsift-aside/" + std::to_string(::getpid()) + "-" +
                              std::to_string(ThisProcess().start) + "/b";
    ActionReport report;
    {
        SysCallFaults faults;
        faults.FailAfter<&sys::Calls::unlinkat>(1, EIO);   // a is removed, b is not
        faults.FailAfter<&sys::Calls::renameat2>(2, EIO);  // a and b go aside, b cannot return
        try {
            DeleteFiles(oSame, report, &evidence);
            ADD_FAILURE() << "the delete reported success";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Delete);
            EXPECT_EQ(e.path(), aside);
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(1));
            ExpectReason(e, EIO);
        }
    }
    EXPECT_EQ(ReadFile(aside), kB);

    ActionReport later;
    RecoverSetAside(orig_, later);
    EXPECT_EQ(later.kept.size(), 1u);
    EXPECT_EQ(later.kept.at(0).path, orig_ + "/b");
    EXPECT_EQ(later.kept.at(0).reason, KeepReason::PutBack);
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ReadFile(orig_ + "/b"), kB);
}

// A file whose removal aside fails while another file has taken its own name: it stays aside,
// and both the error and the report name it there, so the user can find it.
TEST_F(ActionFaults, AFileWhoseNameIsTakenWhenItMustGoBackIsReportedAside) {
    const std::string copies = Dir("copies");
    WriteFile(copies + "/a", kA);
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(Classify(*SetOf(orig_, {"a"}), oSame, oDiff, *SetOf(copies, {"a"}), &evidence));
    const std::string aside = orig_ + "/.pairsift-aside/" + std::to_string(::getpid()) + "-" +
                              std::to_string(ThisProcess().start) + "/a";
    // The removal aside: another program writes a new a just then, and the removal fails.
    static std::string sTaker;
    sTaker = orig_ + "/a";
    ActionReport report;
    {
        SysCallFaults faults;
        sys::calls().unlinkat = [](int, const char*, int) {
            WriteFile(sTaker, "a new a");
            errno = EIO;
            return -1;
        };
        try {
            DeleteFiles(oSame, report, &evidence);
            ADD_FAILURE() << "the delete reported success";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.path(), aside);
            ExpectReason(e, EIO);
        }
    }
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, aside);
    EXPECT_EQ(report.kept[0].reason, KeepReason::LeftAside);
    EXPECT_EQ(ReadFile(aside), kA);
    EXPECT_EQ(ReadFile(orig_ + "/a"), "a new a");
}

// The list writer replacing an older list: false with the reason, the old list whole, no temporary.
class ListFaults : public TempDirTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(ListFaults, FailWithTheReasonAndKeepTheOldList) {
    const Fault& fault = GetParam();
    if (fault.needsUnnamed && !UnnamedTemporaries()) GTEST_SKIP() << "no unnamed temporaries";
    const std::string list = root_ + "/list.txt";
    WriteFile(list, "the old list\r\n");
    std::error_code ec;
    {
        SysCallFaults faults;
        fault.failAfter(faults, 0);
        EXPECT_FALSE(SaveStringToFile(list, "a new and longer list\r\n", ec));
    }
    EXPECT_EQ(ec, std::error_code(fault.error, std::system_category())) << ec.message();
    EXPECT_EQ(ReadFile(list), "the old list\r\n");
    EXPECT_EQ(Entries(root_), (std::vector<std::string>{"list.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Calls, ListFaults,
                         ::testing::Values(On<&sys::Calls::write>("WriteEIO", EIO),
                                           On<&sys::Calls::write>("WriteENOSPC", ENOSPC),
                                           On<&sys::Calls::fsync>("FsyncEIO", EIO),
                                           On<&sys::Calls::linkat>("LinkEIO", EIO),
                                           On<&sys::Calls::renameat>("RenameIntoPlaceEIO", EIO)),
                         NameOf);

}  // namespace
