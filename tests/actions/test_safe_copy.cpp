// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of one file: atomic replacement, metadata kept, every failure leaving the target intact.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "actions/action_error.h"
#include "actions/safe_copy.h"
#include "tests/actions/action_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

struct stat StatOf(const std::string& sPath) {
    struct stat st {};
    EXPECT_EQ(::stat(sPath.c_str(), &st), 0) << sPath;
    return st;
}

void SetTimes(const std::string& sPath, time_t nSeconds, long nNanos) {
    const struct timespec times[2] = {{nSeconds, nNanos}, {nSeconds, nNanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sPath.c_str(), times, 0), 0);
}

class SafeCopy : public TempDirTest {};

TEST_F(SafeCopy, ReplacesAnExistingTargetKeepingTimeAndPermissionBits) {
    const std::string src = Dir("src") + "/a.txt";
    const std::string dst = Dir("dst") + "/a.txt";
    WriteFile(src, "the new content");
    ASSERT_EQ(::chmod(src.c_str(), 0666), 0);  // the umask would take bits from a plain create
    SetTimes(src, 1000000000, 123456789);
    WriteFile(dst, "an old and longer content");
    ASSERT_EQ(::chmod(dst.c_str(), 0600), 0);

    EXPECT_EQ(CopyOneFile(src, dst), 15);

    EXPECT_EQ(ReadFile(dst), "the new content");
    const struct stat st = StatOf(dst);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(Entries(root_ + "/dst"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(src), "the new content");
}

TEST_F(SafeCopy, ReportsBytesAndCopiesAnEmptyFile) {
    const std::string big = Dir("src") + "/big";
    const std::string empty = root_ + "/src/empty";
    WriteFile(big, std::string(9 << 20, 'x'));
    WriteFile(empty, "");
    Dir("dst");

    std::vector<std::int64_t> reports;
    CopyOneFile(big, root_ + "/dst/big", [&](std::int64_t nDone, std::int64_t nTotal) {
        EXPECT_EQ(nTotal, 9 << 20);
        reports.push_back(nDone);
        return ProgressAnswer::Continue;
    });
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 9 << 20);
    EXPECT_EQ(ReadFile(root_ + "/dst/big"), ReadFile(big));

    EXPECT_EQ(CopyOneFile(empty, root_ + "/dst/empty"), 0);
    EXPECT_EQ(ReadFile(root_ + "/dst/empty"), "");
}

// Another file system takes the plain read/write path; the result must be the same.
TEST_F(SafeCopy, CopiesFromAnotherFileSystem) {
    std::string sOther = "/dev/shm/pairsift-actions-XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(sOther.data()) == nullptr) {
        GTEST_SKIP() << "no second file system to copy from";
    }
    const std::string src = sOther + "/big";
    WriteFile(src, std::string(5 << 20, 'z') + "end");
    SetTimes(src, 1200000000, 0);
    const std::string dst = Dir("dst") + "/big";
    WriteFile(dst, "old");
    std::int64_t nLast = 0;

    CopyOneFile(src, dst, [&](std::int64_t nDone, std::int64_t) {
        nLast = nDone;
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(nLast, (5 << 20) + 3);
    EXPECT_EQ(ReadFile(dst), ReadFile(src));
    EXPECT_EQ(StatOf(dst).st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(Entries(root_ + "/dst"), std::vector<std::string>{"big"});
    fs::remove_all(sOther);
}

// Each case spoils one copy; the existing target must survive and no temporary file may remain.
struct FailedCopy {
    const char* name;
    std::function<void(const std::string& src, const std::string& dstDir)> spoil;
    std::string targetName;  // under dstDir
    std::error_condition expected;
};
void PrintTo(const FailedCopy& c, std::ostream* os) {
    *os << c.name;
}

class SafeCopyFailure : public TempDirTest, public ::testing::WithParamInterface<FailedCopy> {};

TEST_P(SafeCopyFailure, LeavesTheTargetIntactAndNoTemporaryBehind) {
    const FailedCopy& c = GetParam();
    const std::string src = Dir("src") + "/a.txt";
    const std::string dstDir = Dir("dst");
    WriteFile(src, "new");
    WriteFile(dstDir + "/a.txt", "old target");
    c.spoil(src, dstDir);
    const std::vector<std::string> before = Entries(dstDir);
    const std::string target = dstDir + "/" + c.targetName;

    try {
        CopyOneFile(src, target);
        FAIL() << "the copy should have failed";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), c.expected) << e.what();
        EXPECT_EQ(e.operation(), FileOperation::Copy);
        EXPECT_EQ(e.path(), src);
        EXPECT_EQ(e.target(), target);
    }
    EXPECT_EQ(Entries(dstDir), before);
    EXPECT_EQ(ReadFile(dstDir + "/a.txt"), "old target");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeCopyFailure,
    ::testing::Values(FailedCopy{"SourceVanished", [](auto& src, auto&) { fs::remove(src); },
                                 "a.txt", std::errc::no_such_file_or_directory},
                      FailedCopy{"DirectoryInTheWay",
                                 [](auto&, auto& dst) {
                                     fs::create_directory(dst + "/b.txt");
                                     WriteFile(dst + "/b.txt/inside", "kept");
                                 },
                                 "b.txt", std::errc::is_a_directory},
                      FailedCopy{"MissingTargetDirectory", [](auto&, auto&) {}, "missing/a.txt",
                                 std::errc::no_such_file_or_directory},
                      FailedCopy{
                          "SourceIsADirectory",
                          [](auto& src, auto&) {
                              fs::remove(src);
                              fs::create_directory(src);
                          },
                          "a.txt",
                          std::error_condition(make_error_code(ActionErrc::NotRegular).value(),
                                               ActionCategory())}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SafeCopy, SourceThatShrinksDuringTheCopyFailsAndKeepsTheTarget) {
    const std::string src = Dir("src") + "/a";
    const std::string dst = Dir("dst") + "/a";
    WriteFile(src, std::string(12 << 20, 's'));
    WriteFile(dst, "old");

    try {
        CopyOneFile(src, dst, [&](std::int64_t, std::int64_t) {
            EXPECT_EQ(::truncate(src.c_str(), 10), 0);
            return ProgressAnswer::Continue;
        });
        FAIL() << "a source that shrank must fail the copy";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), make_error_code(ActionErrc::SourceChanged)) << e.what();
    }
    EXPECT_EQ(ReadFile(dst), "old");
    EXPECT_EQ(Entries(root_ + "/dst"), std::vector<std::string>{"a"});
}

