// SPDX-License-Identifier: GPL-3.0-or-later
// Copy, Move and Save List of a tree's files: each lands at its relative place under the target.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "actions/set_aside.h"
#include "core/classify.h"
#include "actions/list_file.h"
#include "core/scan_tree.h"
#include "tests/actions/action_fixture.h"
#include "tests/sys_call_faults.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Each test builds a small tree under orig_ with Write, takes it in with Scan, runs one action on
// the resulting set and then checks the disk on both sides. The set must be scanned after the last
// Write that it should contain, since the tests take its contents from that one walk.
class TreeActions : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        target_ = Dir("target");
    }
    // Makes the missing parent folders first, so a test can name a nested file in one call.
    // Parents that exist already are left as they are, which lets several files share a folder.
    void Write(const std::string& sRel, const std::string& sContent) {
        fs::create_directories(fs::path(orig_ + "/" + sRel).parent_path());
        WriteFile(orig_ + "/" + sRel, sContent);
    }
    FileSetPtr Scan() {
        FileSetPtr oFiles = ScanTree(orig_);
        EXPECT_TRUE(oFiles);
        return oFiles;
    }
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a folder with
    // st_mode 040750 gives 0750. If stat fails, the zeroed struct gives 0 beside the recorded
    // failure.
    static mode_t Bits(const std::string& sPath) {
        struct stat st {};
        EXPECT_EQ(::stat(sPath.c_str(), &st), 0) << sPath;
        return st.st_mode & 07777;
    }

    std::string orig_;
    std::string target_;
};

TEST_F(TreeActions, CopyRecreatesEachFoldersPlaceAndPermissionBits) {
    Write("Photos/2019/IMG_1.JPG", "one");
    Write("Photos/2020/IMG_2.JPG", "two");
    Write("top.txt", "top");
    ::chmod((orig_ + "/Photos").c_str(), 0750);
    ::chmod((orig_ + "/Photos/2019").c_str(), 0700);
    // The mask is fixed so that the result does not depend on the environment of the test run. It
    // belongs to the whole process, so the old one is put back right after the copy.
    const mode_t oldMask = ::umask(022);
    const FileSetPtr oFiles = Scan();
    ActionReport report;
    CopyFilesTo(*oFiles, target_, report);
    ::umask(oldMask);
    EXPECT_EQ(report.filesDone, 3u);
    EXPECT_EQ(ReadFile(target_ + "/Photos/2019/IMG_1.JPG"), "one");
    EXPECT_EQ(ReadFile(target_ + "/Photos/2020/IMG_2.JPG"), "two");
    EXPECT_EQ(ReadFile(target_ + "/top.txt"), "top");
    // Under mask 022 a folder made with mode 0777 would come out as 0755, so 0750 here and 0700
    // below show that the bits were taken from the source folders.
    EXPECT_EQ(Bits(target_ + "/Photos"), 0750u);
    EXPECT_EQ(Bits(target_ + "/Photos/2019"), 0700u);
    // Nothing of the copies' own is left in the folders.
    EXPECT_EQ(Entries(target_ + "/Photos/2019"), (std::vector<std::string>{"IMG_1.JPG"}));
    EXPECT_EQ(ReadFile(orig_ + "/Photos/2019/IMG_1.JPG"), "one");
}

TEST_F(TreeActions, AFileWhereAFolderMustBeStopsTheCopyAndNamesIt) {
    Write("a.txt", "first");
    Write("Docs/b.txt", "second");
    // A plain file takes the name that the copy needs for a folder, so b.txt has no place to go.
    WriteFile(target_ + "/Docs", "a plain file of that name");
    const FileSetPtr oFiles = Scan();
    // The walk lists the root's files before its folders' files.
    ASSERT_EQ(oFiles->item(1)->FileName, "a.txt");
    ActionReport report;
    try {
        CopyFilesTo(*oFiles, target_, report);
        FAIL() << "the copy went on through a file";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.target(), target_ + "/Docs");
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
        // Only a.txt was finished before the stop. This count rests on the order asserted above;
        // with b.txt first it would be 0.
        EXPECT_EQ(e.filesDone(), 1u);
    }
    EXPECT_EQ(ReadFile(target_ + "/a.txt"), "first");  // what was copied before has its name
    EXPECT_EQ(ReadFile(target_ + "/Docs"), "a plain file of that name");
    EXPECT_EQ(ReadFile(orig_ + "/Docs/b.txt"), "second");
}

