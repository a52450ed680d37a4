// SPDX-License-Identifier: GPL-3.0-or-later
// The tree walk on real trees, against a plain serial walk of the same tree.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/platform.h"
#include "core/tree_walk.h"
#include "tests/core/tree_walk_check.h"
#include "tests/sys_call_faults.h"
#include "tests/temp_dir.h"

using namespace pairsift;
using namespace pairsift::tree;
namespace fs = std::filesystem;

namespace {

using namespace pairsift::testing;

// Runs WalkTree over real temporary trees and compares the answer with ReferenceWalk, a plain
// recursive walk, or with shapes written by hand. Failures, stops and changes in mid-walk are
// brought about by putting another getdents64 into the table behind sys::calls(); these
// replacements are plain functions that cannot capture, so they read file-level variables which a
// test must set before it starts the walk. Cases that need a lower descriptor limit or another
// user run through InChild, which keeps such settings out of the test process. KeepingSink covers
// the second way of handing over files, in numbered parts instead of inside the directories.
void WriteFile(const std::string& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Goes through the same platform function as the identities the walk is checked against, so the
// two can be compared as plain values.
FileIdentity IdentityOfStat(const struct stat& st) {
    return platform::IdentityFrom(static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino));
}

// The serial walk the parallel one must agree with: recursive, by full paths, in the order the
// system lists each directory, under the same rules.
void ReferenceWalk(const std::string& abs, const std::string& rel, dev_t rootDevice,
                   std::vector<RefDir>& out) {
    RefDir dir{rel, {}};
    // Subdirectories wait here until the directory itself has been put out, which gives parents
    // before children and siblings in listing order.
    std::vector<std::string> subdirs;
    for (const fs::directory_entry& e : fs::directory_iterator(abs)) {
        const std::string name = e.path().filename().native();
        if (name[0] == '.') continue;
        struct stat st;
        // lstat does not follow links, so a link to a directory is not taken for a directory
        // below. It then fails the regular-file test too and is left out.
        if (lstat(e.path().c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A directory on another device is left out here without a word, while the walk under
            // test also tells it as skipped.
            if (st.st_dev == rootDevice) subdirs.push_back(name);
            continue;
        }
        // stat follows links: a link to a file gets the size and identity of its target, a
        // dangling link fails, and a fifo is not a regular file.
        if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            dir.files.push_back({name, st.st_size, IdentityOfStat(st)});
    }
    // Must come before the recursion, since the tests compare the order of directories as well as
    // their content.
    out.push_back(std::move(dir));
    for (const std::string& name : subdirs)
        ReferenceWalk(abs + "/" + name, rel.empty() ? name : rel + "/" + name, rootDevice, out);
}

std::vector<RefDir> ReferenceWalk(const std::string& root) {
    struct stat st;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(stat(root.c_str(), &st), 0);
    std::vector<RefDir> out;
    ReferenceWalk(root, "", st.st_dev, out);
    return out;
}

// The walk in a few lines of text, for answers that come from another process.
std::string Summary(const TreeWalk& walk) {
    std::ostringstream os;
    std::size_t nFiles = 0;
    for (const TreeDirectory& d : walk.directories) nFiles += d.files.size();
    os << "complete=" << walk.complete() << " dirs=" << walk.directories.size()
       << " files=" << nFiles << "\n";
    // The error goes out as a number, so a test can build the expected line from a constant such
    // as EACCES.
    for (const SkippedDirectory& s : walk.skipped)
        os << "skip " << s.path << " " << ReasonName(s.reason) << " " << s.error.value() << "\n";
    return os.str();
}

// Runs fn in a child process (set up by prepare there) and returns what it printed.
std::string InChild(const std::function<void()>& prepare, const std::function<std::string()>& fn) {
    int fds[2];
    // This text equals no expected summary, so the calling test fails on its comparison.
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Limits and user ids set here end with the child; the test process keeps its own.
        prepare();
        const std::string text = fn();
        const ssize_t n = write(fds[1], text.data(), text.size());
        // _exit runs no destructors and no exit handlers. With a normal exit the child could clean
        // up objects it shares by copy with the parent, such as the temporary tree. A short write
        // counts as failure.
        _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // The parent has to close its own copy of the writing end, or the read below would never see
    // the end of the data.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // Read to the end before waiting: a child blocked on a full pipe could not exit, and a parent
    // already in waitpid would not empty it.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A crash or a failed prepare changes the text even if a full summary had arrived, so it
    // cannot pass unseen.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "(child failed)";
    return text;
}

// A mount inside a test's tree, taken away again before the tree is removed.
struct Mount {
    std::string target;
    // Whether the mount succeeded. The constructor does not throw, so a test must check this
    // before it relies on the mount.
    bool made = false;
    Mount(const char* source, const std::string& where, const char* type, unsigned long flags)
        : target(where), made(mount(source, where.c_str(), type, flags, nullptr) == 0) {}
    // A Mount is declared after its TempDir and so destroyed before it, which takes the mount away
    // while the tree still stands. MNT_DETACH lets that succeed even if something below is still
    // in use.
    ~Mount() {
        if (made) umount2(target.c_str(), MNT_DETACH);
    }
};

// One tree of the table: how to build it and what the walk must find.
struct TreeCase {
    // Becomes part of the test's name, so it holds letters only and must differ from row to row.
    const char* name;
    std::function<void(const std::string& root)> build;
    // Written by hand and not taken from ReferenceWalk, so a mistake that both walks share still
    // shows.
    Shape expected;
};

class TreeTable : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeTable, FindsWhatTheSerialWalkFinds) {
    TempDir dir;
    GetParam().build(dir.path());
    // The answer may not depend on the number of threads, neither in content nor in order.
    for (unsigned threads : {1u, 4u, 0u}) {
        const TreeWalk walk = WalkTree(dir.path(), {}, nullptr, threads);
        ASSERT_TRUE(walk.complete()) << threads;
        EXPECT_EQ(Skips(walk), "");
        const std::vector<RefDir> found = Flatten(walk);
        // Compares names, sizes, identities and the order of everything; the shape below looks at
        // paths and names only.
        EXPECT_EQ(found, ReferenceWalk(dir.path())) << threads << " threads";
        EXPECT_EQ(ShapeOf(found), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeTable,
    ::testing::Values(
        TreeCase{"Empty", [](const std::string&) {}, {{"", {}}}},
        TreeCase{"Flat",
                 [](const std::string& r) {
                     WriteFile(r + "/a.txt", 3);
                     WriteFile(r + "/b", 0);
                     // The byte FF occurs in no valid UTF-8 text, so this checks that names pass
                     // through as bytes. The hyphen also ends the hex escape, which would
                     // otherwise take in following hex digits.
                     WriteFile(r + "/bad-\xFF-name", 7);
                 },
                 {{"", {"a.txt", "b", "bad-\xFF-name"}}}},
        TreeCase{"Nested",
                 [](const std::string& r) {
                     // a/b holds no file of its own and must still come as a directory with an
                     // empty list.
                     fs::create_directories(r + "/a/b/c");
                     fs::create_directories(r + "/empty");
                     WriteFile(r + "/top", 1);
                     WriteFile(r + "/a/one", 2);
                     WriteFile(r + "/a/b/c/deep", 3);
                     WriteFile(r + "/a/b/c/deeper", 4);
                 },
                 {{"", {"top"}},
                  {"a", {"one"}},
                  {"a/b", {}},
                  {"a/b/c", {"deep", "deeper"}},
                  {"empty", {}}}},
        TreeCase{"HiddenNamesLeftOut",
                 [](const std::string& r) {
                     // The hidden directory is not entered at all, so the plain name f inside it
                     // does not appear either.
                     fs::create_directories(r + "/.hidden-dir/inner");
                     WriteFile(r + "/.hidden-dir/inner/f", 1);
                     WriteFile(r + "/.hidden-file", 1);
                     fs::create_directories(r + "/shown");
                     WriteFile(r + "/shown/.dot", 1);
                     WriteFile(r + "/shown/plain", 1);
                 },
                 {{"", {}}, {"shown", {"plain"}}}},
        TreeCase{"LinksFifosAndOtherKinds",
                 [](const std::string& r) {
                     fs::create_directories(r + "/real/sub");
                     WriteFile(r + "/real/target", 9);
                     WriteFile(r + "/real/sub/inner", 1);
                     // Left out under its own name, but reached through link-to-hidden: the name
                     // of the link decides, not that of its target.
                     WriteFile(r + "/.hidden-target", 5);
                     fs::create_symlink(r + "/real/target", r + "/link-to-file");
                     // A relative target is resolved from the directory the link lies in, here the
                     // root.
                     fs::create_symlink(".hidden-target", r + "/link-to-hidden");
                     fs::create_directory_symlink(r + "/real", r + "/link-to-dir");
                     fs::create_symlink(r + "/nowhere", r + "/dangling");
                     // ASSERT returns from this lambda only; the test that called build goes on
                     // and is marked as failed.
                     ASSERT_EQ(mkfifo((r + "/fifo").c_str(), 0600), 0);
                 },
                 {{"", {"link-to-file", "link-to-hidden"}},
                  {"real", {"target"}},
                  {"real/sub", {"inner"}}}}),
    [](const ::testing::TestParamInfo<TreeCase>& row) { return std::string(row.param.name); });

TEST(TreeWalk, LinkToFileHasTheTargetsSizeAndIdentity) {
    TempDir dir;
    WriteFile(dir / "target", 12);
    fs::create_symlink(dir / "target", dir / "link");
    const TreeWalk walk = WalkTree(dir.path());
    ASSERT_EQ(walk.directories.size(), 1u);
    const TreeFiles& files = walk.directories[0].files;
    ASSERT_EQ(files.size(), 2u);
    // Either of the two may be listed first. Both must say 12, so the check holds in any order,
    // and a size taken from the link itself would be the length of its target path.
    EXPECT_EQ(files[0].size, 12);
    EXPECT_EQ(files[0].identity, files[1].identity);
    std::error_code ec;
    EXPECT_EQ(files[0].identity, platform::IdentityOf(dir / "target", ec));
}

TEST(TreeWalk, AWideDirectoryIsSharedAndKeepsItsListingOrder) {
    TempDir dir;
    fs::create_directories(dir / "wide");
    // Sizes run from 0 to 6, so a size given to the wrong name has a good chance of showing.
    for (int i = 0; i < 20000; ++i) WriteFile(dir / Name("wide/f", i), i % 7);
    for (int i = 0; i < 50; ++i) fs::create_directories(dir / Name("wide/d", i));
    WalkProgress progress;
    const TreeWalk walk = WalkTree(dir.path(), {}, &progress, 8);
    ASSERT_TRUE(walk.complete());
    EXPECT_EQ(Flatten(walk), ReferenceWalk(dir.path()));
    // The root, wide and its 50 subdirectories.
    EXPECT_EQ(progress.directories.load(), 52u);
    EXPECT_EQ(progress.files.load(), 20000u);
}

TEST(TreeWalk, RootThatCannotBeOpenedIsTold) {
    TempDir dir;
    WriteFile(dir / "file", 1);
    // One root does not exist, the other exists but is no directory. Both are an error of the
    // whole walk and not an entry among the skipped.
    for (const std::string& root : {dir / "missing", dir / "file"}) {
        const TreeWalk walk = WalkTree(root);
        EXPECT_FALSE(walk.complete());
        EXPECT_TRUE(walk.rootError) << root;
        EXPECT_TRUE(walk.directories.empty());
    }
}

// Builds a chain of nDepth directories, each with one file, by descriptors: its full path is
// longer than one call takes. Returns the relative path of the deepest.
std::string BuildChain(const std::string& root, int nDepth) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string rel;
    for (int i = 0; i < nDepth; ++i) {
        // Starting at 10000 keeps each name at 11 bytes, so 1000 levels make 11 * 1000 + 999
        // slashes = 11999 bytes.
        const std::string name = Name("level-", 10000 + i);
        EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        // The child is opened through its parent's descriptor before that is closed, so the chain
        // needs two directory descriptors at a time, however deep it goes.
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        const int file = openat(fd, "file", O_WRONLY | O_CREAT, 0644);
        EXPECT_EQ(write(file, "x", 1), 1);
        close(file);
        if (!rel.empty()) rel.push_back('/');
        rel.append(name);
    }
    close(fd);
    return rel;
}

// Removes what std::filesystem cannot reach by full path: everything below dirFd.
void RemoveBelow(int dirFd) {
    // closedir closes the descriptor it was given, so the stream gets a duplicate and dirFd stays
    // usable for openat and unlinkat.
    DIR* d = fdopendir(dup(dirFd));
    // The names are collected before anything is removed, so the listing does not change under
    // readdir. The stream is also closed before the recursion, which leaves one descriptor open
    // per level.
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") entries.emplace_back(name, e->d_type == DT_DIR);
    }
    closedir(d);
    for (const auto& [name, isDir] : entries) {
        if (isDir) {
            // O_NOFOLLOW makes sure the removal cannot leave the tree through a link.
            const int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            RemoveBelow(sub);
            close(sub);
        }
        // AT_REMOVEDIR works on empty directories only, which is why the contents go first.
        unlinkat(dirFd, name.c_str(), isDir ? AT_REMOVEDIR : 0);
    }
}

TEST(TreeWalk, DeepChainLongerThanAPath) {
    TempDir dir;
    constexpr int kDepth = 1000;
    const std::string deepest = BuildChain(dir.path(), kDepth);
    // Makes sure the chain really is too long for one call, by more than two lengths of 4096.
    ASSERT_GT(deepest.size() + dir.path().size(), 4096u * 2);
    const TreeWalk walk = WalkTree(dir.path());
    ASSERT_TRUE(walk.complete());
    EXPECT_EQ(Skips(walk), "");
    // The root counts as a directory besides the levels below it.
    ASSERT_EQ(walk.directories.size(), kDepth + 1u);
    std::string expected;
    for (std::size_t i = 1; i < walk.directories.size(); ++i) {
        if (i > 1) expected.push_back('/');
        // Directory 1 is the first below the root, so its number is 10000 + 1 - 1, the one
        // BuildChain began with.
        expected.append("level-").append(std::to_string(10000 + i - 1));
        EXPECT_EQ(walk.directories[i].path, expected);
        ASSERT_EQ(walk.directories[i].files.size(), 1u);
        EXPECT_EQ(walk.directories[i].files[0].size, 1);
        // An identity of zero marks a file whose stat failed, so this shows that files could be
        // examined at that depth.
        EXPECT_NE(walk.directories[i].files[0].identity, 0u);
    }
    EXPECT_EQ(walk.directories.back().path, deepest);
    // Has to happen before the end of the test, where the temporary directory's own removal would
    // meet the long paths.
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    RemoveBelow(fd);
    close(fd);
}

TEST(TreeWalk, ManyFoldersWithFewDescriptors) {
    TempDir dir;
    constexpr int kFolders = 10000;
    for (int i = 0; i < kFolders; ++i) {
        // Folder 1234 becomes g12/d1234, so there are 100 groups of 100 folders each.
        const std::string sub = dir / (Name("g", i / 100) + Name("/d", i));
        fs::create_directories(sub);
        for (int f = 0; f < 3; ++f) WriteFile(sub + Name("/f", f), f);
    }
    const std::string text = InChild(
        [] {
            // Both the soft and the hard limit, far below the number of folders: the walk cannot
            // keep a descriptor for each one it still has to read.
            const rlimit limit{256, 256};
            setrlimit(RLIMIT_NOFILE, &limit);
        },
        [&] { return Summary(WalkTree(dir.path(), {}, nullptr, 16)); });
    // 10000 folders, 100 groups and the root make 10101 directories. The missing skip lines show
    // that running short of descriptors cost nothing.
    EXPECT_EQ(text, "complete=1 dirs=10101 files=30000\n");
}

TEST(TreeWalk, UnreadableDirectoryIsReportedAndTheRestRead) {
    TempDir dir;
    fs::create_directories(dir / "open/inner");
    fs::create_directories(dir / "locked/inner");
    WriteFile(dir / "open/inner/f", 1);
    WriteFile(dir / "locked/f", 1);
    WriteFile(dir / "top", 1);
    chmod((dir / "locked").c_str(), 0);
    // Root reads any directory: the walk runs as another user then, in a child.
    const bool asRoot = geteuid() == 0;
    if (asRoot) chmod(dir.path().c_str(), 0755);  // mkdtemp made it the owner's alone
    const std::string text = InChild(
        [asRoot] {
            // The group goes first, since a process that has given up root may no longer change
            // it. On failure the exit code makes InChild mark the text as failed.
            if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        },
        [&] { return Summary(WalkTree(dir.path(), {}, nullptr, 4)); });
    // Restored before the comparison, so that the tree can be removed whatever the outcome.
    chmod((dir / "locked").c_str(), 0755);
    // The directories are the root, open and open/inner; the files are top and open/inner/f. The
    // locked folder counts as skipped and not as a directory.
    EXPECT_EQ(text, "complete=1 dirs=3 files=2\nskip locked unreadable " +
                        std::to_string(EACCES) + "\n");
}

// Whether fd is open on the directory whose inode is ino.
bool IsDirectory(int fd, ino_t ino) {
    struct stat st;
    // The inode number alone is enough while the tree lies on one file system; across several it
    // could name two directories.
    return fstat(fd, &st) == 0 && st.st_ino == ino;
}

// Reading entries that fails with EIO in one chosen directory only.
ino_t gFailingDirectory = 0;
ssize_t GetdentsFailingIn(int fd, void* buffer, size_t nBytes) {
    if (IsDirectory(fd, gFailingDirectory)) {
        // The replacement has to keep the contract of the system call: minus one as the result,
        // with the reason in errno.
        errno = EIO;
        return -1;
    }
    return ::getdents64(fd, buffer, nBytes);
}

TEST(TreeWalk, DirectoryWhoseReadingFailsIsReportedWithTheReason) {
    TempDir dir;
    fs::create_directories(dir / "bad/below");
    fs::create_directories(dir / "good");
    WriteFile(dir / "bad/f", 1);
    WriteFile(dir / "good/f", 1);
    struct stat st;
    ASSERT_EQ(stat((dir / "bad").c_str(), &st), 0);
    // Set before the walk starts, since the replaced call may run on the walk's threads.
    gFailingDirectory = st.st_ino;
    SysCallFaults faults;
    sys::calls().getdents64 = GetdentsFailingIn;
    const TreeWalk walk = WalkTree(dir.path());
    ASSERT_TRUE(walk.complete());
    // bad/below is not told on its own, because a directory whose entries cannot be read does not
    // reveal its children.
    ASSERT_EQ(walk.skipped.size(), 1u);
    EXPECT_EQ(walk.skipped[0].path, "bad");
    EXPECT_EQ(walk.skipped[0].reason, SkipReason::Unreadable);
    EXPECT_EQ(walk.skipped[0].error, std::error_code(EIO, std::generic_category()));
    EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {}}, {"good", {"f"}}}));
}

