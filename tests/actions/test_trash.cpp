// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop.org Trash on real files. The home trash is always one under the test's own
// directory (XDG_DATA_HOME), never the user's; another volume is a tmpfs, where the test may
// mount one.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "actions/action_error.h"
#include "actions/trash.h"
#include "actions/trash_freedesktop.h"
#include "tests/actions/action_fixture.h"
#include "tests/sys_call_faults.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// The trash directories at the top of a volume carry the user's number in their name, so the
// expected paths are built from it.
const std::string kUid = std::to_string(::geteuid());

// The Path key back to the bytes it encodes, as a file manager reads it to restore the file.
std::string Decoded(const std::string& s) {
    // Turns "%20" into a space and "%E9" into the single byte 0xE9. A percent sign without two
    // characters after it is copied as it stands; two that are not hex digits would make std::stoi
    // throw.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct TrashInfo {
    std::string path;  // decoded
    std::string date;
};

// Whether s has the shape of sShape, where '#' stands for any decimal digit. (std::regex would
// do, but GCC 12 warns falsely inside it under the sanitizers.)
bool HasShape(const std::string& s, std::string_view sShape) {
    // Has to come first, because the loop uses one index for both strings.
    if (s.size() != sShape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool bDigit = s[i] >= '0' && s[i] <= '9';
        // Only the form is checked, not the value: a month of 99 would pass.
        if (sShape[i] == '#' ? !bDigit : s[i] != sShape[i]) return false;
    }
    return true;
}

// Reads a .trashinfo; fails the test when its form is not the one file managers read.
TrashInfo ReadInfo(const std::string& sFile) {
    // Expects the three lines in this fixed order. The checks only record a failure and go on,
    // since a function that returns a value cannot use ASSERT; a line too short for its key then
    // makes substr throw, which also fails the test.
    std::istringstream in(ReadFile(sFile));
    std::string sHeader, sPath, sDate;
    std::getline(in, sHeader);
    std::getline(in, sPath);
    std::getline(in, sDate);
    EXPECT_EQ(sHeader, "[Trash Info]") << sFile;
    EXPECT_EQ(sPath.rfind("Path=", 0), 0u) << sFile;
    EXPECT_TRUE(HasShape(sDate, "DeletionDate=####-##-##T##:##:##")) << sDate;
    // Nothing but unreserved characters and '/' may stand unencoded.
    EXPECT_EQ(sPath.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789/._~%-",
                                      5),
              std::string::npos)
        << sPath;
    // "Path=" has 5 characters and "DeletionDate=" has 13.
    return {Decoded(sPath.substr(5)), sDate.substr(13)};
}

// Fixture that points the environment at its own directory, so that the trash code finds a home
// trash there, and puts the old values back afterwards.
class TrashTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Both values are saved before either is changed, and copied into strings, since a pointer
        // from getenv may not outlast a later setenv. An unset variable is kept apart from an
        // empty one.
        for (const char* sName : {"XDG_DATA_HOME", "HOME"}) {
            const char* s = std::getenv(sName);
            saved_.emplace_back(sName, s ? std::optional<std::string>(s) : std::nullopt);
        }
        // Only the path is set here. The directory does not exist yet, so the tests also cover a
        // trash that has to be created.
        home_ = root_ + "/data/Trash";
        ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        ::setenv("HOME", (root_ + "/no-home").c_str(), 1);
        orig_ = Dir("orig");
    }
    // The environment belongs to the whole process, so without this the tests that follow would
    // inherit paths into a directory of this test.
    void TearDown() override {
        for (const auto& [sName, value] : saved_) {
            if (value)
                ::setenv(sName.c_str(), value->c_str(), 1);
            else
                ::unsetenv(sName.c_str());
        }
        TempDirTest::TearDown();
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::string home_;
    std::string orig_;
};