TEST_F(TreeActions, AFolderTheTargetCannotMakeStopsTheCopyAndNamesItWithTheReason) {
    Write("a.txt", "first");
    Write("Photos/2019/b.jpg", "second");
    const FileSetPtr oFiles = Scan();
    SysCallFaults faults;
    // The first mkdirat goes through and the second fails with ENOSPC. Since a.txt lies at the
    // root and needs no folder, it is copied before the fault is reached.
    faults.FailAfter<&sys::Calls::mkdirat>(1, ENOSPC);  // "Photos" is made, "Photos/2019" is not
    ActionReport report;
    try {
        CopyFilesTo(*oFiles, target_, report);
        FAIL() << "the copy went on without its folder";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.target(), target_ + "/Photos/2019");
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
        EXPECT_EQ(e.filesDone(), 1u);
    }
    EXPECT_EQ(ReadFile(target_ + "/a.txt"), "first");
    EXPECT_TRUE(fs::is_directory(target_ + "/Photos"));
    EXPECT_EQ(ReadFile(orig_ + "/Photos/2019/b.jpg"), "second");
}

TEST_F(TreeActions, MoveWithinOneFileSystemPutsEachFileInItsFolderAndLeavesTheFolders) {
    Write("Photos/2019/IMG_1.JPG", "one");
    Write("Photos/IMG_0.JPG", "zero");
    // With Photos present and 2019 absent, one move has to both use an existing folder and make a
    // new one, and must leave keep.txt alone.
    fs::create_directories(target_ + "/Photos");  // one folder is there already
    WriteFile(target_ + "/Photos/keep.txt", "the target's own");
    const FileSetPtr oFiles = Scan();
    ActionReport report;
    MoveFilesTo(*oFiles, target_, report);
    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(ReadFile(target_ + "/Photos/2019/IMG_1.JPG"), "one");
    EXPECT_EQ(ReadFile(target_ + "/Photos/IMG_0.JPG"), "zero");
    EXPECT_EQ(ReadFile(target_ + "/Photos/keep.txt"), "the target's own");
    EXPECT_FALSE(fs::exists(orig_ + "/Photos/2019/IMG_1.JPG"));
    EXPECT_TRUE(fs::is_directory(orig_ + "/Photos/2019"));  // emptied, and left
}

TEST_F(TreeActions, MoveToAnotherFileSystemCopiesIntoFoldersThenDeletesTheSources) {
    // An empty path means that no second file system was found, and the test is skipped, as a move
    // within one file system would not exercise copying and deleting.
    const OtherFileSystemDir other(root_);
    if (other.path().empty()) GTEST_SKIP() << "no second file system";
    Write("Docs/2021/a.pdf", "pdf");
    const FileSetPtr oFiles = Scan();
    ActionReport report;
    MoveFilesTo(*oFiles, other.path(), report);
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(ReadFile(other.path() + "/Docs/2021/a.pdf"), "pdf");
    EXPECT_FALSE(fs::exists(orig_ + "/Docs/2021/a.pdf"));
}

TEST_F(TreeActions, SaveListWritesEachFilesFullPath) {
    Write("Photos/2019/IMG_1.JPG", "one");
    Write("top.txt", "top");
    const FileSetPtr oFiles = Scan();
    // The root's file comes first although it was written second, because the list follows the
    // order of the walk. Each path ends in CRLF, the last one included.
    EXPECT_EQ(ListText(*oFiles),
              orig_ + "/top.txt\r\n" + orig_ + "/Photos/2019/IMG_1.JPG\r\n");
}