TEST(TreeWalk, OtherFileSystemInsideIsSkippedAndTold) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    fs::create_directories(dir / "a/mnt");
    WriteFile(dir / "a/f", 1);
    const Mount tmpfs("none", dir / "a/mnt", "tmpfs", 0);
    ASSERT_TRUE(tmpfs.made) << strerror(errno);
    // Written after the mount, so the file lies on the other file system and must not appear among
    // those found.
    WriteFile(dir / "a/mnt/inside", 1);
    const TreeWalk walk = WalkTree(dir.path());
    ASSERT_TRUE(walk.complete());
    EXPECT_EQ(Skips(walk), "a/mnt other-device;");
    EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {}}, {"a", {"f"}}}));
    // The reference leaves out other devices as well, so the two agree even with a mount in the
    // tree.
    EXPECT_EQ(Flatten(walk), ReferenceWalk(dir.path()));
}

TEST(TreeWalk, BindMountLoopIsEnteredOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    const std::string root = dir.Dir("root");
    fs::create_directories(root + "/sub/loop");
    WriteFile(root + "/sub/f", 1);
    // The bind mount shows root itself, with the same device and inode, so a check of the device
    // alone would let it pass and sub/f would come again as sub/loop/sub/f.
    const Mount loop(root.c_str(), root + "/sub/loop", nullptr, MS_BIND);
    ASSERT_TRUE(loop.made) << strerror(errno);
    const TreeWalk walk = WalkTree(root);
    ASSERT_TRUE(walk.complete());
    EXPECT_EQ(Skips(walk), "sub/loop repeated;");
    EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {}}, {"sub", {"f"}}}));
}