TEST_F(TrashTest, AFileGoesToTheHomeTrashWithARecordOfWhereItWas) {
    const std::string sDir = Dir("with space");
    // The percent sign matters as much as the odd bytes: written unencoded, it could be read back
    // as the start of an escape.
    const std::string sName = "caf\xE9 \xFF 100%.txt";  // Latin-1 bytes: not UTF-8
    const std::string sPath = sDir + "/" + sName;
    WriteFile(sPath, "contents");
    // True although no trash exists so far: it is enough that one can be made.
    EXPECT_TRUE(HasTrash(sDir));

    MoveToTrash(sPath);

    EXPECT_FALSE(fs::exists(fs::symlink_status(sPath)));
    // The entry keeps the raw bytes of the name; only the Path key in the record is encoded.
    EXPECT_EQ(Entries(home_ + "/files"), std::vector<std::string>{sName});
    EXPECT_EQ(ReadFile(home_ + "/files/" + sName), "contents");
    ASSERT_EQ(Entries(home_ + "/info"), std::vector<std::string>{sName + ".trashinfo"});
    const std::string sInfo = ReadFile(home_ + "/info/" + sName + ".trashinfo");
    EXPECT_NE(sInfo.find("with%20space/caf%E9%20%FF%20100%25.txt"), std::string::npos) << sInfo;
    EXPECT_EQ(ReadInfo(home_ + "/info/" + sName + ".trashinfo").path, sPath);
    // Only the owner may read, write or enter it. The mask drops the special bits from the
    // comparison.
    EXPECT_EQ(fs::status(home_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TrashTest, FilesOfOneNameGetAnEntryEachAndNothingInTheTrashIsReplaced) {
    const std::string sOther = Dir("other");
    WriteFile(orig_ + "/a.txt", "first");
    WriteFile(sOther + "/a.txt", "second");
    // A file in files/ without a record (another program's leftover) is not ours to replace.
    fs::create_directories(home_ + "/files");
    // Takes the name that the second "a.txt" would get first, so the search has to go on to
    // "a.3.txt".
    WriteFile(home_ + "/files/a.2.txt", "leftover");

    MoveToTrash(orig_ + "/a.txt");
    MoveToTrash(sOther + "/a.txt");

    EXPECT_EQ(ReadFile(home_ + "/files/a.txt"), "first");
    EXPECT_EQ(ReadFile(home_ + "/files/a.2.txt"), "leftover");
    EXPECT_EQ(ReadFile(home_ + "/files/a.3.txt"), "second");
    EXPECT_EQ(ReadInfo(home_ + "/info/a.txt.trashinfo").path, orig_ + "/a.txt");
    EXPECT_EQ(ReadInfo(home_ + "/info/a.3.txt.trashinfo").path, sOther + "/a.txt");
    // The exact list shows that the attempt at "a.2.txt" left no record behind, which would
    // otherwise claim the leftover file.
    EXPECT_EQ(Entries(home_ + "/info"),
              (std::vector<std::string>{"a.3.txt.trashinfo", "a.txt.trashinfo"}));
}

TEST_F(TrashTest, AFileSetAsideIsRecordedUnderTheNameItIsRestoredTo) {
    WriteFile(orig_ + "/.aside-1", "data");
    // The second argument is the name to go by: both the entry in the trash and the recorded path
    // follow it, not the name the file has at the moment.
    MoveToTrash(orig_ + "/.aside-1", orig_ + "/a.txt");
    EXPECT_TRUE(Entries(orig_).empty());
    EXPECT_EQ(ReadFile(home_ + "/files/a.txt"), "data");
    EXPECT_EQ(ReadInfo(home_ + "/info/a.txt.trashinfo").path, orig_ + "/a.txt");
}

TEST_F(TrashTest, ALinkGoesToTheTrashNotWhatItPointsTo) {
    WriteFile(orig_ + "/target", "kept");
    fs::create_symlink(orig_ + "/target", orig_ + "/link");
    MoveToTrash(orig_ + "/link");
    // The entry is still a link, and its absolute path still leads to the file, which stays where
    // it was.
    EXPECT_TRUE(fs::is_symlink(home_ + "/files/link"));
    EXPECT_EQ(ReadFile(orig_ + "/target"), "kept");
}

// A home trash that is not a directory of the user's own is not used, and nothing is deleted.
TEST_F(TrashTest, AnUnusableHomeTrashKeepsTheFileAndSaysWhy) {
    // The directory the link leads to. It must stay empty, or the file would have gone through the
    // link to a place that is not the trash.
    const std::string sElsewhere = Dir("elsewhere");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"link to a directory", [&] { fs::create_directory_symlink(sElsewhere, home_); }},
        {"a plain file", [&] { WriteFile(home_, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent of the home trash has to exist before a link or a file can be put in its
        // place; in the second round this does nothing.
        fs::create_directories(root_ + "/data");
        c.make();
        WriteFile(orig_ + "/a", "data");
        // The question asked beforehand and the move itself must agree, so both are checked for
        // each case.
        EXPECT_FALSE(HasTrash(orig_));
        try {
            MoveToTrash(orig_ + "/a");
            // Does not leave the test, unlike FAIL, so the clean-up below still runs and the next
            // case starts from a free name.
            ADD_FAILURE() << "moved into an unusable trash";
        } catch (const FileActionError& e) {
            EXPECT_EQ(e.operation(), FileOperation::Trash);
            EXPECT_EQ(e.path(), orig_ + "/a");
            EXPECT_EQ(e.target(), home_);
            EXPECT_EQ(e.code(), make_error_code(ActionErrc::TrashNotOwn)) << e.what();
        }
        EXPECT_EQ(ReadFile(orig_ + "/a"), "data");
        EXPECT_TRUE(Entries(sElsewhere).empty());
        // Removes the link itself, not the directory behind it.
        fs::remove(home_);
    }
}

// A rename into the trash that fails (a disk error, say) leaves the file where it was and no
// record of it in the trash.
TEST_F(TrashTest, AFailedMoveLeavesTheFileAndNoRecord) {
    WriteFile(orig_ + "/a.txt", "data");
    SysCallFaults faults;
    // With 0, no renameat2 gets through before the failure, so the move into the trash is stopped
    // at the rename.
    faults.FailAfter<&sys::Calls::renameat2>(0, EIO);
    try {
        MoveToTrash(orig_ + "/a.txt");
        FAIL() << "a failed rename was reported as done";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), std::errc::io_error) << e.what();
        EXPECT_EQ(e.target(), home_);
    }
    EXPECT_EQ(ReadFile(orig_ + "/a.txt"), "data");
    // A record without its file would offer to restore something that is not in the trash.
    EXPECT_TRUE(Entries(home_ + "/info").empty());
    EXPECT_TRUE(Entries(home_ + "/files").empty());
}

TEST_F(TrashTest, AFileThatIsGoneIsReported) {
    try {
        MoveToTrash(orig_ + "/gone");
        FAIL() << "a missing file was trashed";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    // Nothing is left behind for it.
    EXPECT_TRUE(!fs::exists(home_ + "/info") || Entries(home_ + "/info").empty());
}

// The choice of trash at a volume's top directory, on a plain directory standing for one.
struct TopDirCase {
    const char* name;
    // Sets up the top directory, which is empty when this is called.
    std::function<void(const std::string& sTop)> make;
    std::string expected;  // relative to the top directory; "" when none is usable
    std::string tried;     // where it failed, when none is
};
void PrintTo(const TopDirCase& c, std::ostream* os) {
    *os << c.name;
}

class TopDirTrashCase : public TempDirTest, public ::testing::WithParamInterface<TopDirCase> {};

TEST_P(TopDirTrashCase, ChoosesTheSharedTrashOnlyWhenItIsSafe) {
    const TopDirCase& c = GetParam();
    const std::string sTop = Dir("top");
    c.make(sTop);
    std::string sTried;
    std::error_code ec;
    // Gives the chosen directory, or an empty string with the path that failed and the error in
    // the other two arguments.
    const std::string sTrash = freedesktop::TopDirTrash(sTop, sTried, ec);
    if (c.expected.empty()) {
        EXPECT_EQ(sTrash, "");
        EXPECT_EQ(ec, make_error_code(ActionErrc::TrashNotOwn)) << ec.message();
        EXPECT_EQ(sTried, sTop + "/" + c.tried);
        return;
    }
    EXPECT_EQ(sTrash, sTop + "/" + c.expected) << ec.message();
    // Looks at the path itself, so a link to a directory would not pass. In these cases nothing
    // made the directory beforehand, so the call must have created it.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(sTrash)));
    EXPECT_EQ(fs::status(sTrash).permissions() & fs::perms::all, fs::perms::owner_all);
}

void MakeShared(const std::string& sDir, bool bSticky) {
    fs::create_directory(sDir);
    // The mode is set in a separate step because the umask would cut the one given at creation.
    // The result is 1777 or 0777; the sticky bit keeps users from removing or renaming each
    // other's entries.
    fs::permissions(sDir, fs::perms::all | (bSticky ? fs::perms::sticky_bit : fs::perms::none));
}

// The cases follow the order of choice: a real, sticky .Trash gives a directory for the user
// inside it, any other .Trash leads to .Trash-<uid> beside it, and if that name is taken by a file
// or a link there is no further choice.
INSTANTIATE_TEST_SUITE_P(
    Cases, TopDirTrashCase,
    ::testing::Values(TopDirCase{"NothingThere", [](const std::string&) {}, ".Trash-" + kUid, ""},
                      TopDirCase{"StickySharedTrash",
                                 [](const std::string& s) { MakeShared(s + "/.Trash", true); },
                                 ".Trash/" + kUid, ""},
                      TopDirCase{"SharedTrashWithoutStickyBit",
                                 [](const std::string& s) { MakeShared(s + "/.Trash", false); },
                                 ".Trash-" + kUid, ""},
                      TopDirCase{"SharedTrashIsALink",
                                 [](const std::string& s) {
                                     // The directory behind the link would be suitable, so being a
                                     // link is the one thing that rules it out.
                                     MakeShared(s + "/real", true);
                                     fs::create_directory_symlink(s + "/real", s + "/.Trash");
                                 },
                                 ".Trash-" + kUid, ""},
                      TopDirCase{"OwnTrashIsAFile",
                                 [](const std::string& s) { WriteFile(s + "/.Trash-" + kUid, ""); },
                                 "", ".Trash-" + kUid},
                      TopDirCase{"OwnTrashIsALink",
                                 [](const std::string& s) {
                                     fs::create_directory(s + "/real");
                                     fs::create_directory_symlink(s + "/real",
                                                                  s + "/.Trash-" + kUid);
                                 },
                                 "", ".Trash-" + kUid}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A volume of its own: a tmpfs, where the test may mount one.
class OtherVolumeTest : public TrashTest {
  protected:
    void SetUp() override {
        TrashTest::SetUp();
        vol_ = root_ + "/vol";
        mount_ = std::make_unique<TempMount>(vol_, "size=1m,mode=0755");
        // A skip in SetUp leaves out the test body, but TearDown still runs.
        if (!mount_->mounted()) GTEST_SKIP() << "mounting a volume needs root here";
    }
    void TearDown() override {
        // The mount has to go before the base class clears the directory that contains it.
        mount_.reset();
        TrashTest::TearDown();
    }
    std::string vol_;
    std::unique_ptr<TempMount> mount_;
};

TEST_F(OtherVolumeTest, AFileOfAnotherVolumeGoesToThatVolumesTrash) {
    const std::string sDir = vol_ + "/sub dir";
    fs::create_directory(sDir);
    WriteFile(sDir + "/a", "data");
    std::error_code ec;
    // Leads from the file up past "sub dir" to the mount point, not just to the parent directory.
    EXPECT_EQ(freedesktop::VolumeTopDir(sDir + "/a", ec), vol_);
    EXPECT_TRUE(HasTrash(sDir));

    MoveToTrash(sDir + "/a");

    const std::string sTrash = vol_ + "/.Trash-" + kUid;
    EXPECT_FALSE(fs::exists(sDir + "/a"));
    EXPECT_EQ(ReadFile(sTrash + "/files/a"), "data");
    // The record gives the full path here too, not one relative to the volume.
    EXPECT_EQ(ReadInfo(sTrash + "/info/a.trashinfo").path, sDir + "/a");
    EXPECT_FALSE(fs::exists(home_));  // never copied across to the home trash
}

TEST_F(OtherVolumeTest, AVolumeWithoutAUsableTrashKeepsTheFile) {
    struct Case {
        const char* name;
        std::function<void()> make;
        // What the failure must report, apart from the message.
        std::error_code reason;
    };
    const std::vector<Case> cases = {
        {"own trash taken by a file", [&] { WriteFile(vol_ + "/.Trash-" + kUid, ""); },
         make_error_code(ActionErrc::TrashNotOwn)},
        {"read-only volume",
         [&] {
             // A remount changes only the flags, so the file written before it stays. This case
             // has to come last, since nothing can be created on the volume afterwards.
             ASSERT_EQ(::mount(nullptr, vol_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
         },
         std::make_error_code(std::errc::read_only_file_system)},
    };
    // Written once, before the volume turns read-only; it serves both cases because neither may
    // move it.
    WriteFile(vol_ + "/a", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_FALSE(HasTrash(vol_));
        try {
            MoveToTrash(vol_ + "/a");
            ADD_FAILURE() << "trashed without a trash";
        } catch (const FileActionError& e) {
            // Compares the portable conditions, because two error codes for the same errno are
            // unequal when one is of the system and the other of the generic category.
            EXPECT_EQ(e.code().default_error_condition(), c.reason.default_error_condition())
                << e.what();
            EXPECT_EQ(e.target(), vol_ + "/.Trash-" + kUid);
        }
        EXPECT_EQ(ReadFile(vol_ + "/a"), "data");
        EXPECT_FALSE(fs::exists(home_));
        // Clears the way for the read-only case, so that it fails for its own reason and not
        // because of the file left by the first.
        if (fs::is_regular_file(vol_ + "/.Trash-" + kUid)) fs::remove(vol_ + "/.Trash-" + kUid);
    }
}

}  // namespace