TEST_F(TreeActions, DeleteRemovesTheFilesAndLeavesTheFoldersTheyEmptied) {
    Write("Photos/2019/IMG_1.JPG", "one");
    Write("Photos/IMG_0.JPG", "zero");
    Write("top.txt", "top");
    const FileSetPtr oFiles = Scan();
    ActionReport report;
    DeleteFiles(*oFiles, report);
    EXPECT_EQ(report.filesDone, 3u);
    EXPECT_TRUE(report.kept.empty());
    // top.txt is gone from the root, and Photos stays although the delete emptied it of files.
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"Photos"}));
    EXPECT_EQ(Entries(orig_ + "/Photos"), (std::vector<std::string>{"2019"}));
    EXPECT_TRUE(Entries(orig_ + "/Photos/2019").empty());
}

TEST_F(TreeActions, DeleteOfSameFilesProvesEachMatchInItsOwnFolder) {
    Write("Photos/2019/IMG_1.JPG", "one");
    Write("Photos/2019/IMG_2.JPG", "two");
    const std::string backup = Dir("backup");
    fs::create_directories(backup + "/photos/2019");
    // Folder and file names differ from the original's only in case, so this still counts as the
    // same relative place.
    WriteFile(backup + "/photos/2019/img_1.jpg", "one");
    // The same name in another folder is no copy.
    WriteFile(backup + "/IMG_2.JPG", "two");
    FileSetPtr oNew = Scan();
    const FileSetPtr oOther = ScanTree(backup);
    FileSet oSame, oDiff;
    Evidence evidence;
    // Classify moves matched records out of oNew: IMG_1.JPG goes to oSame, while IMG_2.JPG stays
    // behind, as its namesake lies at the backup's top and not in Photos/2019. The evidence
    // records which backup file each match was made with.
    ASSERT_TRUE(Classify(*oNew, oSame, oDiff, *oOther, &evidence));
    ASSERT_EQ(oSame.count(), 1u);
    ActionReport report;
    // The delete gets the evidence along with the set, so that it can compare each file's contents
    // with its recorded match before unlinking it.
    DeleteFiles(oSame, report, &evidence, {}, {DeleteMode::Removal::Unlink,
                                              DeleteMode::SameCheck::Contents});
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_FALSE(fs::exists(orig_ + "/Photos/2019/IMG_1.JPG"));
    EXPECT_EQ(ReadFile(backup + "/photos/2019/img_1.jpg"), "one");
    // Nothing of the proof is left in the file's folder or at the top.
    EXPECT_EQ(Entries(orig_ + "/Photos/2019"), (std::vector<std::string>{"IMG_2.JPG"}));
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"Photos"}));
}

TEST_F(TreeActions, AFileLeftAsideInASubfolderByAKilledDeleteIsPutBackByTheNext) {
    Write("Photos/2019/x", "the only copy");
    Write("Photos/2019/other", "o");
    const std::string folder = orig_ + "/Photos/2019";
    // The child has to be a process of its own, because SIGKILL ends it without running
    // destructors. The AsideArea therefore gets no chance to clean up, and x stays aside as after
    // a real kill.
    const pid_t child = ::fork();
    if (child == 0) {
        AsideArea area(folder + "/");
        // A failed SetAside leaves by a normal exit, so WIFSIGNALED is false in the parent and the
        // test stops there. _exit keeps the child from running the exit handlers inherited from
        // the test program.
        if (!area.SetAside("x")) ::_exit(1);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(fs::exists(folder + "/x"));
    // The next Delete of the tree: only "other" is in its set, as the scan does not list what is
    // aside.
    const FileSetPtr oFiles = Scan();
    ASSERT_EQ(oFiles->count(), 1u);
    ActionReport report;
    DeleteFiles(*oFiles, report);
    // Only "other" counts as done. The file put back was not in the set, so it is reported under
    // kept instead.
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(ReadFile(folder + "/x"), "the only copy");
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, folder + "/x");
    EXPECT_EQ(report.kept[0].reason, KeepReason::PutBack);
}

}  // namespace
