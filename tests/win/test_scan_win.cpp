// SPDX-License-Identifier: GPL-3.0-or-later
// The directory scan on real Windows directories: what is listed, its names, sizes and identity.
#include <algorithm>
#include <map>

#include "core/scan.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Builds small directories with files of known attributes, names and sizes, scans them with
// ScanDirectory and compares the set that comes back. This helper reduces a set to a sorted map
// from name to size, so the tests do not depend on the order in which the system lists entries.
// Where more than the listing matters, they go on to the record: its full path must lead back to
// the file, and its Identity must equal what platform::IdentityOf finds for any spelling. Tests
// that need links or names the machine cannot make skip themselves.
std::map<std::string, std::int64_t> Contents(const FileSet& s) {
    std::map<std::string, std::int64_t> out;
    for (const auto& r : s) out[std::string(r->FileName)] = r->FileSize;
    return out;
}

class ScanWin : public TempDirTest {};

TEST_F(ScanWin, ListsPlainFilesAndSkipsHiddenSystemAndDirectories) {
    const std::string d = Dir("d");
    WriteFile(d + "\\plain.txt", std::string(11, 'x'));
    WriteFile(d + "\\readonly.txt", "ro");
    // Read-only and archive are no reason to leave a file out; hidden and system are, alone or
    // together.
    SetAttributes(d + "\\readonly.txt", FILE_ATTRIBUTE_READONLY);
    WriteFile(d + "\\archive.txt", "arc");
    SetAttributes(d + "\\archive.txt", FILE_ATTRIBUTE_ARCHIVE);
    WriteFile(d + "\\hidden.txt", "h");
    SetAttributes(d + "\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    WriteFile(d + "\\system.sys", "s");
    SetAttributes(d + "\\system.sys", FILE_ATTRIBUTE_SYSTEM);
    WriteFile(d + "\\both.txt", "hs");
    SetAttributes(d + "\\both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    MakeDirectory(d + "\\subdir");
    // A file one level down shows that the scan does not descend.
    WriteFile(d + "\\subdir\\inside.txt", "not listed");
    WriteFile(d + "\\empty", "");

    const FileSetPtr s = ScanDirectory(d);

    // Four of the eight entries made in d. The sizes differ, so a size given to the wrong name
    // would show.
    const std::map<std::string, std::int64_t> expected{
        {"plain.txt", 11}, {"readonly.txt", 2}, {"archive.txt", 3}, {"empty", 0}};
    EXPECT_EQ(Contents(*s), expected);
    // The path of a record is its directory with the closing separator, ready for the name to be
    // added.
    for (const auto& r : *s) EXPECT_EQ(r->FilePath.str(), d + "\\");
}

TEST_F(ScanWin, ADotFileIsAPlainFile) {
    const std::string d = Dir("d");
    WriteFile(d + "\\.profile", "dot");
    // Skips only if the file really carries the attribute under Wine; on Windows a dot alone hides
    // nothing and the check below must hold.
    if (UnderWine() && (Attributes(d + "\\.profile") & FILE_ATTRIBUTE_HIDDEN)) {
        GTEST_SKIP() << "Wine reports dot-files as hidden unless its prefix sets ShowDotFiles=Y";
    }
    EXPECT_EQ(Contents(*ScanDirectory(d)), (std::map<std::string, std::int64_t>{{".profile", 3}}));
}

TEST_F(ScanWin, NamesAreUtf8AndLeadBackToTheirFiles) {
    const std::string d = Dir("d");
    const std::string names[] = {
        "caf\xC3\xA9 \xC3\xA4\xC3\x9F.txt",       // café äß.txt
        "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E.txt",  // two characters beyond the plane
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",   // 日本語
    };
    // Each file holds its own name, so reading it back later tells whether a record led to the
    // right file.
    for (const std::string& n : names) WriteFile(d + "\\" + n, n);

    const FileSetPtr s = ScanDirectory(d);

    // With equal counts and each name found, nothing extra can be in the set.
    ASSERT_EQ(s->count(), std::size(names));
    for (const std::string& n : names) {
        ASSERT_TRUE(s->containsKey(n)) << n;
    }
    for (const auto& r : *s) EXPECT_EQ(ReadFile(FullPath(*r)), r->FileName);
}

TEST_F(ScanWin, ANameWithALoneSurrogateSurvivesAsWtf8) {
    if (UnderWine()) GTEST_SKIP() << "Wine stores names as UTF-8 on the host: no lone surrogate";
    const std::string d = Dir("d");
    // 0xD800 is the first half of a surrogate pair without its second. NTFS stores it, although it
    // is not valid UTF-16.
    const std::wstring sName = std::wstring(L"lone ") + wchar_t(0xD800) + L".txt";
    // Created by the wide call itself, so the odd name does not pass through the conversion from
    // UTF-8.
    win::UniqueHandle h(CreateFileW((W(d) + L"\\" + sName).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(h);
    h = win::UniqueHandle();

    const FileSetPtr s = ScanDirectory(d);

    ASSERT_EQ(s->count(), 1u);
    // The surrogate is encoded like any other three-byte character: 0xD800 gives ED A0 80. item()
    // counts from 1.
    EXPECT_EQ(s->item(1)->FileName, "lone \xED\xA0\x80.txt");
    // The way back: the three bytes must turn into the same lone surrogate for the file to be
    // found.
    EXPECT_TRUE(Exists(FullPath(*s->item(1))));
}

TEST_F(ScanWin, SizesBeyondFourGibibytesAreRead) {
    const std::string d = Dir("d");
    // The low 32 bits of 5 GiB are 1 GiB and those of the second size are 7, so a scan that
    // dropped the high half would report 1,073,741,824 and 7. The shift needs a 64-bit operand,
    // since 5 << 30 overflows an int.
    const std::int64_t nBig = std::int64_t{5} << 30;
    MakeSparse(d + "\\big.bin", nBig);
    MakeSparse(d + "\\odd.bin", (std::int64_t{1} << 32) + 7);

    EXPECT_EQ(Contents(*ScanDirectory(d)),
              (std::map<std::string, std::int64_t>{{"big.bin", nBig},
                                                   {"odd.bin", (std::int64_t{1} << 32) + 7}}));
}

TEST_F(ScanWin, ALargeDirectoryIsListedWhole) {
    // Long names fill the system's listing buffer many times over.
    const std::string d = Dir("d");
    // With their numbers the 1200 names take about 295,000 bytes in UTF-16.
    const std::string sLong(120, 'n');
    for (int i = 0; i < 1200; ++i) WriteFile(d + "\\" + sLong + std::to_string(i), "");

    const FileSetPtr s = ScanDirectory(d);

    ASSERT_EQ(s->count(), 1200u);
    // A sample of 13 names, from 0 to 1164, spread over the listing; the count above covers the
    // rest.
    for (int i = 0; i < 1200; i += 97) EXPECT_TRUE(s->containsKey(sLong + std::to_string(i)));
}

TEST_F(ScanWin, ADirectoryBeyondTheOldPathLimitIsScanned) {
    std::string d = root_;
    for (int i = 0; i < 6; ++i) {
        // Six levels of 61 characters make 366 beyond root_, so the directory itself, not only the
        // file in it, is past MAX_PATH.
        d += "\\" + std::string(60, static_cast<char>('a' + i));
        MakeDirectory(d);
    }
    ASSERT_GT(d.size(), 360u);
    WriteFile(d + "\\deep.txt", "deep");

    const FileSetPtr s = ScanDirectory(d);

    EXPECT_EQ(Contents(*s), (std::map<std::string, std::int64_t>{{"deep.txt", 4}}));
    std::error_code ec;
    // The record's path must also work for a later open; 0 is the answer for a failure.
    EXPECT_NE(platform::IdentityOf(FullPath(*s->item(1)), ec), 0u) << ec.message();
}

TEST_F(ScanWin, SubdirectoriesLeaveOutHiddenAndSystemOnesAndFiles) {
    const std::string d = Dir("d");
    for (const char* sName : {"plain", "hidden", "system", ".dotted", "caf\xC3\xA9"})
        MakeDirectory(d + "\\" + sName);
    SetAttributes(d + "\\hidden", FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(d + "\\system", FILE_ATTRIBUTE_SYSTEM);
    WriteFile(d + "\\file.txt", "x");

    std::vector<std::string> names;
    // Returns an error code, so false means success.
    ASSERT_FALSE(platform::ListSubdirectoryNames(d, names));
    // The system promises no order. By bytes the dot comes before c and p, which is why .dotted is
    // later inserted at the front.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"caf\xC3\xA9", "plain"};
    if (!(UnderWine() && (Attributes(d + "\\.dotted") & FILE_ATTRIBUTE_HIDDEN)))
        expected.insert(expected.begin(), ".dotted");  // Wine hides it unless ShowDotFiles=Y
    EXPECT_EQ(names, expected);

    EXPECT_EQ(platform::ListSubdirectoryNames(d + "\\missing", names),
              std::errc::no_such_file_or_directory);
}

TEST_F(ScanWin, AMissingOrNonDirectoryPathGivesAnEmptySet) {
    const std::string d = Dir("d");
    WriteFile(d + "\\file", "x");
    // A missing entry, a file where a directory is expected, and a drive that is taken not to
    // exist.
    for (const std::string& sPath : {d + "\\missing", d + "\\file", std::string("Q:\\nowhere")}) {
        const FileSetPtr s = ScanDirectory(sPath);
        // Failure is an empty set and not a null pointer; the assertion guards the call that
        // follows.
        ASSERT_TRUE(s) << sPath;
        EXPECT_TRUE(s->empty()) << sPath;
    }
}

// Which file a name leads to: every spelling of one file has its identity, another file not.
TEST_F(ScanWin, IdentityIsThatOfTheFileWhateverTheSpelling) {
    const std::string d = Dir("d");
    WriteFile(d + "\\a.txt", "a");
    // The same size and content as a.txt, so only the identity can tell the two apart.
    WriteFile(d + "\\b.txt", "a");
    ASSERT_TRUE(CreateHardLinkW(W(d + "\\hard.txt").c_str(), W(d + "\\a.txt").c_str(), nullptr));

    const FileSetPtr s = ScanDirectory(d);
    // 0 means no identity, so a name that was not listed is caught by the check after the loop.
    FileIdentity nScanned = 0, nOther = 0;
    for (const auto& r : *s) {
        if (r->FileName == "a.txt") nScanned = r->Identity;
        if (r->FileName == "b.txt") nOther = r->Identity;
    }
    ASSERT_NE(nScanned, 0u);
    EXPECT_NE(nScanned, nOther);

    // Another case, a dot, a way up and back (which needs the directory to be called d), a slash,
    // a hard link and the long form: none of them may change the identity.
    for (const std::string& sSpelling :
         {d + "\\a.txt", d + "\\A.TXT", d + "\\.\\a.txt", d + "\\..\\d\\a.txt", d + "/a.txt",
          d + "\\hard.txt", "\\\\?\\" + d + "\\a.txt"}) {
        std::error_code ec;
        EXPECT_EQ(platform::IdentityOf(sSpelling, ec), nScanned)
            << sSpelling << ": " << ec.message();
    }
    std::error_code ec;
    // A missing file gives both 0 and a reason in ec.
    EXPECT_EQ(platform::IdentityOf(d + "\\missing", ec), 0u);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << ec.message();
}

TEST_F(ScanWin, AFileLinkIsListedAsTheFileItLeadsTo) {
    const std::string d = Dir("d");
    const std::string other = Dir("other");
    WriteFile(other + "\\real.txt", "12345");
    MakeDirectory(other + "\\folder");
    // Unprivileged creation needs developer mode on Windows; Wine's call answers yes and makes
    // nothing.
    const DWORD nUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    CreateSymbolicLinkW(W(d + "\\link.txt").c_str(), W(other + "\\real.txt").c_str(),
                        nUnprivileged);
    CreateSymbolicLinkW(W(d + "\\dirlink").c_str(), W(other + "\\folder").c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | nUnprivileged);
    // Both links are needed: one must be listed and the other left out.
    if (!Exists(d + "\\link.txt") || !Exists(d + "\\dirlink")) {
        GTEST_SKIP() << (UnderWine() ? "Wine's CreateSymbolicLinkW answers yes and makes no link"
                                     : "no right to create symbolic links here");
    }
    const FileSetPtr s = ScanDirectory(d);
    // Size 5 is that of real.txt, not of the link, and the link to a directory is missing from the
    // list as a directory would be.
    EXPECT_EQ(Contents(*s), (std::map<std::string, std::int64_t>{{"link.txt", 5}}));
    std::error_code ec;
    // A scanned link has the identity of its target, so it counts as the same file as real.txt.
    EXPECT_EQ(s->item(1)->Identity, platform::IdentityOf(other + "\\real.txt", ec));
}

}  // namespace