TEST(TreeWalk, DirectoryReachedTwiceIsHandedOverOnceWhereTheOrderMeetsItFirst) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    const std::string root = dir.Dir("root");
    for (const char* name : {"p", "q"}) fs::create_directories(root + "/" + name + "/x");
    WriteFile(root + "/p/x/f", 1);
    // Each of p/x and q/x shows the same directory: whichever the order meets first is walked.
    const Mount bind((root + "/p/x").c_str(), root + "/q/x", nullptr, MS_BIND);
    ASSERT_TRUE(bind.made) << strerror(errno);
    std::vector<std::string> order;
    // The listing order is the file system's choice, so the test reads it to learn which of p and
    // q comes first.
    for (const auto& e : fs::directory_iterator(root)) order.push_back(e.path().filename());
    const std::string first = order[0] + "/x";
    const std::string second = order[1] + "/x";
    for (unsigned threads : {1u, 8u}) {
        const TreeWalk walk = WalkTree(root, {}, nullptr, threads);
        ASSERT_TRUE(walk.complete());
        // With eight threads the second may well be reached before the first, yet the one told as
        // repeated must still be the one later in the order.
        EXPECT_EQ(Skips(walk), second + " repeated;");
        EXPECT_EQ(ShapeOf(Flatten(walk)),
                  (Shape{{"", {}}, {"p", {}}, {"q", {}}, {first, {"f"}}}));
    }
}

