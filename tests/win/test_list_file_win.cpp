// SPDX-License-Identifier: GPL-3.0-or-later
// The list file on Windows: its exact bytes under a UTF-8 name, and a writer that says when it
// could not write.
#include "actions/list_file.h"
#include "core/scan.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

class ListFileWin : public TempDirTest {};

TEST_F(ListFileWin, AScannedSetIsWrittenAsItsUtf8PathsOnCrLfLines) {
    const std::string d = Dir("in \xC3\xA9");
    WriteFile(d + "\\zeta.txt", "z");
    const FileSetPtr oSet = ScanDirectory(d);
    const std::string sFile = root_ + "\\liste \xF0\x9F\x98\x80.txt";

    std::error_code ec;
    ASSERT_TRUE(SaveStringToFile(sFile, ListText(*oSet), ec)) << ec.message();

    EXPECT_EQ(ReadFile(sFile), d + "\\zeta.txt\r\n");
    // The name on disk is the UTF-16 of the UTF-8 text, not of some code page's reading of it.
    EXPECT_TRUE(Exists(root_ + "\\liste \xF0\x9F\x98\x80.txt"));
    EXPECT_NE(GetFileAttributesW((W(root_) + L"\\liste \U0001F600.txt").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

TEST_F(ListFileWin, SavingTwiceReplacesTheFirstFile) {
    const std::string sFile = root_ + "\\NewFiles.txt";
    ASSERT_TRUE(SaveStringToFile(sFile, "a much longer first text\r\n"));
    ASSERT_TRUE(SaveStringToFile(sFile, "short\r\n"));
    EXPECT_EQ(ReadFile(sFile), "short\r\n");
    ASSERT_TRUE(SaveStringToFile(sFile, ""));  // an empty set still makes its file
    EXPECT_EQ(ReadFile(sFile), "");
}

TEST_F(ListFileWin, AReadOnlyListIsRefusedAndADeviceWrittenInPlace) {
    const std::string sFile = root_ + "\\kept.txt";
    WriteFile(sFile, "old list\r\n");
    SetAttributes(sFile, FILE_ATTRIBUTE_READONLY);
    std::error_code ec;
    EXPECT_FALSE(SaveStringToFile(sFile, "new\r\n", ec));
    EXPECT_EQ(ec, std::errc::permission_denied) << ec.message();
    EXPECT_EQ(ReadFile(sFile), "old list\r\n");

    // A list saved to NUL goes nowhere, and no file takes the device's name.
    EXPECT_TRUE(SaveStringToFile(root_ + "\\NUL", "x\r\n", ec)) << ec.message();
    EXPECT_EQ(Entries(root_), std::vector<std::string>{"kept.txt"});
}

TEST_F(ListFileWin, FailsWithTheReasonAndCreatesNothing) {
    const struct {
        const char* name;
        std::string file;
        std::errc expected;
    } cases[] = {
        {"Blanks", "   ", std::errc::invalid_argument},
        {"BlankNameInADirectory", "taken\\ \t", std::errc::invalid_argument},
        {"NoName", "taken\\", std::errc::invalid_argument},
        {"NoNameAfterASlash", "taken/", std::errc::invalid_argument},
        {"MissingDirectory", "missing\\list.txt", std::errc::no_such_file_or_directory},
        {"NameTakenByADirectory", "taken", std::errc::is_a_directory},
    };
    MakeDirectory(root_ + "\\taken");
    const std::vector<std::string> before = Entries(root_);
    for (const auto& c : cases) {
        std::error_code ec;
        EXPECT_FALSE(SaveStringToFile(root_ + "\\" + c.file, "line\r\n", ec)) << c.name;
        EXPECT_EQ(ec, c.expected) << c.name << ": " << ec.message();
        EXPECT_EQ(Entries(root_), before) << c.name;
        EXPECT_TRUE(Entries(root_ + "\\taken").empty()) << c.name;
    }
}

}  // namespace
