// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of one file: atomic replacement, metadata kept, every failure leaving the target intact.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__aarch64__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#endif

#include <csignal>
#include <functional>
#include <iostream>
#include <sstream>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/dead_temporaries.h"
#include "actions/list_file.h"
#include "actions/safe_copy.h"
#include "actions/safe_copy_temp.h"
#include "tests/actions/action_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// The struct starts zeroed, so after a failed stat the caller compares against zeros and not stack
// garbage. The failure itself is recorded by EXPECT, which lets the test go on. stat follows
// symbolic links, so for a link the result describes what it points to.
struct stat StatOf(const std::string& sPath) {
    struct stat st {};
    EXPECT_EQ(::stat(sPath.c_str(), &st), 0) << sPath;
    return st;
}

// Access and modification time get the same value. ASSERT returns only from this helper, so when
// utimensat fails the calling test is marked failed but still runs on.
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
    // The nanosecond part uses all nine digits, so a copy that kept only whole seconds or
    // microseconds would fail the check below.
    SetTimes(src, 1000000000, 123456789);
    // The old content has 25 bytes and the new 15. Writing over the old file without cutting it
    // would leave a tail of 10 bytes, which the content check would show.
    WriteFile(dst, "an old and longer content");
    // The target starts with a mode other than the source's, so finding 0666 afterwards proves the
    // bits came from the source.
    ASSERT_EQ(::chmod(dst.c_str(), 0600), 0);

    EXPECT_EQ(CopyOneFile(src, dst), 15);

    EXPECT_EQ(ReadFile(dst), "the new content");
    const struct stat st = StatOf(dst);
    // The mask drops the file type from st_mode and keeps the permission bits together with
    // set-user-id, set-group-id and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    // The directory must hold the target alone, which also shows that no temporary file stayed
    // behind.
    EXPECT_EQ(Entries(root_ + "/dst"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(src), "the new content");
}

TEST_F(SafeCopy, ReportsBytesAndCopiesAnEmptyFile) {
    const std::string big = Dir("src") + "/big";
    const std::string empty = root_ + "/src/empty";
    // 9 << 20 is 9437184 bytes, the total each progress report is checked against.
    WriteFile(big, std::string(9 << 20, 'x'));
    WriteFile(empty, "");
    Dir("dst");

    std::vector<std::int64_t> reports;
    CopyOneFile(big, root_ + "/dst/big", [&](std::int64_t nDone, std::int64_t nTotal) {
        EXPECT_EQ(nTotal, 9 << 20);
        reports.push_back(nDone);
        return ProgressAnswer::Continue;
    });
    // This must come before the next checks: an empty vector counts as sorted, and back() on it is
    // undefined.
    ASSERT_FALSE(reports.empty());
    // is_sorted accepts equal neighbours, so a count may be reported twice but may not go back.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 9 << 20);
    EXPECT_EQ(ReadFile(root_ + "/dst/big"), ReadFile(big));

    // An empty source is an ordinary copy: the byte count returned is 0 and the target is still
    // created.
    EXPECT_EQ(CopyOneFile(empty, root_ + "/dst/empty"), 0);
    EXPECT_EQ(ReadFile(root_ + "/dst/empty"), "");
}

// Another file system takes the plain read/write path; the result must be the same.
TEST_F(SafeCopy, CopiesFromAnotherFileSystem) {
    // mkdtemp replaces the six X characters inside this string, so afterwards sOther holds the
    // real directory name.
    std::string sOther = "/dev/shm/pairsift-actions-XXXXXX";
    // The order matters: mkdtemp is tried only when /dev/shm exists, and a failure of either skips
    // the test instead of failing it.
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(sOther.data()) == nullptr) {
        GTEST_SKIP() << "no second file system to copy from";
    }
    const std::string src = sOther + "/big";
    // The three bytes after 5 MiB make the length no round number, 5242883, so a short last piece
    // has to be copied and counted too.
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
    // This directory lies outside root_, so the test removes it itself.
    fs::remove_all(sOther);
}