// Reading entries that, the first time it reads the directory gSwapWhenReading, runs gSwap: the
// walk has listed and examined the root by then, and not yet opened the root's other subdirectory.
ino_t gSwapWhenReading = 0;
std::function<void()> gSwap;
ssize_t GetdentsThenSwap(int fd, void* buffer, size_t nBytes) {
    // An emptied gSwap keeps the exchange from running again: a directory is read until a call
    // returns nothing, so this function sees the same one more than once.
    if (IsDirectory(fd, gSwapWhenReading) && gSwap) {
        gSwap();
        gSwap = nullptr;
    }
    return ::getdents64(fd, buffer, nBytes);
}

TEST(TreeWalk, DirectoryReplacedAfterItWasListedIsNotReadInItsPlace) {
    TempDir outside;
    // If the walk followed the link put in place of a listed directory, this file would show up in
    // the answer.
    WriteFile(outside / "secret", 1);
    for (const bool byLink : {false, true}) {
        TempDir dir;
        for (const char* name : {"p", "q"}) WriteFile(dir.Dir(name) + "/own", 1);
        std::vector<std::string> order;
        for (const auto& e : fs::directory_iterator(dir.path()))
            order.push_back(e.path().filename());
        // With one thread, the first subdirectory in listing order is read next, then the other.
        struct stat st;
        ASSERT_EQ(stat((dir / order[0]).c_str(), &st), 0);
        // The exchange is tied to the reading of the first subdirectory, at which point the second
        // is known by name and identity but not opened.
        gSwapWhenReading = st.st_ino;
        const std::string other = dir / order[1];
        gSwap = [&] {
            // Moved aside and not removed: the old directory keeps its inode number in use, so the
            // new one cannot be given the same number and pass for it. The hidden name keeps it
            // out of the walk.
            fs::rename(other, dir / ".old");
            if (byLink) {
                fs::create_directory_symlink(outside.path(), other);
            } else {
                fs::create_directory(other);
                WriteFile(other + "/intruder", 1);
            }
        };
        SysCallFaults faults;
        sys::calls().getdents64 = GetdentsThenSwap;
        const TreeWalk walk = WalkTree(dir.path(), {}, nullptr, 1);
        ASSERT_TRUE(walk.complete());
        // The replacement is told as a vanished directory in both cases, whether it is a link or a
        // real directory.
        EXPECT_EQ(Skips(walk), order[1] + " vanished;") << byLink;
        // Neither secret nor intruder appears, nor the file of the directory that was moved away.
        EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {}}, {order[0], {"own"}}})) << byLink;
    }
}

