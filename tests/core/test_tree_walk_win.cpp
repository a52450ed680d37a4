// SPDX-License-Identifier: GPL-3.0-or-later
// The tree walk on real Windows trees, against a plain serial walk of the same tree: hidden and
// system attributes, paths past MAX_PATH, junctions, and the failures of reading a directory.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/tree_walk.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "tests/core/tree_walk_check.h"
#include "tests/sys_call_faults.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;
using namespace pairsift::tree;

namespace {

// Used in two ways: as a mask in ReferenceWalk, where either bit is enough to leave an entry out,
// and as a value in the table below, where one file gets both bits at once.
constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The tests tell files apart by name, size and identity, so the content is only filler of the
// wanted length; zero bytes gives an empty file.
void WriteBytes(const std::string& sPath, std::size_t nBytes) {
    WriteFile(sPath, std::string(nBytes, 'x'));
}

// The entries of a directory as the system lists them, "." and ".." left out.
std::vector<WIN32_FIND_DATAW> List(const std::string& sDir) {
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((W(sDir) + L"\\*").c_str(), &data);
    // EXPECT and not ASSERT, because a gtest fatal assertion cannot be used in a function that
    // returns a value. The test is marked failed and the caller goes on with an empty list.
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << sDir;
    if (h == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring_view sName(data.cFileName);
        // Without this test ReferenceWalk would take "." for a subdirectory and recurse into the
        // same directory without end.
        if (sName != L"." && sName != L"..") entries.push_back(data);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return entries;
}

// The serial walk the parallel one must agree with: recursive, by full paths, under the flat
// listing's rules (no hidden or system entry; a reparse point directory not descended).
void ReferenceWalk(const std::string& sAbs, const std::string& sRel, std::vector<RefDir>& out) {
    RefDir dir{sRel, {}};
    std::vector<std::string> subdirs;
    for (const WIN32_FIND_DATAW& e : List(sAbs)) {
        // This comes before the directory test, so a hidden folder is left out with everything
        // below it, even entries that carry neither attribute themselves.
        if (e.dwFileAttributes & kHiddenOrSystem) continue;
        const std::string sName = win::Narrow(e.cFileName);
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A reparse point directory is dropped here altogether: it is not descended, and the
            // continue below keeps it from being taken for a file.
            if (!(e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) subdirs.push_back(sName);
            continue;
        }
        std::error_code ec;
        // The size comes in two 32-bit halves. The high one is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined: high 1 and low 5 give 4294967301.
        dir.files.push_back({sName,
                             (static_cast<std::int64_t>(e.nFileSizeHigh) << 32) | e.nFileSizeLow,
                             platform::IdentityOf(sAbs + "\\" + sName, ec)});
    }
    // The directory goes out before its subdirectories, so a parent precedes its children and
    // siblings keep the listing order. Names to descend into were kept in a separate vector, which
    // the move leaves intact.
    out.push_back(std::move(dir));
    // The root has the relative path "", so its children are named "a" and not "\a"; deeper ones
    // become "a\b".
    for (const std::string& sName : subdirs)
        ReferenceWalk(sAbs + "\\" + sName, sRel.empty() ? sName : sRel + "\\" + sName, out);
}

std::vector<RefDir> ReferenceWalk(const std::string& sRoot) {
    std::vector<RefDir> out;
    ReferenceWalk(sRoot, "", out);
    return out;
}

// A junction at sLink (made here, as an empty directory) to the directory sTarget. False when
// the file system does not take it.
bool MakeJunction(const std::string& sLink, const std::string& sTarget) {
    // A name that is already taken also ends here with false. If a later step fails, the empty
    // directory stays behind.
    if (!CreateDirectoryW(W(sLink).c_str(), nullptr)) return false;
    std::wstring sSubstitute = W(sTarget);
    sSubstitute.replace(0, 4, L"\\??\\");  // the native form of "\\?\"
    const std::wstring sPrint = sSubstitute.substr(4);
    // The mount-point layout: tag, length, reserved, then the offsets and lengths of the two
    // names and the names themselves, each ended by a NUL.
    std::vector<unsigned char> buffer(16 + (sSubstitute.size() + sPrint.size() + 2) * 2);
    // Stores a 16-bit field with the low byte first. Bytes that are never written stay zero from
    // the vector's construction, which takes care of the reserved field.
    auto put16 = [&](std::size_t at, std::size_t v) {
        buffer[at] = static_cast<unsigned char>(v);
        buffer[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    const DWORD nTag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &nTag, 4);
    // The length field counts what follows the first 8 bytes. For the target "\\?\C:\t" the names
    // have 8 and 4 characters, so the buffer is 16 + (8 + 4 + 2) * 2 = 44 bytes and this field
    // holds 36.
    put16(4, buffer.size() - 8);
    put16(8, 0);
    // Lengths are in bytes and leave out the NUL, while the offset of the second name has to step
    // over it. In the same example the first name has offset 0 and length 16, the second offset 18
    // and length 8.
    put16(10, sSubstitute.size() * 2);
    put16(12, (sSubstitute.size() + 1) * 2);
    put16(14, sPrint.size() * 2);
    std::memcpy(buffer.data() + 16, sSubstitute.c_str(), (sSubstitute.size() + 1) * 2);
    std::memcpy(buffer.data() + 16 + (sSubstitute.size() + 1) * 2, sPrint.c_str(),
                (sPrint.size() + 1) * 2);
    // Backup semantics are what lets CreateFileW open a directory at all. The reparse point flag
    // opens the link directory itself and does not follow whatever it may lead to.
    win::UniqueHandle h(CreateFileW(W(sLink).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    DWORD nReturned = 0;
    // The handle is tested first, so a failed open never reaches the control call. nReturned is
    // not read, but the call requires it when no OVERLAPPED is given.
    return h && DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                static_cast<DWORD>(buffer.size()), nullptr, 0, &nReturned,
                                nullptr);
}

// Why a junction row cannot run here, or "" when it can: the junction must be one the listing
// shows as a reparse point and that leads to its target.
std::string JunctionUnusable(const std::string& sLink, const std::string& sTarget) {
    // This probe has a lasting effect: when it returns "", the junction at sLink stays in place,
    // and tests go on to use it as part of their tree.
    const char* sWhere = UnderWine() ? "Wine " : "this file system ";
    if (!MakeJunction(sLink, sTarget)) return std::string(sWhere) + "makes no junction";
    if (!(Attributes(sLink) & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::string(sWhere) + "does not show a junction as a reparse point";
    std::error_code ec;
    // The identity is taken through the link, so equal identities mean that opening the junction
    // really arrives at the target directory.
    const FileIdentity nLink = platform::IdentityOf(sLink, ec);
    if (ec || nLink != platform::IdentityOf(sTarget, ec))
        return std::string(sWhere) + "does not lead a junction to its target";
    return "";
}

class TreeWalkWin : public TempDirTest {};

// One tree of the table: how to build it and what the walk must find.
struct TreeCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    std::function<void(const std::string& root)> build;
    // Written out by hand next to the comparison with ReferenceWalk, so that a mistake shared by
    // both walks still shows.
    Shape expected;
};

class TreeTableWin : public TempDirTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeTableWin, FindsWhatTheSerialWalkFinds) {
    GetParam().build(root_);
    // A fatal assertion inside build only leaves the function it stands in. Without this check the
    // walk would run on a half-built tree.
    if (HasFatalFailure()) return;
    for (unsigned threads : {1u, 4u, 0u}) {
        const TreeWalk walk = WalkTree(root_, {}, nullptr, threads);
        ASSERT_TRUE(walk.complete()) << threads << ": " << walk.rootError.message();
        // Entries left out by the rules, such as hidden ones, are not reported as skipped; only
        // the expected shape shows that they are absent.
        EXPECT_EQ(Skips(walk), "");
        const std::vector<RefDir> found = Flatten(walk);
        EXPECT_EQ(found, ReferenceWalk(root_)) << threads << " threads";
        EXPECT_EQ(ShapeOf(found), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeTableWin,
    ::testing::Values(
        TreeCase{"Empty", [](const std::string&) {}, {{"", {}}}},
        TreeCase{"Flat",
                 [](const std::string& r) {
                     WriteBytes(r + "\\a.txt", 3);
                     WriteBytes(r + "\\b", 0);
                     // The name has characters outside ASCII, given as UTF-8 bytes, so it must
                     // survive the way to the wide file name and back.
                     WriteBytes(r + "\\caf\xC3\xA9 \xE2\x82\xAC.txt", 7);
                     WriteBytes(r + "\\read-only", 2);
                     // Read-only is not among the attributes that hide an entry, so this file must
                     // still be found.
                     SetAttributes(r + "\\read-only", FILE_ATTRIBUTE_READONLY);
                 },
                 {{"", {"a.txt", "b", "caf\xC3\xA9 \xE2\x82\xAC.txt", "read-only"}}}},
        TreeCase{"Nested",
                 [](const std::string& r) {
                     // Both "a\b", which holds only a folder, and "empty", which holds nothing,
                     // must appear in the result with an empty file list.
                     for (const char* s : {"\\a", "\\a\\b", "\\a\\b\\c", "\\empty"})
                         MakeDirectory(r + s);
                     WriteBytes(r + "\\top", 1);
                     WriteBytes(r + "\\a\\one", 2);
                     WriteBytes(r + "\\a\\b\\c\\deep", 3);
                     WriteBytes(r + "\\a\\b\\c\\deeper", 4);
                 },
                 {{"", {"top"}},
                  {"a", {"one"}},
                  {"a\\b", {}},
                  {"a\\b\\c", {"deep", "deeper"}},
                  {"empty", {}}}},
        TreeCase{"HiddenAndSystemLeftOutFilesAndFoldersAlike",
                 [](const std::string& r) {
                     // "hidden\inner" gets no attribute of its own. It must be missing solely
                     // because the walk does not enter its parent.
                     for (const char* s : {"\\hidden", "\\hidden\\inner", "\\system", "\\shown"})
                         MakeDirectory(r + s);
                     WriteBytes(r + "\\hidden\\inner\\f", 1);
                     WriteBytes(r + "\\system\\f", 1);
                     SetAttributes(r + "\\hidden", FILE_ATTRIBUTE_HIDDEN);
                     SetAttributes(r + "\\system", FILE_ATTRIBUTE_SYSTEM);
                     // "shown\plain" is the counterpart that stays visible; the other three get
                     // their attributes below, one with hidden, one with system and one with both.
                     for (const char* s : {"\\h.txt", "\\s.sys", "\\hs", "\\shown\\plain"})
                         WriteBytes(r + s, 1);
                     SetAttributes(r + "\\h.txt", FILE_ATTRIBUTE_HIDDEN);
                     SetAttributes(r + "\\s.sys", FILE_ATTRIBUTE_SYSTEM);
                     SetAttributes(r + "\\hs", kHiddenOrSystem);
                 },
                 {{"", {}}, {"shown", {"plain"}}}}),
    [](const ::testing::TestParamInfo<TreeCase>& row) { return std::string(row.param.name); });

TEST_F(TreeWalkWin, DotNamesArePlainOnWindows) {
    MakeDirectory(root_ + "\\.config");
    WriteBytes(root_ + "\\.config\\f", 1);
    WriteBytes(root_ + "\\.profile", 1);
    // Only a Wine that really marks the file hidden skips the test; one that shows dot-files runs
    // it like Windows does.
    if (UnderWine() && (Attributes(root_ + "\\.profile") & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "Wine reports dot-files as hidden unless its prefix sets ShowDotFiles=Y";
    const TreeWalk walk = WalkTree(root_);
    ASSERT_TRUE(walk.complete());
    EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {".profile"}}, {".config", {"f"}}}));
}

TEST_F(TreeWalkWin, RootThatCannotBeOpenedIsTold) {
    WriteBytes(root_ + "\\file", 1);
    // Two different failures: a path that does not exist, and one that exists but is a file. Both
    // must set rootError and leave no directories.
    for (const std::string& sRoot : {root_ + "\\missing", root_ + "\\file"}) {
        const TreeWalk walk = WalkTree(sRoot);
        EXPECT_FALSE(walk.complete()) << sRoot;
        EXPECT_TRUE(walk.rootError) << sRoot;
        EXPECT_TRUE(walk.directories.empty());
    }
    // Compares an error code with a portable condition, so any system code that maps to "no such
    // file or directory" satisfies it.
    EXPECT_EQ(WalkTree(root_ + "\\missing").rootError, std::errc::no_such_file_or_directory);
}

TEST_F(TreeWalkWin, DeepChainPastMaxPath) {
    constexpr int kDepth = 40;
    std::string sAbs = root_;
    std::string sDeepest;
    for (int i = 0; i < kDepth; ++i) {
        // Starting at 10000 keeps the number at five digits, so all levels are equally long. Each
        // adds 23 + 5 characters and a separator, 29 in all; 40 levels give 1160, above the 4 *
        // 260 = 1040 asserted below.
        const std::string sName = Name("level-with-a-long-name-", 10000 + i);
        sAbs += "\\" + sName;
        sDeepest += (sDeepest.empty() ? "" : "\\") + sName;
        MakeDirectory(sAbs);
        // The size equals the level, from 0 bytes at the top to 39 at the bottom, so the check on
        // the last directory proves that its own file was read.
        WriteBytes(sAbs + "\\file", static_cast<std::size_t>(i));
    }
    ASSERT_GT(sAbs.size(), 4u * MAX_PATH);
    for (unsigned threads : {1u, 4u}) {
        const TreeWalk walk = WalkTree(root_, {}, nullptr, threads);
        ASSERT_TRUE(walk.complete());
        EXPECT_EQ(Skips(walk), "");
        // The 40 levels and the root. Each directory has a single subdirectory, so with parents
        // before children the deepest one comes last.
        ASSERT_EQ(walk.directories.size(), kDepth + 1u);
        EXPECT_EQ(walk.directories.back().path, sDeepest);
        EXPECT_EQ(Flatten(walk), ReferenceWalk(root_));
        ASSERT_EQ(walk.directories.back().files.size(), 1u);
        EXPECT_EQ(walk.directories.back().files[0].size, kDepth - 1);
    }
    // A root past MAX_PATH opens too.
    const TreeWalk below = WalkTree(sAbs);
    ASSERT_TRUE(below.complete()) << below.rootError.message();
    EXPECT_EQ(ShapeOf(Flatten(below)), (Shape{{"", {"file"}}}));
}

TEST_F(TreeWalkWin, AWideDirectoryIsSharedAndKeepsItsListingOrder) {
    const std::string sWide = Dir("wide");
    // Sizes run from 0 to 6 and repeat, so a size attached to a neighbouring file shows up in the
    // comparison.
    for (int i = 0; i < 5000; ++i)
        WriteBytes(sWide + Name("\\f", i), static_cast<std::size_t>(i % 7));
    for (int i = 0; i < 20; ++i) MakeDirectory(sWide + Name("\\d", i));
    WalkProgress progress;
    const TreeWalk walk = WalkTree(root_, {}, &progress, 8);
    ASSERT_TRUE(walk.complete());
    EXPECT_EQ(Flatten(walk), ReferenceWalk(root_));
    // The root, "wide" and its 20 empty subdirectories make 22; the root counts as a directory
    // too.
    EXPECT_EQ(progress.directories.load(), 22u);
    EXPECT_EQ(progress.files.load(), 5000u);
}

TEST_F(TreeWalkWin, AJunctionIsNotDescended) {
    const std::string sInside = Dir("inside");
    WriteBytes(sInside + "\\f", 1);
    const std::string sOutside = Dir("outside");
    WriteBytes(sOutside + "\\secret", 1);
    const std::string sTree = Dir("tree");
    MakeDirectory(sTree + "\\real");
    WriteBytes(sTree + "\\real\\f", 2);
    const std::string sWhy = JunctionUnusable(sTree + "\\to-outside", sOutside);
    if (!sWhy.empty()) GTEST_SKIP() << sWhy;
    // If this one were descended, "real\f" would be found a second time under "to-real". The next
    // one leads back to the tree's own root and would make a following walk go round in circles.
    ASSERT_TRUE(MakeJunction(sTree + "\\to-real", sTree + "\\real"));
    ASSERT_TRUE(MakeJunction(sTree + "\\to-self", sTree));
    for (unsigned threads : {1u, 4u}) {
        const TreeWalk walk = WalkTree(sTree, {}, nullptr, threads);
        ASSERT_TRUE(walk.complete());
        EXPECT_EQ(Skips(walk), "");
        EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {}}, {"real", {"f"}}}));
        EXPECT_EQ(Flatten(walk), ReferenceWalk(sTree));
    }
    // Given as the root, a junction is followed.
    EXPECT_EQ(ShapeOf(Flatten(WalkTree(sTree + "\\to-outside"))), (Shape{{"", {"secret"}}}));
}