// Each case spoils one copy; the existing target must survive and no temporary file may remain.
struct FailedCopy {
    const char* name;
    // Runs once the source and the old target exist and before the directory is listed, so
    // whatever it creates belongs to the expected state.
    std::function<void(const std::string& src, const std::string& dstDir)> spoil;
    std::string targetName;  // under dstDir
    // A condition and not a code, so a case can name a portable std::errc value and still match
    // the system error that carries it.
    std::error_condition expected;
};
// GoogleTest finds this overload by the argument's type and prints the case name; without it a
// failure would show the raw bytes of the struct.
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
    // Taken after spoil, because a case may add entries itself: DirectoryInTheWay leaves a.txt and
    // b.txt here, and both must still be there at the end.
    const std::vector<std::string> before = Entries(dstDir);
    const std::string target = dstDir + "/" + c.targetName;

    try {
        CopyOneFile(src, target);
        // Reached only when no exception came. FAIL returns from the test at this point, so the
        // checks after the handler are skipped.
        FAIL() << "the copy should have failed";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), c.expected) << e.what();
        EXPECT_EQ(e.operation(), FileOperation::Copy);
        // The error names the source as its path even when the trouble lies on the target's side;
        // the target is reported separately.
        EXPECT_EQ(e.path(), src);
        EXPECT_EQ(e.target(), target);
    }
    EXPECT_EQ(Entries(dstDir), before);
    // The old a.txt is read in each case, also where the copy was aimed at b.txt or missing/a.txt.
    EXPECT_EQ(ReadFile(dstDir + "/a.txt"), "old target");
}

// The last argument turns each case into a test name, so the names must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeCopyFailure,
    ::testing::Values(FailedCopy{"SourceVanished", [](auto& src, auto&) { fs::remove(src); },
                                 "a.txt", std::errc::no_such_file_or_directory},
                      FailedCopy{"DirectoryInTheWay",
                                 [](auto&, auto& dst) {
                                     // The directory is not empty, so it cannot simply be dropped
                                     // to make room for the file. The copy has to fail with
                                     // is_a_directory.
                                     fs::create_directory(dst + "/b.txt");
                                     WriteFile(dst + "/b.txt/inside", "kept");
                                 },
                                 "b.txt", std::errc::is_a_directory},
                      FailedCopy{"MissingTargetDirectory", [](auto&, auto&) {}, "missing/a.txt",
                                 std::errc::no_such_file_or_directory},
                      FailedCopy{
                          "SourceIsADirectory",
                          [](auto& src, auto&) {
                              // The path still exists but now names a directory, so the failure
                              // must come from the check of the file type and not from a missing
                              // file.
                              fs::remove(src);
                              fs::create_directory(src);
                          },
                          "a.txt",
                          std::error_condition(make_error_code(ActionErrc::NotRegular).value(),
                                               ActionCategory())}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Ways of writing to the source while it is copied; each must fail the copy and keep the target.
struct WrittenSource {
    const char* name;
    // Called from inside the progress callback, so it changes the source while CopyOneFile is
    // still running.
    std::function<void(const std::string& src)> write;
};
void PrintTo(const WrittenSource& c, std::ostream* os) {
    *os << c.name;
}

class SafeCopyWrittenSource : public TempDirTest,
                              public ::testing::WithParamInterface<WrittenSource> {};

TEST_P(SafeCopyWrittenSource, FailsAsSourceChangedAndKeepsTheTarget) {
    const std::string src = Dir("src") + "/a";
    const std::string dst = Dir("dst") + "/a";
    // 12 MiB puts the write of the RewrittenInPlace case, at offset 6 MiB, in the middle of the
    // file.
    WriteFile(src, std::string(12 << 20, 's'));
    // With a time far in the past, a write during the copy moves the modification time by years,
    // so the change does not depend on the clock's resolution.
    SetTimes(src, 1000000000, 0);  // written long ago, as most files are
    WriteFile(dst, "old");
    bool bWritten = false;

    try {
        CopyOneFile(src, dst, [&](std::int64_t, std::int64_t) {
            // exchange returns the former value: false on the first report, which triggers the
            // write, and true on later ones, which do nothing. The source is thus changed exactly
            // once, however many reports come.
            if (!std::exchange(bWritten, true)) GetParam().write(src);
            return ProgressAnswer::Continue;
        });
        FAIL() << "a source written to during its copy must fail the copy";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), make_error_code(ActionErrc::SourceChanged)) << e.what();
    }
    // Both checks are needed: the first shows that the old target was not replaced, the second
    // that the rejected copy left no temporary.
    EXPECT_EQ(ReadFile(dst), "old");
    EXPECT_EQ(Entries(root_ + "/dst"), std::vector<std::string>{"a"});
}