// Reading entries that asks for a stop once it has been called often enough.
std::stop_source* gStopSource = nullptr;
// Atomic because the walk's threads count it down together.
std::atomic<int> gReadsBeforeStop{0};
ssize_t GetdentsThenStop(int fd, void* buffer, size_t nBytes) {
    // fetch_sub returns the value before the subtraction, so exactly one call meets zero: starting
    // from 300 it is the 301st. Later calls see negative numbers and ask for nothing.
    if (gReadsBeforeStop.fetch_sub(1) == 0) gStopSource->request_stop();
    return ::getdents64(fd, buffer, nBytes);
}

TEST(TreeWalk, StoppedWalkSaysSoAndHandsOverNothing) {
    TempDir dir;
    for (int i = 0; i < 300; ++i) WriteFile(dir.Dir(Name("d", i)) + "/f", 1);
    {
        std::stop_source early;
        // The stop is asked for before the walk begins, so even the root must not be handed over.
        early.request_stop();
        const TreeWalk walk = WalkTree(dir.path(), early.get_token());
        EXPECT_TRUE(walk.stopped);
        EXPECT_FALSE(walk.complete());
        EXPECT_TRUE(walk.directories.empty());
    }
    std::stop_source midway;
    // The replaced call uses this pointer, so it must be set before the walk and the source must
    // live until the walk ends.
    gStopSource = &midway;
    // Of about 600 reads, two a directory: well into the walk, well before its end.
    gReadsBeforeStop = 300;
    SysCallFaults faults;
    sys::calls().getdents64 = GetdentsThenStop;
    WalkProgress progress;
    const TreeWalk walk = WalkTree(dir.path(), midway.get_token(), &progress, 4);
    EXPECT_TRUE(walk.stopped);
    EXPECT_FALSE(walk.complete());
    // What had been read by then is dropped as a whole; a caller never gets part of a tree that
    // looks like all of it.
    EXPECT_TRUE(walk.directories.empty());
    EXPECT_TRUE(walk.skipped.empty());
    // All 300 folders and the root would make 301, so a lower count shows that the walk ended
    // early.
    EXPECT_LT(progress.directories.load(), 301u);
}