// The first directory of this tree's other volumes, or "" when there is none: a junction to it
// is what a folder mounted inside the tree looks like to the walk.
std::string DirectoryOnAnotherVolume(const std::string& sNear) {
    DWORD nNear = 0;
    // Four characters of prefix and three of drive root, including the final backslash that
    // GetVolumeInformationW requires. It assumes a path with a drive letter.
    const std::wstring sNearRoot = W(sNear).substr(0, 7);  // "\\?\C:\"
    if (!GetVolumeInformationW(sNearRoot.c_str(), nullptr, 0, &nNear, nullptr, nullptr, nullptr,
                               0))
        return "";
    const DWORD nDrives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A:, bit 1 for B: and so on; a mask of 4 means that only C: exists.
        if (!(nDrives & (1u << i))) continue;
        const std::wstring sDrive = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\";
        // Leaves out removable, optical and network drives.
        if (GetDriveTypeW(sDrive.c_str()) != DRIVE_FIXED) continue;
        DWORD nSerial = 0;
        // The call has to come first, since it fills nSerial for the comparison. A volume that
        // cannot be queried is passed over, and the tree's own drive drops out by its equal serial
        // number.
        if (GetVolumeInformationW(sDrive.c_str(), nullptr, 0, &nSerial, nullptr, nullptr,
                                  nullptr, 0) &&
            nSerial != nNear)
            return win::Narrow(sDrive);
    }
    return "";
}