// Shrinks cuts the 12 MiB source to 10 bytes, so the copy runs out of data; the other case keeps
// the length and alters three bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeCopyWrittenSource,
    ::testing::Values(WrittenSource{"Shrinks",
                                    [](auto& src) { ASSERT_EQ(::truncate(src.c_str(), 10), 0); }},
                      // Same length, new bytes in the middle: only the times tell.
                      WrittenSource{"RewrittenInPlace",
                                    [](auto& src) {
                                        // Opened without O_TRUNC, so the file keeps its length and
                                        // a comparison of sizes would notice nothing.
                                        const int fd = ::open(src.c_str(), O_WRONLY);
                                        ASSERT_GE(fd, 0);
                                        EXPECT_EQ(::pwrite(fd, "NEW", 3, 6 << 20), 3);
                                        ::close(fd);
                                    }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SafeCopy, CancelRemovesThePartialCopyAndIsNotAFailure) {
    const std::string src = Dir("src") + "/a";
    const std::string dst = Dir("dst") + "/a";
    WriteFile(src, std::string(12 << 20, 's'));
    WriteFile(dst, "old");

    try {
        // Cancel is the answer to the first report, so the copy is given up at the earliest point
        // where the caller is asked.
        CopyOneFile(src, dst, [](std::int64_t, std::int64_t) { return ProgressAnswer::Cancel; });
        FAIL() << "the copy should have been cancelled";
    } catch (const ActionCancelled& e) {
        // A cancel has to arrive as ActionCancelled with operation_canceled, so a caller can tell
        // it from a copy that went wrong.
        EXPECT_EQ(e.code(), std::errc::operation_canceled);
    }
    EXPECT_EQ(ReadFile(dst), "old");
    EXPECT_EQ(Entries(root_ + "/dst"), std::vector<std::string>{"a"});
}

// Every way of naming the source itself as the target; sDir is the source's directory.
struct SelfTarget {
    const char* name;
    // Returns the path to copy to and may create a link on the way, so it has to be called after
    // the source exists.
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
    // A fixed old time lets the test notice a source that was written again with the same bytes.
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
    // Temporaries of a copy have names starting with .pairsift, so a refused copy that had already
    // created one would be caught here.
    for (const std::string& sName : Entries(sDir))
        EXPECT_EQ(sName.find(".pairsift"), std::string::npos);
}

// The first four cases spell one path in different ways, so comparing the strings would miss three
// of them. The last three reach the file through links, where only the identity of the file itself
// settles the question.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SafeCopyOntoItself,
    ::testing::Values(SelfTarget{"SamePath", [](auto& d) { return d + "/a.txt"; }},
                      SelfTarget{"DotComponent", [](auto& d) { return d + "/./a.txt"; }},
                      SelfTarget{"DoubleSeparator", [](auto& d) { return d + "//a.txt"; }},
                      SelfTarget{"ParentAndBack", [](auto& d) { return d + "/../src/a.txt"; }},
                      SelfTarget{"SymbolicLinkToFile",
                                 [](auto& d) {
                                     // The link is placed beside the source directory, not in it,
                                     // so the source directory's own listing stays free of it.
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
                                     // A hard link has no target to resolve: both names are equal
                                     // and lead to the same inode, so making the paths canonical
                                     // would still give two different names.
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
    // The target name exists, but as a link. Opening it for writing would go through to keep.txt,
    // whereas putting a finished file in its place replaces only the link.
    fs::create_symlink(other, dst);

    CopyOneFile(src, dst);

    // is_symlink looks at the entry itself and does not follow it, so this tells a replaced link
    // from one that was written through.
    EXPECT_FALSE(fs::is_symlink(dst));
    EXPECT_EQ(ReadFile(dst), "new");
    EXPECT_EQ(ReadFile(other), "someone else's file");
}

// A drop box: a directory its user may write into but not list. Root ignores permission bits, so
// there the copy runs as nobody.
TEST_F(SafeCopy, CopiesIntoAWriteOnlyDirectory) {
    const std::string src = Dir("src") + "/a.txt";
    const std::string dst = Dir("dropbox");
    WriteFile(src, "for the box");
    WriteFile(root_ + "/src/b.txt", "bee");
    const bool bRoot = ::geteuid() == 0;
    // The child may run as another user, who needs search permission on root_ to reach anything
    // below it.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    if (bRoot) {
        // Only root may give a file away. The mode below grants rights to the owner alone, so the
        // directory must belong to the user the child becomes.
        ASSERT_EQ(::chown(dst.c_str(), 65534, 65534), 0);
    }
    // 0300 is write and search without read: names can be created and opened, but the directory
    // cannot be listed.
    ASSERT_EQ(::chmod(dst.c_str(), 0300), 0);
    const FileSetPtr oSet = SetOf(root_ + "/src", {"b.txt"});
    if (!CanBecomeUnprivileged()) {
        GTEST_SKIP() << "root here cannot give up its rights, which would ignore the mode";
    }
    // Runs in a forked process, since given up rights would be lost to the tests that follow. It
    // leaves by _Exit, which runs no destructors, so the fixture's clean-up is left to the parent.
    auto child = [&] {
        if (!BecomeUnprivileged()) std::_Exit(2);
        try {
            CopyOneFile(src, dst + "/a.txt");
            ActionReport report;
            // A copy of a set also looks for temporaries of dead copies in the target directory.
            // Here that listing is denied, and the copy must succeed all the same.
            CopyFilesTo(*oSet, dst, report);
        } catch (const std::exception& e) {
            std::cerr << e.what();
            std::_Exit(1);
        }
        std::error_code ec;
        // Saving a list is checked here as well, because it too has to create its file in a
        // directory it cannot read.
        if (!SaveStringToFile(dst + "/list.txt", "x\r\n", ec)) {
            std::cerr << "list: " << ec.message();
            std::_Exit(1);
        }
        std::_Exit(0);
    };

    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");

    // Read permission has to come back before Entries can list the directory.
    ASSERT_EQ(::chmod(dst.c_str(), 0700), 0);
    EXPECT_EQ(Entries(dst), (std::vector<std::string>{"a.txt", "b.txt", "list.txt"}));
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "for the box");
    EXPECT_EQ(ReadFile(dst + "/b.txt"), "bee");
}

// Beyond `ulimit -f` a write fails; the program must report that, not die of SIGXFSZ.
TEST_F(SafeCopy, FileSizeLimitIsAnOrdinaryFailure) {
    const std::string src = Dir("src") + "/big";
    const std::string dstDir = Dir("dst");
    WriteFile(src, std::string(1 << 20, 'b'));
    WriteFile(dstDir + "/big", "old");
    WriteFile(dstDir + "/list.txt", "old list");

    auto child = [&] {
        // The limit is 65536 bytes, far below the 1 MiB of both the copy and the list, so each of
        // them hits it in mid-write. It is set in the child only, so the test process can go on
        // writing large files.
        const struct rlimit limit = {64 << 10, 64 << 10};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        try {
            CopyOneFile(src, dstDir + "/big");
            std::cerr << "the copy succeeded";
            std::_Exit(1);
        } catch (const FileActionError& e) {
            // Getting here at all shows that SIGXFSZ did not end the process; its default action
            // would, and the parent would then see a signal instead of exit code 0.
            if (e.code() != std::errc::file_too_large) {
                std::cerr << e.what();
                std::_Exit(1);
            }
        }
        std::error_code ec;
        // Fails on success as well as on a wrong error; ec is looked at only after the save has
        // returned false.
        if (SaveStringToFile(dstDir + "/list.txt", std::string(1 << 20, 'l'), ec) ||
            ec != std::errc::file_too_large) {
            std::cerr << "list: " << ec.message();
            std::_Exit(1);
        }
        std::_Exit(0);
    };

    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");

    EXPECT_EQ(Entries(dstDir), (std::vector<std::string>{"big", "list.txt"}));
    EXPECT_EQ(ReadFile(dstDir + "/big"), "old");
    EXPECT_EQ(ReadFile(dstDir + "/list.txt"), "old list");
}

TEST_F(SafeCopy, ACopyKilledHalfWayLeavesNothingBehind) {
    const std::string src = Dir("src") + "/a";
    const std::string dstDir = Dir("dst");
    WriteFile(src, std::string(12 << 20, 'k'));
    WriteFile(dstDir + "/a", "old");

    // SIGKILL cannot be caught, so no destructor or handler can tidy up. The directory stays clean
    // only because the partial file never had a name and the kernel frees it with its last
    // descriptor.
    EXPECT_EXIT(CopyOneFile(src, dstDir + "/a",
                            [](std::int64_t, std::int64_t) {
                                ::kill(::getpid(), SIGKILL);
                                return ProgressAnswer::Continue;
                            }),
                ::testing::KilledBySignal(SIGKILL), "");

    EXPECT_EQ(Entries(dstDir), std::vector<std::string>{"a"});
    EXPECT_EQ(ReadFile(dstDir + "/a"), "old");
}

// Where a file system has no unnamed files, the temporary has a hidden name until it is placed.
TEST_F(SafeCopy, ANamedTemporaryTakesOrReplacesItsNameOrGoes) {
    const std::string sDir = Dir("dst");
    WriteFile(sDir + "/taken", "old");
    std::error_code ec;
    // One name exists and one does not, so placing has to work both as a replacement and as a
    // first creation.
    for (const char* sTarget : {"taken", "free"}) {
        // The kind is forced, so the named way is tested even on a file system that has unnamed
        // files.
        PendingFile file = PendingFile::Create(sDir, 0640, ec, PendingFile::Kind::Named);
        ASSERT_TRUE(file.valid()) << ec.message();
        ASSERT_TRUE(file.named());
        ASSERT_EQ(::write(file.fd(), "new", 3), 3);
        ASSERT_TRUE(file.place(sDir + "/" + sTarget, true, ec)) << ec.message();
        EXPECT_EQ(ReadFile(sDir + "/" + sTarget), "new");
    }
    {
        // Never placed, so its destructor at the end of this block must remove the hidden file.
        PendingFile unplaced = PendingFile::Create(sDir, 0640, ec, PendingFile::Kind::Named);
        // Without this check the final listing would prove nothing, as the file might never have
        // had a name.
        ASSERT_TRUE(fs::exists(unplaced.name()));
    }
    EXPECT_EQ(Entries(sDir), (std::vector<std::string>{"free", "taken"}));
}

// Makes this process's file systems refuse unnamed files, as some do (EOPNOTSUPP): every openat
// with O_TMPFILE fails. For a forked child only: it cannot be undone.
bool RefuseUnnamedFiles() {
#if defined(__x86_64__) || defined(__aarch64__)
    // O_TMPFILE contains the O_DIRECTORY bit, and the filter's JSET test is true when any bit of
    // the mask is set. Leaving that bit in would also refuse plain opens of directories.
    constexpr unsigned kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;
    // Jump counts are relative to the next instruction. A call other than openat skips three and
    // lands on ALLOW, the last entry. For openat the flags are loaded: with the bit set, control
    // falls through to the EOPNOTSUPP return; without it, one instruction is skipped, again to
    // ALLOW. Adding an instruction means recounting both jumps.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        // The low half of the flags argument (both architectures are little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpfileBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel accepts a filter from an unprivileged process only after it has given up gaining
    // new privileges, so the order of the two calls matters.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

// Where unnamed files are refused, a copy writes under a hidden name; killed, it leaves that
// name, and the next copy into the directory removes it.
TEST_F(SafeCopy, WithoutUnnamedFilesAKilledCopysTemporaryGoesWithTheNextCopy) {
    // The filter is tried in a throwaway child first, because installing it here would bind the
    // test process for good.
    const pid_t probe = ::fork();
    if (probe == 0) std::_Exit(RefuseUnnamedFiles() ? 0 : 3);
    int status = 0;
    ASSERT_EQ(::waitpid(probe, &status, 0), probe);
    // The exit status has a meaning only if the child exited by itself, so WIFEXITED is asked
    // first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        GTEST_SKIP() << "this system does not let a process filter its own system calls";
    }
    const std::string sSrc = Dir("src");
    const std::string dstDir = Dir("dst");
    WriteFile(sSrc + "/big", std::string(12 << 20, 'k'));
    WriteFile(sSrc + "/small", "small");
    WriteFile(dstDir + "/big", "old");
    WriteFile(dstDir + "/small", "old small");
    auto child = [&] {
        if (!RefuseUnnamedFiles()) std::_Exit(3);
        try {
            CopyOneFile(sSrc + "/small", dstDir + "/small");  // replaces: a rename
            CopyOneFile(sSrc + "/small", dstDir + "/new");    // a free name
        } catch (const std::exception& e) {
            std::cerr << e.what();
            std::_Exit(1);
        }
        // Outside the try block, since no return is expected: the first report kills the process.
        // If the copy did finish, the exit code below would fail the test.
        CopyOneFile(sSrc + "/big", dstDir + "/big", [](std::int64_t, std::int64_t) {
            ::kill(::getpid(), SIGKILL);
            return ProgressAnswer::Continue;
        });
        std::_Exit(1);
    };
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGKILL), "");

    EXPECT_EQ(ReadFile(dstDir + "/small"), "small");
    EXPECT_EQ(ReadFile(dstDir + "/new"), "small");
    EXPECT_EQ(ReadFile(dstDir + "/big"), "old");
    const std::vector<std::string> left = Entries(dstDir);
    // Three real files and the killed copy's hidden one.
    ASSERT_EQ(left.size(), 4u);
    // A dot sorts before letters, so the temporary comes first. rfind with position 0 looks only
    // at the start of the string, which makes it a test for a prefix.
    EXPECT_EQ(left[0].rfind(".pairsift-", 0), 0u) << left[0];

    ActionReport report;
    // Runs in the test process, which has no filter. The killed child has been waited for, so its
    // id no longer belongs to a process and its temporary counts as abandoned.
    CopyFilesTo(*SetOf(sSrc, {"small"}), dstDir, report);
    EXPECT_EQ(Entries(dstDir), (std::vector<std::string>{"big", "new", "small"}));
}