TEST_F(SafeCopy, CancelRemovesThePartialCopyAndIsNotAFailure) {
    const std::string src = Dir("src") + "/a";
    const std::string dst = Dir("dst") + "/a";
    WriteFile(src, std::string(12 << 20, 's'));
    WriteFile(dst, "old");

    try {
        CopyOneFile(src, dst, [](std::int64_t, std::int64_t) { return ProgressAnswer::Cancel; });
        FAIL() << "the copy should have been cancelled";
    } catch (const ActionCancelled& e) {
        EXPECT_EQ(e.code(), std::errc::operation_canceled);
    }
    EXPECT_EQ(ReadFile(dst), "old");
    EXPECT_EQ(Entries(root_ + "/dst"), std::vector<std::string>{"a"});
}

// Every way of naming the source itself as the target; sDir is the source's directory.
struct SelfTarget {
    const char* name;
    std::function<std::string(const std::string& sDir)> target;
};
void PrintTo(const SelfTarget& c, std::ostream* os) {
    *os << c.name;
}

class SafeCopyOntoItself : public TempDirTest, public ::testing::WithParamInterface<SelfTarget> {};

TEST_P(SafeCopyOntoItself, IsRefusedAndTheSourceStaysIntact) {
    const std::string sDir = Dir("src");
    const std::string src = sDir + "/a.txt";
    WriteFile(src, "precious");
    SetTimes(src, 1500000000, 0);
    const std::string target = GetParam().target(sDir);

    try {
        CopyOneFile(src, target);
        FAIL() << "a copy onto itself must be refused: " << target;
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), ActionErrc::SameFile) << e.what();
    }
    EXPECT_EQ(ReadFile(src), "precious");
    EXPECT_EQ(StatOf(src).st_mtim.tv_sec, 1500000000);
    for (const std::string& sName : Entries(sDir))
        EXPECT_EQ(sName.find(".pairsift"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SafeCopyOntoItself,
    ::testing::Values(SelfTarget{"SamePath", [](auto& d) { return d + "/a.txt"; }},
                      SelfTarget{"DotComponent", [](auto& d) { return d + "/./a.txt"; }},
                      SelfTarget{"DoubleSeparator", [](auto& d) { return d + "//a.txt"; }},
                      SelfTarget{"ParentAndBack", [](auto& d) { return d + "/../src/a.txt"; }},
                      SelfTarget{"SymbolicLinkToFile",
                                 [](auto& d) {
                                     fs::create_symlink(d + "/a.txt", d + "/../link.txt");
                                     return d + "/../link.txt";
                                 }},
                      SelfTarget{"SymbolicLinkToDirectory",
                                 [](auto& d) {
                                     fs::create_directory_symlink(d, d + "/../dirlink");
                                     return d + "/../dirlink/a.txt";
                                 }},
                      SelfTarget{"HardLink",
                                 [](auto& d) {
                                     fs::create_hard_link(d + "/a.txt", d + "/../hard.txt");
                                     return d + "/../hard.txt";
                                 }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SafeCopy, ReplacesASymbolicLinkInTheTargetNotWhatItPointsTo) {
    const std::string src = Dir("src") + "/a.txt";
    const std::string other = Dir("other") + "/keep.txt";
    const std::string dst = Dir("dst") + "/a.txt";
    WriteFile(src, "new");
    WriteFile(other, "someone else's file");
    fs::create_symlink(other, dst);

    CopyOneFile(src, dst);

    EXPECT_FALSE(fs::is_symlink(dst));
    EXPECT_EQ(ReadFile(dst), "new");
    EXPECT_EQ(ReadFile(other), "someone else's file");
}

}  // namespace