TEST_F(TreeWalkWin, AFolderOnAnotherVolumeIsSkippedAndTold) {
    const std::string sOther = DirectoryOnAnotherVolume(root_);
    if (sOther.empty()) GTEST_SKIP() << "no other fixed volume to mount";
    const std::string sTree = Dir("tree");
    MakeDirectory(sTree + "\\a");
    WriteBytes(sTree + "\\a\\f", 1);
    const std::string sWhy = JunctionUnusable(sTree + "\\a\\mnt", sOther);
    if (!sWhy.empty()) GTEST_SKIP() << sWhy;
    const TreeWalk walk = WalkTree(sTree);
    ASSERT_TRUE(walk.complete());
    // Unlike a junction within the volume, which is passed over silently, this one is reported.
    // The walk still counts as complete.
    EXPECT_EQ(Skips(walk), "a\\mnt other-device;");
    EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {}}, {"a", {"f"}}}));
}

TEST_F(TreeWalkWin, AFileLinkHasTheTargetsSizeAndIdentity) {
    WriteBytes(root_ + "\\target", 12);
    const DWORD nUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // The result is not looked at, because a reported success does not prove that a link was made.
    // The Exists check below decides.
    CreateSymbolicLinkW(W(root_ + "\\link").c_str(), W(root_ + "\\target").c_str(),
                        nUnprivileged);
    if (!Exists(root_ + "\\link")) {
        GTEST_SKIP() << (UnderWine() ? "Wine's CreateSymbolicLinkW answers yes and makes no link"
                                     : "no right to create symbolic links here");
    }
    const TreeWalk walk = WalkTree(root_);
    ASSERT_EQ(walk.directories.size(), 1u);
    const TreeFiles& files = walk.directories[0].files;
    ASSERT_EQ(files.size(), 2u);
    std::error_code ec;
    // Both names, link and target, must give the same values, so the order in which they were
    // listed does not matter.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(files[i].size, 12) << files[i].name;
        EXPECT_EQ(files[i].identity, platform::IdentityOf(root_ + "\\target", ec));
    }
}

