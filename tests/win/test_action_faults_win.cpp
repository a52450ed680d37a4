// SPDX-License-Identifier: GPL-3.0-or-later
// The file actions on Windows meeting Win32 failures that a real disk seldom shows (a read error, a
// full disk, a refused flush, rename or delete), made on purpose through the system-call table:
// each ends the action at that file, reports the file, the operation and the system's reason, and
// loses nothing. The same tables as the POSIX ones, with the Win32 calls.
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "actions/list_file.h"
#include "core/classify.h"
#include "tests/sys_call_faults.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

const std::string kA = "aaaa";
const std::string kB = "bbbbbbbb";
const std::string kOldB = "the old b, which must survive";
constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, not in every SDK

// One Win32 call that fails with one error.
struct Fault {
    const char* name;
    DWORD error;
    std::function<void(SysCallFaults&, long nGood)> failAfter;
    std::function<long(const SysCallFaults&)> made;
};

template <auto Member>
Fault On(const char* sName, DWORD nError) {
    return {sName, nError,
            [nError](SysCallFaults& faults, long nGood) {
                faults.FailAfter<Member>(nGood, static_cast<int>(nError));
            },
            [](const SysCallFaults& faults) { return faults.Made<Member>(); }};
}

void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

std::string NameOf(const ::testing::TestParamInfo<Fault>& param) {
    return param.param.name;
}

void ExpectReason(const FileActionError& e, DWORD nError) {
    EXPECT_EQ(e.code(), win::Win32Error(nError)) << e.what();
    EXPECT_NE(std::string(e.what()).find(win::Win32Error(nError).message()), std::string::npos)
        << e.what();
}

class ActionFaultsWin : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        target_ = Dir("target");
        WriteFile(orig_ + "\\a", kA);
        WriteFile(orig_ + "\\b", kB);
    }
    void ExpectOriginalsIntact() {
        EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(ReadFile(orig_ + "\\a"), kA);
        EXPECT_EQ(ReadFile(orig_ + "\\b"), kB);
    }
    // How many calls of the faulty entry a Copy of a alone to a new name takes: the next call is
    // then b's.
    long CallsForOneCopy(const Fault& fault) {
        const std::string sSource = Dir("count-src"), sTarget = Dir("count-dst");
        WriteFile(sSource + "\\a", kA);
        SysCallFaults faults;
        fault.failAfter(faults, LONG_MAX);
        ActionReport report;
        CopyFilesTo(*SetOf(sSource, {"a"}), sTarget, report);
        return fault.made(faults);
    }
    // The Same class of orig against copies of both files.
    void Classified(FileSet& oSame, Evidence& evidence) {
        const std::string copies = Dir("copies");
        WriteFile(copies + "\\a", kA);
        WriteFile(copies + "\\b", kB);
        FileSet oDiff;
        ASSERT_TRUE(Classify(*SetOf(orig_, {"a", "b"}), oSame, oDiff, *SetOf(copies, {"a", "b"}),
                             &evidence));
        ASSERT_EQ(oSame.count(), 2u);
    }

    std::string orig_;
    std::string target_;
};

// Copy of a, then b onto an older b: the failure comes with b.
class CopyFaultsWin : public ActionFaultsWin, public ::testing::WithParamInterface<Fault> {};

