// SPDX-License-Identifier: GPL-3.0-or-later
// Copy, Move and Delete of a file whose path is longer than one system call takes (PATH_MAX), in
// a tree scanned with its subfolders, to a target whose own path is that long too.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <tuple>

#include "actions/action_error.h"
#include "actions/safe_copy_temp.h"
#include "actions/set_aside.h"
#include "actions/unique_fd.h"
#include "core/classify.h"
#include "core/scan_tree.h"
#include "tests/action_rows.h"
#include "tests/actions/action_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// The test's own look at deep files: one openat per component, independent of the code under
// test, each call short.
UniqueFd OpenSteps(const std::string& sBase, const std::string& sRel) {
    UniqueFd fd(::open(sBase.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t first = 0;
    while (fd && first < sRel.size()) {
        const std::size_t cut = std::min(sRel.find('/', first), sRel.size());
        const std::string sPart = sRel.substr(first, cut - first);
        fd = UniqueFd(::openat(fd.get(), sPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        first = cut + 1;
    }
    return fd;
}

std::string Folder(const std::string& sRel) {
    const std::size_t n = sRel.rfind('/');
    return n == std::string::npos ? std::string() : sRel.substr(0, n);
}

std::string Leaf(const std::string& sRel) {
    return sRel.substr(sRel.rfind('/') + 1);
}

// The folders of sRel below sBase, made one step at a time.
void MakeFolders(const std::string& sBase, const std::string& sRel) {
    UniqueFd fd(::open(sBase.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t first = 0;
    while (fd && first < sRel.size()) {
        const std::size_t cut = std::min(sRel.find('/', first), sRel.size());
        const std::string sPart = sRel.substr(first, cut - first);
        ASSERT_TRUE(::mkdirat(fd.get(), sPart.c_str(), 0755) == 0 || errno == EEXIST) << sPart;
        fd = UniqueFd(::openat(fd.get(), sPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        first = cut + 1;
    }
    ASSERT_TRUE(fd) << sRel;
}

void WriteDeep(const std::string& sBase, const std::string& sRel, const std::string& sContent) {
    MakeFolders(sBase, Folder(sRel));
    const UniqueFd dir = OpenSteps(sBase, Folder(sRel));
    ASSERT_TRUE(dir);
    UniqueFd fd(
        ::openat(dir.get(), Leaf(sRel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), sContent.data(), sContent.size()),
              static_cast<ssize_t>(sContent.size()));
}

// The file's bytes, or nullopt when there is no such file.
std::optional<std::string> ReadDeep(const std::string& sBase, const std::string& sRel) {
    const UniqueFd dir = OpenSteps(sBase, Folder(sRel));
    if (!dir) return std::nullopt;
    const UniqueFd fd(::openat(dir.get(), Leaf(sRel).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string sContent;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
        sContent.append(buffer, static_cast<std::size_t>(n));
    return sContent;
}

// Every entry of a deep folder, hidden ones included, sorted.
std::vector<std::string> EntriesDeep(const std::string& sBase, const std::string& sRel) {
    const UniqueFd dir = OpenSteps(sBase, sRel);
    std::vector<std::string> names;
    if (!dir) return names;
    DIR* stream = ::fdopendir(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!stream) return names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string sName = entry->d_name;
        if (sName != "." && sName != "..") names.push_back(sName);
    }
    ::closedir(stream);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes everything below the folder fd, by descriptors: a tree deeper than PATH_MAX is more
// than a removal by paths may manage.
void RemoveBelow(int fd) {
    DIR* stream = ::fdopendir(::dup(fd));
    if (!stream) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string sName = entry->d_name;
        if (sName != "." && sName != "..") names.push_back(sName);
    }
    ::closedir(stream);
    for (const std::string& sName : names) {
        if (::unlinkat(fd, sName.c_str(), 0) == 0) continue;
        const UniqueFd sub(
            ::openat(fd, sName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) continue;
        RemoveBelow(sub.get());
        ::unlinkat(fd, sName.c_str(), AT_REMOVEDIR);
    }
}

// A chain of folders of long names, deeper than PATH_MAX in all, or than nAtLeast.
std::string DeepChain(char c, std::size_t nAtLeast = PATH_MAX + 100) {
    const std::string sPart(200, c);
    std::string sChain;
    while (sChain.size() < nAtLeast) sChain += sPart + std::to_string(sChain.size()) + "/";
    sChain.pop_back();
    return sChain;
}

class LongPaths : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        backup_ = Dir("backup");
        // The target is itself deep: every path in it passes PATH_MAX.
        targetRel_ = DeepChain('t');
        MakeFolders(root_, targetRel_);
        target_ = root_ + "/" + targetRel_;
        rel_ = DeepChain('o') + "/Deep File.bin";
        ASSERT_GT(orig_.size() + rel_.size(), static_cast<std::size_t>(PATH_MAX));
        // The trash of the test's own, on the volume of its files.
        if (const char* s = std::getenv("XDG_DATA_HOME")) savedData_ = s;
        ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    }
    void TearDown() override {
        if (savedData_) {
            ::setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        const UniqueFd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd) RemoveBelow(fd.get());
    }

    // The target's own path, below root_ (the test's look at files starts at a short path).
    std::string targetRel_;
    std::string orig_, backup_, target_, rel_;
    std::optional<std::string> savedData_;
};

using pairsift::testing::Act;
using pairsift::testing::PatternedContent;
using pairsift::testing::RunAct;
using Row = pairsift::testing::ActRow;

// Each action, on a file whose folders are longer than one call takes, and on one whose folders
// are longer than its record can keep apart from its name (then the name holds them).
class LongPathActions : public LongPaths,
                        public ::testing::WithParamInterface<std::tuple<Row, bool>> {};

TEST_P(LongPathActions, TheDeepFileGoesWhereItShouldAndNothingIsLost) {
    const auto [row, bPastRecord] = GetParam();
    if (bPastRecord) rel_ = DeepChain('o', kMostSubfolderBytes + 100) + "/Deep File.bin";
    const std::string sContent = PatternedContent(100000);
    WriteDeep(orig_, rel_, sContent);
    WriteDeep(orig_, "top.txt", "top");
    // A copy of the deep file elsewhere, at the same place: the proof of a Same file's Delete.
    WriteDeep(backup_, rel_, sContent);
    if (row.bTargetTaken) WriteDeep(root_, targetRel_ + "/" + rel_, "older and shorter");

    FileSetPtr oFiles = ScanTree(orig_);
    ASSERT_TRUE(oFiles);
    ASSERT_EQ(oFiles->count(), 2u);
    const FileSetPtr oOther = ScanTree(backup_);
    ASSERT_TRUE(oOther);
    FileSet oSame, oDiff;
    Evidence evidence;
    ASSERT_TRUE(Classify(*oFiles, oSame, oDiff, *oOther, &evidence));
    ASSERT_EQ(oSame.count(), 1u);  // the deep file; "top.txt" is New
    EXPECT_EQ(RelativePath(*oSame.item(1)), rel_);
    EXPECT_EQ(ScannedDirOf(*oSame.item(1)), orig_ + "/");

    ActionReport report;
    try {
        RunAct(row.act, oSame, target_, evidence, report);
    } catch (const FileActionError& e) {
        // The paths are too long to be worth printing.
        FAIL() << e.code().message() << ", " << e.filesDone().value_or(0) << " done";
    }
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_TRUE(report.kept.empty()) << report.kept[0].path;

    const bool bCopied = row.act == Act::Copy || row.act == Act::Move;
    const bool bSourceGone = row.act != Act::Copy;
    if (bCopied) {
        EXPECT_EQ(ReadDeep(root_, targetRel_ + "/" + rel_), sContent);
        // Nothing of the copy's own is left beside it.
        EXPECT_EQ(EntriesDeep(root_, targetRel_ + "/" + Folder(rel_)),
                  std::vector<std::string>{Leaf(rel_)});
    }
    if (row.act == Act::Trash) {
        EXPECT_EQ(ReadDeep(root_, "data/Trash/files/" + Leaf(rel_)), sContent);
        const std::optional<std::string> info =
            ReadDeep(root_, "data/Trash/info/" + Leaf(rel_) + ".trashinfo");
        ASSERT_TRUE(info);
        EXPECT_NE(info->find("Path=" + orig_ + "/" + Folder(rel_) + "/Deep%20File.bin\n"),
                  std::string::npos);
    }
    EXPECT_EQ(ReadDeep(orig_, rel_), bSourceGone ? std::nullopt : std::optional(sContent));
    // Nothing of a Delete's proof is left in the file's folder, and the folders stay.
    EXPECT_EQ(EntriesDeep(orig_, Folder(rel_)),
              bSourceGone ? std::vector<std::string>{} : std::vector<std::string>{Leaf(rel_)});
    EXPECT_EQ(ReadDeep(orig_, "top.txt"), "top");
    EXPECT_EQ(ReadDeep(backup_, rel_), sContent);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, LongPathActions,
    ::testing::Combine(::testing::Values(Row{"Copy", Act::Copy, false},
                                         Row{"CopyOverAnOlderFile", Act::Copy, true},
                                         Row{"Move", Act::Move, false},
                                         Row{"MoveOverAnOlderFile", Act::Move, true},
                                         Row{"DeleteNew", Act::Delete, false},
                                         Row{"DeleteSameBySize", Act::DeleteSame, false},
                                         Row{"DeleteSameByContents", Act::DeleteSameContents,
                                             false},
                                         Row{"DeleteSameToTheTrash", Act::Trash, false}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Row, bool>>& row) {
        return std::string(std::get<0>(row.param).name) +
               (std::get<1>(row.param) ? "_FoldersPastTheRecord" : "");
    });

// A Move to another file system copies, then deletes the source once the copy is on disk.
TEST_F(LongPaths, AMoveToAnotherFileSystemCopiesIntoTheDeepTargetThenDeletesTheSource) {
    const OtherFileSystemDir other(root_);
    if (other.path().empty()) GTEST_SKIP() << "no second file system";
    const std::string sChain = DeepChain('x');
    MakeFolders(other.path(), sChain);
    WriteDeep(orig_, rel_, "moved across");
    const FileSetPtr oFiles = ScanTree(orig_);
    ASSERT_TRUE(oFiles);
    ActionReport report;
    try {
        MoveFilesTo(*oFiles, other.path() + "/" + sChain, report);
    } catch (const FileActionError& e) {
        ADD_FAILURE() << e.code().message();
    }
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(ReadDeep(other.path(), sChain + "/" + rel_), "moved across");
    EXPECT_EQ(ReadDeep(orig_, rel_), std::nullopt);
    const UniqueFd fd(::open(other.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) RemoveBelow(fd.get());
}

// What a killed action left in a deep folder is found by the next one: a temporary of a killed
// copy in the target's folder is removed, a file a killed Delete set aside is put back.
TEST_F(LongPaths, WhatAKilledActionLeftInADeepFolderIsFoundByTheNext) {
    WriteDeep(orig_, rel_, "copied");
    const std::string sFolder = orig_ + "/" + Folder(rel_);
    WriteDeep(orig_, Folder(rel_) + "/x", "the only copy");
    MakeFolders(root_, targetRel_ + "/" + Folder(rel_));
    const std::string sTargetFolder = target_ + "/" + Folder(rel_);
    const pid_t child = ::fork();
    if (child == 0) {
        std::error_code ec;
        PendingFile pending =
            PendingFile::Create(sTargetFolder, 0600, ec, PendingFile::Kind::Named);
        AsideArea area(sFolder + "/");
        if (!pending.valid() || !area.SetAside("x")) ::_exit(1);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not make its files";
    ASSERT_EQ(EntriesDeep(root_, targetRel_ + "/" + Folder(rel_)).size(), 1u);  // the temporary
    ASSERT_EQ(ReadDeep(orig_, Folder(rel_) + "/x"), std::nullopt);

    const FileSetPtr oFiles = ScanTree(orig_);
    ASSERT_TRUE(oFiles);
    ASSERT_EQ(oFiles->count(), 1u);  // what is aside is not listed
    ActionReport copied;
    CopyFilesTo(*oFiles, target_, copied);
    EXPECT_EQ(EntriesDeep(root_, targetRel_ + "/" + Folder(rel_)),
              std::vector<std::string>{Leaf(rel_)});

    ActionReport deleted;
    DeleteFiles(*oFiles, deleted);
    EXPECT_EQ(deleted.filesDone, 1u);
    EXPECT_EQ(ReadDeep(orig_, Folder(rel_) + "/x"), "the only copy");
    ASSERT_EQ(deleted.kept.size(), 1u);
    EXPECT_EQ(deleted.kept[0].path, sFolder + "/x");
    EXPECT_EQ(deleted.kept[0].reason, KeepReason::PutBack);
    EXPECT_EQ(EntriesDeep(orig_, Folder(rel_)), std::vector<std::string>{"x"});
}

}  // namespace