// The file id of the directory behind a handle, or 0.
std::uint64_t FileIdOf(HANDLE h) {
    // Zero doubles as the failure value. The failing-directory test therefore asserts a nonzero id
    // before using it; otherwise any handle whose query fails would match.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return 0;
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// The handle is only needed for the query and is closed when the function returns.
std::uint64_t FileIdOf(const std::string& sPath) {
    win::UniqueHandle h = win::OpenForAttributes(W(sPath));
    return h ? FileIdOf(h.get()) : 0;
}

// A directory listing that fails with a disk error in one chosen directory only.
std::uint64_t gFailingDirectory = 0;
// Has the signature of the system function so that it can take its place in the call table. A
// plain function pointer cannot carry state, so the chosen directory is passed in a global.
BOOL WINAPI ListFailingIn(HANDLE h, FILE_INFO_BY_HANDLE_CLASS eClass, LPVOID pBuffer, DWORD n) {
    if (FileIdOf(h) == gFailingDirectory) {
        // Set after the id lookup, whose own system call could otherwise overwrite the error code
        // that the walk is to report.
        SetLastError(ERROR_CRC);
        return FALSE;
    }
    // Calls the system function directly. Going through sys::calls() would come back here, since
    // the table entry points to this function while the fault is active.
    return GetFileInformationByHandleEx(h, eClass, pBuffer, n);
}

TEST_F(TreeWalkWin, DirectoryWhoseReadingFailsIsReportedWithTheReason) {
    // "below" must not appear anywhere in the result: a folder whose listing fails is reported
    // once, and nothing under it is visited.
    MakeDirectory(Dir("bad") + "\\below");
    WriteBytes(root_ + "\\bad\\f", 1);
    WriteBytes(Dir("good") + "\\f", 1);
    gFailingDirectory = FileIdOf(root_ + "\\bad");
    ASSERT_NE(gFailingDirectory, 0u);
    SysCallFaults faults;
    sys::calls().GetFileInformationByHandleEx = ListFailingIn;
    const TreeWalk walk = WalkTree(root_);
    // One unreadable subdirectory does not make the walk incomplete; it ends up in skipped, while
    // its sibling "good" is still read.
    ASSERT_TRUE(walk.complete());
    ASSERT_EQ(walk.skipped.size(), 1u);
    EXPECT_EQ(walk.skipped[0].path, "bad");
    EXPECT_EQ(walk.skipped[0].reason, SkipReason::Unreadable);
    EXPECT_EQ(walk.skipped[0].error, win::Win32Error(ERROR_CRC));
    EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {}}, {"good", {"f"}}}));
}