TEST(TreeWalk, DirectoriesRemovedDuringTheWalkLeaveAConsistentAnswer) {
    TempDir dir;
    const std::string root = dir.Dir("root");
    // What the tree held: directory -> files with their sizes.
    std::map<std::string, std::map<std::string, std::int64_t>> original;
    std::vector<std::string> victims;
    // Creates the entry for the root, which has no files but will be among the directories found.
    original[""];
    for (int i = 0; i < 60; ++i) {
        const std::string top = Name("t", i);
        original[top];
        for (int j = 0; j < 20; ++j) {
            const std::string sub = top + Name("/s", j);
            fs::create_directories(root + "/" + sub);
            for (int f = 0; f < 4; ++f) {
                WriteFile(root + "/" + sub + Name("/f", f), f + j);
                // The length is worked out from both numbers, so a size read from another file can
                // be noticed: s3/f2 has 5 bytes.
                original[sub][Name("f", f)] = f + j;
            }
            victims.push_back(sub);
        }
    }
    // A fixed seed gives the same order in each run, spread over the whole tree instead of folder
    // after folder.
    std::shuffle(victims.begin(), victims.end(), std::mt19937(7));
    // Round r takes every third victim from r on, so the rounds share none: 400 of the 1200 go
    // each time, and the next round starts from what is left.
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> go{false};
        std::jthread remover([&] {
            while (!go) std::this_thread::yield();
            // Half removed outright, half renamed to a hidden name (gone from the walk's view).
            for (std::size_t i = round; i < victims.size(); i += 3) {
                const std::string path = root + "/" + victims[i];
                // With an error code these calls do not throw; an exception leaving the thread's
                // function would end the whole program.
                std::error_code ec;
                if (i % 2)
                    fs::remove_all(path, ec);
                else
                    fs::rename(path, root + "/" + victims[i].substr(0, victims[i].find('/')) +
                                         Name("/.gone", i), ec);
            }
        });
        go = true;
        const TreeWalk walk = WalkTree(root, {}, nullptr, 8);
        // Joined before the results are checked, so nothing is still changing the tree and the
        // next round starts from a settled one.
        remover.join();
        ASSERT_TRUE(walk.complete());
        std::set<std::string> seen;
        for (const TreeDirectory& d : walk.directories) {
            // The tests below ask for consistency and not for a fixed result, since which victims
            // the walk still meets depends on timing.
            ASSERT_TRUE(original.count(d.path)) << d.path;
            EXPECT_TRUE(seen.insert(d.path).second) << "twice: " << d.path;
            const auto slash = d.path.rfind('/');
            if (!d.path.empty()) {  // its parent came before it
                // A path without a slash lies directly below the root, whose path is the empty
                // string.
                EXPECT_TRUE(seen.count(slash == std::string::npos ? "" : d.path.substr(0, slash)));
            }
            for (std::size_t i = 0; i < d.files.size(); ++i) {
                const auto& files = original[d.path];
                const auto it = files.find(std::string(d.files[i].name));
                ASSERT_NE(it, files.end()) << d.path << "/" << d.files[i].name;
                // A file removed between the listing and its stat is kept with its length unknown.
                if (d.files[i].identity != 0) {
                    EXPECT_EQ(d.files[i].size, it->second);
                }
            }
        }
        for (const SkippedDirectory& s : walk.skipped) {
            EXPECT_EQ(s.reason, SkipReason::Vanished) << s.path << " " << s.error.message();
            EXPECT_TRUE(original.count(s.path)) << s.path;
            // A directory is either handed over or told as skipped, not both.
            EXPECT_FALSE(seen.count(s.path)) << s.path;
        }
        EXPECT_EQ(walk.directories.front().path, "");
    }
}