TEST_P(CopyFaultsWin, EndAtTheFileWithTheReasonAndLeaveTheOldTargetAndNoTemporary) {
    const Fault& fault = GetParam();
    const long nForA = CallsForOneCopy(fault);
    WriteFile(target_ + "\\b", kOldB);
    ActionReport report;
    {
        SysCallFaults faults;
        fault.failAfter(faults, nForA);
        try {
            CopyFilesTo(*SetOf(orig_, {"a", "b"}), target_, report);
            ADD_FAILURE() << "the copy reported success";
        } catch (const ActionCancelled&) {
            ADD_FAILURE() << "a failure reported as a cancel";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Copy);
            EXPECT_EQ(e.path(), orig_ + "\\b");
            EXPECT_EQ(e.target(), target_ + "\\b");
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(1));
            ExpectReason(e, fault.error);
        }
    }
    EXPECT_EQ(report.filesDone, 1u);
    ExpectOriginalsIntact();
    // Entries() shows hidden names too: no ".pairsift-" temporary is left.
    EXPECT_EQ(Entries(target_), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadFile(target_ + "\\a"), kA);
    EXPECT_EQ(ReadFile(target_ + "\\b"), kOldB);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CopyFaultsWin,
    ::testing::Values(On<&sys::Calls::CreateFileW>("OpenSharingViolation", ERROR_SHARING_VIOLATION),
                      On<&sys::Calls::ReadFile>("ReadCrcError", ERROR_CRC),
                      On<&sys::Calls::WriteFile>("WriteDiskFull", ERROR_DISK_FULL),
                      On<&sys::Calls::SetFileInformationByHandle>("TimesAccessDenied",
                                                                  ERROR_ACCESS_DENIED),
                      On<&sys::Calls::FlushFileBuffers>("FlushIoDevice", ERROR_IO_DEVICE),
                      On<&sys::Calls::MoveFileExW>("PlaceAccessDenied", ERROR_ACCESS_DENIED)),
    NameOf);

// A Move that must copy (the first renames refused as across volumes) and fails while copying: no
// source of the class is deleted.
class MoveFaultsWin : public ActionFaultsWin, public ::testing::WithParamInterface<Fault> {};

TEST_P(MoveFaultsWin, DeleteNothingWhenTheCopyPhaseFails) {
    const Fault& fault = GetParam();
    const long nForA = CallsForOneCopy(fault);
    ActionReport report;
    {
        SysCallFaults faults;
        faults.FailFirst<&sys::Calls::MoveFileExW>(2, ERROR_NOT_SAME_DEVICE);
        fault.failAfter(faults, nForA);
        try {
            MoveFilesTo(*SetOf(orig_, {"a", "b"}), target_, report);
            ADD_FAILURE() << "the move reported success";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Copy);
            EXPECT_EQ(e.path(), orig_ + "\\b");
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

INSTANTIATE_TEST_SUITE_P(
    Calls, MoveFaultsWin,
    ::testing::Values(On<&sys::Calls::WriteFile>("WriteDiskFull", ERROR_DISK_FULL),
                      On<&sys::Calls::FlushFileBuffers>("FlushIoDevice", ERROR_IO_DEVICE)),
    NameOf);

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

class DeleteFaultsWin : public ActionFaultsWin,
                        public ::testing::WithParamInterface<DeleteFault> {};

TEST_P(DeleteFaultsWin, EndAtTheFileAndKeepItUnderItsOwnName) {
    const DeleteFault& c = GetParam();
    FileSet oSame;
    Evidence evidence;
    Classified(oSame, evidence);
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
            EXPECT_EQ(e.path(), orig_ + "\\b");
        }
    }
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"b"}));  // nothing left aside either
    EXPECT_EQ(ReadFile(orig_ + "\\b"), kB);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DeleteFaultsWin,
    ::testing::Values(DeleteFault{"DeleteAccessDenied", false,
                                  On<&sys::Calls::DeleteFileW>("", ERROR_ACCESS_DENIED), 1},
                      // a goes aside (one rename) and is removed there; b cannot go aside.
                      DeleteFault{"SetAsideRenameAccessDenied", true,
                                  On<&sys::Calls::MoveFileExW>("", ERROR_ACCESS_DENIED), 1},
                      // b is aside and cannot be removed there: it is put back.
                      DeleteFault{"RemoveAsideSharingViolation", true,
                                  On<&sys::Calls::DeleteFileW>("", ERROR_SHARING_VIOLATION), 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Before the first Same file goes, the copy that proves it is flushed to disk; a failed flush
// deletes no Same file.
TEST_F(ActionFaultsWin, AFailedFlushOfTheCopiesDeletesNoSameFile) {
    FileSet oSame;
    Evidence evidence;
    Classified(oSame, evidence);
    ActionReport report;
    {
        SysCallFaults faults;
        faults.FailAfter<&sys::Calls::FlushFileBuffers>(0, ERROR_IO_DEVICE);
        try {
            DeleteFiles(oSame, report, &evidence);
            ADD_FAILURE() << "deleted without the copies on disk";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Delete);
            EXPECT_EQ(e.path(), orig_ + "\\a");
            EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(0));
            ExpectReason(e, ERROR_IO_DEVICE);
        }
    }
    EXPECT_EQ(report.filesDone, 0u);
    ExpectOriginalsIntact();
}