// A listing that, the first time it reads the directory gSwapWhenReading, runs gSwap: the walk
// has listed and examined the root by then, and not yet opened the root's other subdirectory.
std::uint64_t gSwapWhenReading = 0;
// An empty function means that there is nothing left to do. Neither global is guarded by a lock,
// which is one reason the test walks with a single thread.
std::function<void()> gSwap;
BOOL WINAPI ListThenSwap(HANDLE h, FILE_INFO_BY_HANDLE_CLASS eClass, LPVOID pBuffer, DWORD n) {
    // The swap happens before the real read is passed on. Clearing gSwap afterwards makes later
    // reads of the same directory go straight through, so the replacement is made once.
    if (gSwap && FileIdOf(h) == gSwapWhenReading) {
        gSwap();
        gSwap = nullptr;
    }
    return GetFileInformationByHandleEx(h, eClass, pBuffer, n);
}

// Whether the directory is replaced by another folder, or by a junction to one outside the tree.
class ReplacedWin : public TempDirTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplacedWin, DirectoryReplacedAfterItWasListedIsNotReadInItsPlace) {
    const bool bByJunction = GetParam();
    const std::string sOutside = Dir("outside");
    WriteBytes(sOutside + "\\secret", 1);
    if (bByJunction) {
        // Tried outside the tree to be walked, so the leftover junction does not affect the
        // result.
        const std::string sWhy = JunctionUnusable(root_ + "\\probe", sOutside);
        if (!sWhy.empty()) GTEST_SKIP() << sWhy;
    }
    const std::string sTree = Dir("tree");
    for (const char* s : {"\\p", "\\q"}) {
        MakeDirectory(sTree + s);
        WriteBytes(sTree + s + "\\own", 1);
    }
    std::vector<std::string> order;
    // The listing order is up to the file system, so it is looked up and not assumed to be "p"
    // then "q".
    for (const WIN32_FIND_DATAW& e : List(sTree)) order.push_back(win::Narrow(e.cFileName));
    ASSERT_EQ(order.size(), 2u);
    // With one thread, the first subdirectory in listing order is read next, then the other.
    gSwapWhenReading = FileIdOf(sTree + "\\" + order[0]);
    const std::string sOther = sTree + "\\" + order[1];
    bool bSwapped = false;
    gSwap = [&] {
        // The original is moved away, not deleted, so it still exists and its identity cannot be
        // reused by the directory made at the old path. The replacement is only attempted if the
        // move worked.
        bSwapped = MoveFileExW(W(sOther).c_str(), W(root_ + "\\old").c_str(), 0) &&
                   (bByJunction ? MakeJunction(sOther, sOutside)
                                : CreateDirectoryW(W(sOther).c_str(), nullptr));
        // In the junction case "secret" in the target plays this part: a file that would show up
        // if the replacement were read.
        if (!bByJunction) WriteBytes(sOther + "\\intruder", 1);
    };
    TreeWalk walk;
    {
        // The block ends the life of faults right after the walk, before the results are checked.
        SysCallFaults faults;
        sys::calls().GetFileInformationByHandleEx = ListThenSwap;
        walk = WalkTree(sTree, {}, nullptr, 1);
    }
    // Without this the test could pass although no swap took place, for instance if the chosen
    // directory was never read.
    ASSERT_TRUE(bSwapped);
    ASSERT_TRUE(walk.complete());
    // A directory that is no longer the one listed is reported as vanished, even though something
    // exists at its path. Neither its former file nor the replacement's may appear below.
    EXPECT_EQ(Skips(walk), order[1] + " vanished;");
    EXPECT_EQ(ShapeOf(Flatten(walk)), (Shape{{"", {}}, {order[0], {"own"}}}));
}

INSTANTIATE_TEST_SUITE_P(By, ReplacedWin, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? "Junction" : "Folder";
                         });

TEST_F(TreeWalkWin, StoppedWalkSaysSoAndHandsOverNothing) {
    for (int i = 0; i < 50; ++i) WriteBytes(Dir(Name("d", i)) + "\\f", 1);
    std::stop_source early;
    // Stop is requested before the walk begins, so the outcome does not depend on timing.
    early.request_stop();
    const TreeWalk walk = WalkTree(root_, early.get_token());
    EXPECT_TRUE(walk.stopped);
    EXPECT_FALSE(walk.complete());
    // A stopped walk returns no partial result, neither directories nor skips, so a caller cannot
    // take a fragment for the whole tree.
    EXPECT_TRUE(walk.directories.empty());
    EXPECT_TRUE(walk.skipped.empty());
}

}  // namespace
