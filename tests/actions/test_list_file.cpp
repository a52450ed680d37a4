// SPDX-License-Identifier: GPL-3.0-or-later
// The list file: its exact bytes, and a writer that says when it could not write.
#include <gtest/gtest.h>

#include "actions/list_file.h"
#include "tests/actions/action_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

FileSet::Record Record(const std::string& sDir, const std::string& sName) {
    auto oFile = std::make_shared<clsFile>();
    oFile->FilePath = sDir;
    oFile->FileName = sName;
    return oFile;
}

TEST(ListText, OneCrLfLinePerRecordInSetOrderWithNamesAsTheirBytes) {
    const SharedText sDir =
        std::string("/data/in\xE9/");  // one directory text shared, as a scan does
    FileSet oSet;
    oSet.append(Record(sDir, "zeta.txt"));
    oSet.append(Record("/other/", "Alpha"));
    oSet.append(Record(sDir, "caf\xE9 \xFF.txt"));

    EXPECT_EQ(ListText(oSet), std::string("/data/in\xE9/zeta.txt\r\n"
                                          "/other/Alpha\r\n"
                                          "/data/in\xE9/caf\xE9 \xFF.txt\r\n"));
    EXPECT_EQ(ListText(FileSet()), "");
}

class ListFile : public TempDirTest {};

TEST_F(ListFile, SavingTwiceReplacesTheFirstFile) {
    const std::string sFile = root_ + "/NewFiles.txt";
    std::error_code ec;
    ASSERT_TRUE(SaveStringToFile(sFile, "a much longer first text\r\n", ec)) << ec.message();
    ASSERT_TRUE(SaveStringToFile(sFile, "short\r\n", ec)) << ec.message();
    EXPECT_EQ(ReadFile(sFile), "short\r\n");

    ASSERT_TRUE(SaveStringToFile(sFile, ""));  // an empty set still makes its file
    EXPECT_TRUE(fs::exists(sFile));
    EXPECT_EQ(ReadFile(sFile), "");
}

TEST_F(ListFile, ANameThatIsNotUtf8IsCreatedAsItsBytes) {
    const std::string sFile = root_ + "/list \xE9.txt";
    ASSERT_TRUE(SaveStringToFile(sFile, "x\r\n"));
    EXPECT_EQ(Entries(root_), std::vector<std::string>{"list \xE9.txt"});
}

struct BadName {
    const char* name;
    std::string file;  // under the test's root unless absolute
    std::errc expected;
};
void PrintTo(const BadName& c, std::ostream* os) {
    *os << c.name;
}

class ListFileBadName : public TempDirTest, public ::testing::WithParamInterface<BadName> {};

TEST_P(ListFileBadName, FailsWithTheReasonAndCreatesNothing) {
    const BadName& c = GetParam();
    fs::create_directory(root_ + "/taken");
    const std::vector<std::string> before = Entries(root_);
    const std::string sFile = c.file.empty() || c.file[0] != '/' ? root_ + "/" + c.file : c.file;

    std::error_code ec;
    EXPECT_FALSE(SaveStringToFile(sFile, "line\r\n", ec));
    EXPECT_EQ(ec, c.expected) << ec.message();
    EXPECT_EQ(Entries(root_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFileBadName,
    ::testing::Values(BadName{"Blanks", "   ", std::errc::invalid_argument},
                      BadName{"BlanksAndTab", " \t ", std::errc::invalid_argument},
                      BadName{"BlankNameInADirectory", "taken/  ", std::errc::invalid_argument},
                      BadName{"NoName", "taken/", std::errc::invalid_argument},
                      BadName{"MissingDirectory", "missing/list.txt",
                              std::errc::no_such_file_or_directory},
                      BadName{"NameTakenByADirectory", "taken", std::errc::is_a_directory}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ListFileBlank, ABlanksOnlyAnswerCreatesNothingInTheWorkingDirectory) {
    EXPECT_FALSE(SaveStringToFile("  ", "x"));
    EXPECT_FALSE(fs::exists("  "));
}

}  // namespace
