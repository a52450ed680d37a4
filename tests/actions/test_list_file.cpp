// SPDX-License-Identifier: GPL-3.0-or-later
// The list file: its exact bytes, and a writer that says when it could not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "actions/list_file.h"
#include "tests/actions/action_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Builds a record by hand, so no file has to exist on disk. The directory comes as shared text,
// which lets several records hold the same one.
FileSet::Record Record(const SharedText& sDir, const std::string& sName) {
    auto oFile = std::make_shared<clsFile>();
    oFile->FilePath = sDir;
    oFile->FileName = sName;
    return oFile;
}

// The directory and the name are joined with nothing added between them, so the directory text has
// to end in its own slash. "zeta.txt" stays ahead of "Alpha" because lines follow the order of the
// appends, not the alphabet.
TEST(ListText, OneCrLfLinePerRecordInSetOrderWithNamesAsTheirBytes) {
    const SharedText sDir =
        std::string("/data/in\xE9/");  // one directory text shared, as a scan does
    FileSet oSet;
    EXPECT_TRUE(oSet.append(Record(sDir, "zeta.txt")));
    EXPECT_TRUE(oSet.append(Record("/other/", "Alpha")));
    EXPECT_TRUE(oSet.append(Record(sDir, "caf\xE9 \xFF.txt")));

    EXPECT_EQ(ListText(oSet), std::string("/data/in\xE9/zeta.txt\r\n"
                                          "/other/Alpha\r\n"
                                          "/data/in\xE9/caf\xE9 \xFF.txt\r\n"));
    // No records give no bytes at all, not a lone line end.
    EXPECT_EQ(ListText(FileSet()), "");
}

class ListFile : public TempDirTest {};

// The second text is shorter on purpose: if the old bytes were overwritten without being cut off,
// the tail of the first would still show.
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

// 256 << 10 is 262144 bytes, four times the 64 KiB the mount holds, so the write must run out of
// space. The older text can survive only if it is not truncated before the new one is complete,
// and the single entry shows that no partial file stays behind.
TEST_F(ListFile, AFailedWriteOnAFullDiskKeepsTheOlderList) {
    const std::string sDir = root_ + "/small";
    const TempMount mount(sDir, "size=64k");
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
    const std::string sFile = sDir + "/NewFiles.txt";
    ASSERT_TRUE(SaveStringToFile(sFile, "/data/the older list\r\n"));

    std::error_code ec;
    EXPECT_FALSE(SaveStringToFile(sFile, std::string(256 << 10, 'x'), ec));
    EXPECT_EQ(ec, std::errc::no_space_on_device) << ec.message();

    EXPECT_EQ(ReadFile(sFile), "/data/the older list\r\n");
    EXPECT_EQ(Entries(sDir), std::vector<std::string>{"NewFiles.txt"});
}

TEST_F(ListFile, AReplacedListKeepsItsPermissionBits) {
    const std::string sFile = root_ + "/SameFiles.txt";
    ASSERT_TRUE(SaveStringToFile(sFile, "first\r\n"));
    // 0604 lets others read but not the group, a mix a newly created file is unlikely to get from
    // a usual umask, so finding it afterwards means the bits were carried over.
    ASSERT_EQ(::chmod(sFile.c_str(), 0604), 0);

    ASSERT_TRUE(SaveStringToFile(sFile, "second\r\n"));

    EXPECT_EQ(ReadFile(sFile), "second\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(sFile.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// The directory would allow replacing it, but a list file that may not be written stays refused.
TEST_F(ListFile, AReadOnlyListIsRefusedAndKept) {
    // Root passes over permission bits, so mode 0444 refuses nothing until the rights are given
    // up.
    if (!CanBecomeUnprivileged()) GTEST_SKIP() << "root here cannot give up its rights";
    const std::string sDir = Dir("lists");
    const std::string sFile = sDir + "/NewFiles.txt";
    WriteFile(sFile, "kept\r\n");
    // The child needs search permission on the root folder to reach the list under another user
    // id.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sFile.c_str(), 0444), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(sDir.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(sFile.c_str(), 65534, 65534), 0);
    }
    // Exit code 2 means the rights could not be dropped, 1 that the save succeeded or failed for
    // another reason, and 0 the expected refusal.
    auto child = [&] {
        if (!BecomeUnprivileged()) std::_Exit(2);
        std::error_code ec;
        const bool bSaved = SaveStringToFile(sFile, "new\r\n", ec);
        std::_Exit(!bSaved && ec == std::errc::permission_denied ? 0 : 1);
    };

    // The lambda runs in a process of its own, so the test itself keeps its rights for the checks
    // below.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");

    EXPECT_EQ(ReadFile(sFile), "kept\r\n");
    EXPECT_EQ(Entries(sDir), std::vector<std::string>{"NewFiles.txt"});
}

// Not files of ours to replace: a pipe (here without a reader) and, where we may make one, the
// null device under another name.
TEST_F(ListFile, APipeOrADeviceIsWrittenToNeverReplaced) {
    const std::string sPipe = root_ + "/pipe";
    ASSERT_EQ(::mkfifo(sPipe.c_str(), 0600), 0);
    std::error_code ec;
    EXPECT_FALSE(SaveStringToFile(sPipe, "x\r\n", ec));
    // This is what a non-blocking open for writing gives on a pipe nobody reads; a blocking open
    // would hang the test here.
    EXPECT_EQ(ec, std::errc::no_such_device_or_address) << ec.message();
    struct stat st {};
    ASSERT_EQ(::lstat(sPipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const std::string sNull = root_ + "/null";
    // Making a device node needs privilege. The pipe checks have already run by now, so a skip
    // loses only the device half.
    if (::mknod(sNull.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    }
    EXPECT_TRUE(SaveStringToFile(sNull, "x\r\n", ec)) << ec.message();
    ASSERT_EQ(::lstat(sNull.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Entries(root_), (std::vector<std::string>{"null", "pipe"}));
}

// The lone byte E9 is not valid UTF-8, so a conversion on the way would change the name or fail.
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
// GoogleTest finds this by argument type and prints the row's name.
void PrintTo(const BadName& c, std::ostream* os) {
    *os << c.name;
}

class ListFileBadName : public TempDirTest, public ::testing::WithParamInterface<BadName> {};

TEST_P(ListFileBadName, FailsWithTheReasonAndCreatesNothing) {
    const BadName& c = GetParam();
    fs::create_directory(root_ + "/taken");
    // Taken after "taken" is made, so a difference later can come only from the save.
    const std::vector<std::string> before = Entries(root_);
    const std::string sFile = c.file.empty() || c.file[0] != '/' ? root_ + "/" + c.file : c.file;

    std::error_code ec;
    EXPECT_FALSE(SaveStringToFile(sFile, "line\r\n", ec));
    EXPECT_EQ(ec, c.expected) << ec.message();
    EXPECT_EQ(Entries(root_), before);
}

// Blanks are legal in Linux file names, so those refusals come from the save and not from the file
// system. "taken/" ends in an empty name and is invalid, while "taken" without the slash names the
// directory itself.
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

// The rows above are put below the test's root; here the blanks are passed bare, as a relative
// path.
TEST(ListFileBlank, ABlanksOnlyAnswerCreatesNothingInTheWorkingDirectory) {
    EXPECT_FALSE(SaveStringToFile("  ", "x"));
    EXPECT_FALSE(fs::exists("  "));
}

}  // namespace