// A sink that keeps what it was given, each call under the number it returned.
class KeepingSink final : public FileSink {
  public:
    // Called from the walk's threads, possibly at once. The content is copied before the lock is
    // taken, so that threads hold each other up only for the short push.
    std::uint64_t Take(unsigned thread, const std::string& path, const TreeFiles& files) override {
        std::vector<RefFile> copy;
        for (std::size_t i = 0; i < files.size(); ++i)
            copy.push_back({std::string(files[i].name), files[i].size, files[i].identity});
        std::lock_guard lock(mutex);
        maxThread = std::max(maxThread, thread);
        taken.push_back({path, std::move(copy)});
        // Still under the lock, so the number is the place of this very part. Parts are only added
        // and not removed, which keeps each number valid.
        return taken.size() - 1;
    }
    // The walk's directories as the sink's parts give them; a part handed back twice, or under
    // another directory than it was taken for, is told as such.
    std::vector<RefDir> Rebuild(const TreeWalk& walk) const {
        std::vector<RefDir> out;
        std::set<std::uint64_t> used;
        for (const TreeDirectory& d : walk.directories) {
            // With a sink the files go there, and the directory itself keeps just the list of its
            // parts.
            EXPECT_TRUE(d.files.empty()) << d.path;
            RefDir dir{d.path, {}};
            for (const TakenPart& part : d.parts) {
                EXPECT_TRUE(used.insert(part.tag).second) << "part handed back twice";
                // at throws on a number the sink never gave out, where plain indexing would read
                // past the end.
                const RefDir& got = taken.at(part.tag);
                EXPECT_EQ(got.path, d.path);
                EXPECT_EQ(got.files.size(), part.count);
                // Parts may have been taken in any order in time; joined in the order the walk
                // lists them, they must give the listing order again.
                dir.files.insert(dir.files.end(), got.files.begin(), got.files.end());
            }
            out.push_back(std::move(dir));
        }
        return out;
    }
    std::mutex mutex;
    std::vector<RefDir> taken;
    // The highest thread number seen, for checking that numbers start at zero and stay below the
    // thread count.
    unsigned maxThread = 0;
};

// Folders of every size, a wide one (listed in several batches) holding subfolders of its own.
void BuildMixedTree(const TempDir& dir) {
    WriteFile(dir / "top", 1);
    fs::create_directories(dir / "wide");
    for (int i = 0; i < 5000; ++i) WriteFile(dir / Name("wide/f", i), i % 5);
    for (int i = 0; i < 6; ++i) {
        fs::create_directories(dir / Name("wide/sub", i));
        // The subfolders hold 0, 40, 80, 120, 160 and 200 files, 600 together. The first is empty
        // on purpose.
        for (int j = 0; j < i * 40; ++j) WriteFile(dir / Name("wide/sub", i) + Name("/g", j), 2);
    }
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "a/b/c");
    WriteFile(dir / "a/one", 3);
    for (int i = 0; i < 100; ++i) WriteFile(dir / Name("a/b/c/h", i), 4);
}

TEST(TreeWalk, ASinkTakesEveryFileOnceInPartsThatGiveTheWalksOrder) {
    TempDir dir;
    BuildMixedTree(dir);
    const std::vector<RefDir> expected = ReferenceWalk(dir.path());
    for (const unsigned threads : {1u, 3u, 8u}) {
        // A fresh sink for each thread count, since the numbers it returns are places in its own
        // list.
        KeepingSink sink;
        WalkProgress progress;
        const TreeWalk walk = WalkTree(dir.path(), {}, &progress, threads, &sink);
        ASSERT_TRUE(walk.complete()) << threads;
        EXPECT_EQ(Skips(walk), "");
        EXPECT_EQ(sink.Rebuild(walk), expected) << threads << " threads";
        EXPECT_LT(sink.maxThread, threads);
        // The 5000 files of wide, the 600 of its subfolders, and 102 others: top, a/one and the
        // 100 in a/b/c.
        EXPECT_EQ(progress.files.load(), 5000u + 600u + 102u);
    }
}

// Reads gFailingDirectory's entries a few at a time, so that the test acts between them, and
// counts them in gEntriesRead; other directories are read as they are.
std::atomic<int> gEntriesRead{0};
ssize_t GetdentsFewAtATime(int fd, void* buffer, size_t nBytes) {
    if (!IsDirectory(fd, gFailingDirectory)) return ::getdents64(fd, buffer, nBytes);
    // The smaller size makes the kernel return fewer entries per call, so that many calls are
    // needed and a test can step in between two of them.
    const ssize_t nFilled = ::getdents64(fd, buffer, std::min<size_t>(nBytes, 4096));
    for (ssize_t at = 0; at < nFilled;) {
        // Entries differ in length, so each one's d_reclen leads to the next. A result of zero or
        // minus one never enters the loop and is passed on as it is.
        at += reinterpret_cast<const dirent64*>(static_cast<char*>(buffer) + at)->d_reclen;
        ++gEntriesRead;
    }
    return nFilled;
}