// A volume without room to set a Same file aside (a full disk, a quota): that file stays, reported
// under its own name, and the next is tried.
class DeleteNoRoomWin : public ActionFaultsWin,
                        public ::testing::WithParamInterface<DeleteFault> {};

TEST_P(DeleteNoRoomWin, KeepsEachFileThatCannotGoAsideAndGoesOn) {
    const DeleteFault& c = GetParam();
    FileSet oSame;
    Evidence evidence;
    Classified(oSame, evidence);
    ActionReport report;
    {
        SysCallFaults faults;
        c.fault.failAfter(faults, c.nGood);
        EXPECT_NO_THROW(DeleteFiles(oSame, report, &evidence));
    }
    std::vector<std::string> left = {"b"};
    std::map<std::string, KeepReason> kept = {{orig_ + "\\b", KeepReason::NoRoomAside}};
    if (c.nGood == 0) {
        left.insert(left.begin(), "a");
        kept[orig_ + "\\a"] = KeepReason::NoRoomAside;
    }
    EXPECT_EQ(report.filesDone, 2 - left.size());
    std::map<std::string, KeepReason> keptNow;
    for (const KeptFile& k : report.kept) keptNow[k.path] = k.reason;
    EXPECT_EQ(keptNow, kept);
    EXPECT_EQ(Entries(orig_), left);  // nothing left aside, no area
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DeleteNoRoomWin,
    ::testing::Values(DeleteFault{"AreaDiskFull", true,
                                  On<&sys::Calls::CreateDirectoryW>("", ERROR_DISK_FULL), 0},
                      DeleteFault{"AreaQuota", true,
                                  On<&sys::Calls::CreateDirectoryW>("", kDiskQuotaExceeded), 0},
                      // a goes aside; the volume has no room for b's new name then.
                      DeleteFault{"SetAsideRenameDiskFull", true,
                                  On<&sys::Calls::MoveFileExW>("", ERROR_HANDLE_DISK_FULL), 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A list file whose writing fails at any step: the older list stays whole and no temporary is
// left beside it.
class ListFileFaultsWin : public ActionFaultsWin, public ::testing::WithParamInterface<Fault> {};

TEST_P(ListFileFaultsWin, KeepTheOlderListAndNoTemporary) {
    const Fault& fault = GetParam();
    const std::string sList = target_ + "\\list.txt";
    WriteFile(sList, kOldB);
    std::error_code ec;
    {
        SysCallFaults faults;
        fault.failAfter(faults, 0);
        EXPECT_FALSE(SaveStringToFile(sList, "new list\r\n", ec));
    }
    EXPECT_EQ(ec, win::Win32Error(fault.error)) << ec.message();
    EXPECT_EQ(Entries(target_), std::vector<std::string>{"list.txt"});
    EXPECT_EQ(ReadFile(sList), kOldB);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ListFileFaultsWin,
    ::testing::Values(On<&sys::Calls::CreateFileW>("CreateAccessDenied", ERROR_ACCESS_DENIED),
                      On<&sys::Calls::WriteFile>("WriteDiskFull", ERROR_DISK_FULL),
                      On<&sys::Calls::SetFileInformationByHandle>("AttributesAccessDenied",
                                                                  ERROR_ACCESS_DENIED),
                      On<&sys::Calls::FlushFileBuffers>("FlushIoDevice", ERROR_IO_DEVICE),
                      On<&sys::Calls::MoveFileExW>("ReplaceAccessDenied", ERROR_ACCESS_DENIED)),
    NameOf);

}  // namespace