// The child exits at once, and waitpid collects it. Without the wait it would remain as a zombie,
// and its id would still count as an existing process.
pid_t DeadProcessId() {
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A copy into a directory removes the hidden temporaries of copies that were killed, and no other.
TEST_F(SafeCopy, ACopyRemovesTheTemporariesOfDeadCopiesOnly) {
    const std::string sDir = Dir("dst");
    Dir("src");
    WriteFile(root_ + "/src/x", "x");
    std::error_code ec;
    // A live copy's temporary, and its name's parts: .pairsift-HOST-PID-START-RANDOM.tmp
    PendingFile live = PendingFile::Create(sDir, 0600, ec, PendingFile::Kind::Named);
    ASSERT_TRUE(live.valid()) << ec.message();
    const std::string sLive = fs::path(live.name()).filename();
    std::vector<std::string> parts;
    std::stringstream in(sLive);
    // Splitting at the dashes gives five parts: the prefix, host, process id, start, and the
    // random part with its .tmp ending. The cases below borrow the real host and start from them.
    for (std::string sPart; std::getline(in, sPart, '-');) parts.push_back(sPart);
    ASSERT_EQ(parts.size(), 5u) << sLive;
    const std::string sHost = parts[1], sStart = parts[3];
    const std::string sDead = std::to_string(DeadProcessId());
    auto name = [&](const std::string& host, const std::string& pid, const std::string& start,
                    const char* random) {
        return ".pairsift-" + host + "-" + pid + "-" + start + "-" + random + ".tmp";
    };
    // Any value other than our own host will do; the test for equality keeps the two from
    // coinciding by chance.
    const std::string sOtherHost = sHost == "00000000" ? "00000001" : "00000000";
    // The same process id with another start time stands for an earlier process whose id was given
    // out again, so that owner is dead although the id is in use.
    const std::string sLaterStart = std::to_string(std::stoull(sStart) + 1);

    // The flag tells whether the file must survive. Only the first two may go, since only there is
    // the owner on this machine, provably gone, and the file not locked.
    const std::vector<std::pair<std::string, bool>> cases = {
        {name(sHost, sDead, sStart, "00000000000000a1"), false},          // its process is gone
        {name(sHost, parts[2], sLaterStart, "00000000000000a2"), false},  // our id, reused
        {name(sOtherHost, sDead, sStart, "00000000000000a3"), true},      // another machine's
        {name(sHost, sDead, sStart, "00000000000000a4"), true},           // locked: still written
        {name(sHost, parts[2], sStart, "00000000000000a5"), true},        // ours, closed, unnamed
        {".pairsift-0123456789abcdef.tmp", true},                         // no owner to prove dead
        {".pairsift-notes.txt", true},                                    // not a temporary
    };
    for (const auto& [sName, bKept] : cases) WriteFile(sDir + "/" + sName, "partial");
    // Index 3 is the case marked as locked, so the order of the list matters. The lock belongs to
    // this open descriptor and lasts until locked is destroyed at the end of the test.
    UniqueFd locked(::open((sDir + "/" + cases[3].first).c_str(), O_RDONLY));
    ASSERT_EQ(::flock(locked.get(), LOCK_EX), 0);

    ActionReport report;
    CopyFilesTo(*SetOf(root_ + "/src", {"x"}), sDir, report);

    // The copied file and the live temporary are not in the list of cases, so they are added by
    // hand.
    std::vector<std::string> expected = {"x", sLive};
    for (const auto& [sName, bKept] : cases)
        if (bKept) expected.push_back(sName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(sDir), expected);
}

// A session's copy waits, closed, under its hidden name until commit: another session's clean-up
// in the directory finds its owner alive and leaves it, while a dead process's temporary goes.
TEST_F(SafeCopy, AnotherCleanUpLeavesAPendingCopyAndRemovesADeadProcesssTemporary) {
    const std::string sSrc = Dir("src");
    const std::string sDir = Dir("dst");
    WriteFile(sSrc + "/a", "content");
    CopySession session(sDir);
    // Until commit the directory holds just the hidden name and no file a, which is why the
    // listing taken next has exactly one entry.
    session.copy(sSrc + "/a", sDir + "/a");
    const std::vector<std::string> pending = Entries(sDir);
    ASSERT_EQ(pending.size(), 1u);
    // Host and start are those of this process and only the id is swapped, so the missing process
    // is the one reason to treat the file as abandoned.
    ProcessOwner dead = ThisProcess();
    dead.pid = static_cast<ProcessId>(DeadProcessId());
    const std::string sDeadTemp = TemporaryName(dead, 0xa1);
    WriteFile(sDir + "/" + sDeadTemp, "partial");

    // The return value counts the files removed: the dead one, not the session's.
    EXPECT_EQ(RemoveDeadTemporaries(sDir), 1u);
    EXPECT_EQ(Entries(sDir), pending);

    std::vector<CommittedCopy> results;
    session.commit(results);
    // One copy was made in the session, so commit reports one result; the check also guards the
    // access to results[0].
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, CommittedCopy::Outcome::Placed);
    EXPECT_EQ(ReadFile(sDir + "/a"), "content");
    EXPECT_EQ(Entries(sDir), std::vector<std::string>{"a"});
}

}  // namespace