// Reading entries that fails with EIO in one chosen directory once it has returned enough entries
// there, after the first batches of it went to other threads.
int gEntriesBeforeFailing = 0;
ssize_t GetdentsFailingLateIn(int fd, void* buffer, size_t nBytes) {
    // Checked before reading, so the entries already returned stay valid and the error comes in
    // place of the next batch.
    if (IsDirectory(fd, gFailingDirectory) && gEntriesRead >= gEntriesBeforeFailing) {
        errno = EIO;
        return -1;
    }
    return GetdentsFewAtATime(fd, buffer, nBytes);
}

TEST(TreeWalk, AWideDirectoryWhoseReadingFailsPartWayIsReportedAndNoneOfItHandedOver) {
    TempDir dir;
    BuildMixedTree(dir);
    struct stat st;
    ASSERT_EQ(stat((dir / "wide").c_str(), &st), 0);
    std::vector<RefDir> expected;
    for (RefDir& d : ReferenceWalk(dir.path()))
        if (d.path.rfind("wide", 0) != 0) expected.push_back(std::move(d));
    for (const bool withSink : {false, true}) {
        // Set again in each round, because the count of entries read goes on from the round before
        // and would make the next one fail at once.
        gFailingDirectory = st.st_ino;
        gEntriesRead = 0;
        // wide has just over 5000 entries and a batch of 4096 bytes holds fewer than 200, so the
        // failure falls before the end but after most of the listing has been given out.
        gEntriesBeforeFailing = 4500;
        SysCallFaults faults;
        sys::calls().getdents64 = GetdentsFailingLateIn;
        KeepingSink sink;
        const TreeWalk walk = WalkTree(dir.path(), {}, nullptr, 4, withSink ? &sink : nullptr);
        ASSERT_TRUE(walk.complete());
        // The subfolders met before the failure are not told on their own, even if other threads
        // had already begun on them.
        EXPECT_EQ(Skips(walk), "wide unreadable;") << withSink;
        ASSERT_EQ(walk.skipped.size(), 1u);
        EXPECT_EQ(walk.skipped[0].error, std::error_code(EIO, std::generic_category()));
        // The sink may still hold parts of wide that it took before the failure; no directory
        // refers to them, so Rebuild does not see them.
        EXPECT_EQ(withSink ? sink.Rebuild(walk) : Flatten(walk), expected) << withSink;
    }
}

// Reading entries that, in one chosen directory, removes its subdirectories once it has returned
// enough entries there: some of them were handed to other threads already, some not yet read.
int gEntriesBeforeRemoving = 0;
std::function<void()> gRemove;
ssize_t GetdentsRemovingIn(int fd, void* buffer, size_t nBytes) {
    // Only the thread that reads that directory looks at gRemove, so no other races with it.
    if (IsDirectory(fd, gFailingDirectory) && gEntriesRead >= gEntriesBeforeRemoving && gRemove) {
        gRemove();
        // Emptied after its one run, so the later reads of the same directory only count entries.
        gRemove = nullptr;
    }
    return GetdentsFewAtATime(fd, buffer, nBytes);
}

TEST(TreeWalk, SubdirectoriesOfAWideDirectoryRemovedWhileItIsListedAreToldAsVanished) {
    TempDir dir;
    BuildMixedTree(dir);
    struct stat st;
    ASSERT_EQ(stat((dir / "wide").c_str(), &st), 0);
    std::vector<RefDir> expected;
    // The slash in the prefix matters: wide itself stays in the expected answer and only what lies
    // below it is taken out.
    for (RefDir& d : ReferenceWalk(dir.path()))
        if (d.path.rfind("wide/", 0) != 0) expected.push_back(std::move(d));
    gFailingDirectory = st.st_ino;
    gEntriesRead = 0;
    // About half of the entries, so some subfolders may already be listed while others are still
    // to come.
    gEntriesBeforeRemoving = 2500;
    gRemove = [&] {
        for (int i = 0; i < 6; ++i) fs::remove_all(dir / Name("wide/sub", i));
    };
    SysCallFaults faults;
    sys::calls().getdents64 = GetdentsRemovingIn;
    KeepingSink sink;
    const TreeWalk walk = WalkTree(dir.path(), {}, nullptr, 4, &sink);
    // The function refers to local variables of this test, so it must not stay behind if the walk
    // never ran it.
    gRemove = nullptr;
    ASSERT_FALSE(fs::exists(dir / "wide/sub0")) << "the listing never reached the removal";
    ASSERT_TRUE(walk.complete());
    // Every file of the wide directory, in its order; of its subdirectories, those the listing
    // still met are told as vanished, and none is handed over.
    EXPECT_EQ(sink.Rebuild(walk), expected);
    // How many are told is left open, since it depends on where in the listing the subfolders
    // happen to stand.
    for (const SkippedDirectory& s : walk.skipped) {
        EXPECT_EQ(s.reason, SkipReason::Vanished) << s.path;
        EXPECT_EQ(s.path.rfind("wide/sub", 0), 0u) << s.path;
    }
}

}  // namespace
