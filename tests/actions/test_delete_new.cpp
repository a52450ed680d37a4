// SPDX-License-Identifier: GPL-3.0-or-later
// Delete without evidence (the New and Different classes) on real files: what the names lead to
// when the Delete comes, after the scan saw them, decides what goes. The files are looked at and
// removed in their directory as it is when the Delete reaches it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "actions/action_error.h"
#include "actions/delete_files.h"
#include "tests/actions/action_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

const std::string kA = "12345", kB = "67890";  // one size: a lookalike cannot tell by its length

// Public: the tables' changes reach into the fixture.
class DeleteNew : public TempDirTest {
  public:
    using TempDirTest::root_;

    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        other_ = Dir("other");
        WriteFile(orig_ + "/a", kA);
        WriteFile(orig_ + "/b", kB);
        scanned_ = SetOf(orig_, {"a", "b"});
    }
    // Puts a new directory in orig's place, the scanned one renamed to orig-old.
    void ReplaceDirectory() {
        fs::rename(orig_, root_ + "/orig-old");
        fs::create_directory(orig_);
    }

    std::string orig_, other_;
    FileSetPtr scanned_;
};

// What a file is at the end, by its path under the test's directory.
struct Left {
    std::string path;
    std::string content;  // empty: the name must be gone
    bool bLink = false;   // the name is a symbolic link (content: what it leads to holds)
};

struct Change {
    const char* name;
    std::function<void(DeleteNew&)> change;  // made between the scan and the Delete
    std::vector<std::string> kept;           // names in orig kept as Changed, in set order
    std::vector<Left> left;
};
void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

class NamesAtDeleteTime : public DeleteNew, public ::testing::WithParamInterface<Change> {};

TEST_P(NamesAtDeleteTime, DeleteOnlyWhatIsTheScannedFile) {
    const Change& c = GetParam();
    c.change(*this);

    ActionReport report;
    DeleteFiles(*scanned_, report);

    ASSERT_EQ(report.kept.size(), c.kept.size());
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
        EXPECT_EQ(report.kept[i].path, orig_ + "/" + c.kept[i]);
        EXPECT_EQ(report.kept[i].reason, KeepReason::Changed);
    }
    EXPECT_EQ(report.filesDone, 2 - c.kept.size());
    for (const Left& l : c.left) {
        const std::string sPath = root_ + "/" + l.path;
        if (l.content.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(sPath))) << l.path << " was not deleted";
            continue;
        }
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(sPath)), l.bLink) << l.path;
        EXPECT_EQ(ReadFile(sPath), l.content) << l.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamesAtDeleteTime,
    ::testing::Values(
        Change{"Unchanged", [](DeleteNew&) {}, {}, {{"orig/a", ""}, {"orig/b", ""}}},
        // Made before the old one goes, so it cannot be given the old one's inode.
        Change{"ReplacedByAnotherOfTheSameSize",
               [](DeleteNew& d) {
                   WriteFile(d.other_ + "/new", "abcde");
                   fs::rename(d.other_ + "/new", d.orig_ + "/a");
               },
               {"a"},
               {{"orig/a", "abcde"}, {"orig/b", ""}}},
        // The link goes, never what it leads to.
        Change{"NowALinkToTheScannedFile",
               [](DeleteNew& d) {
                   fs::rename(d.orig_ + "/a", d.other_ + "/a");
                   fs::create_symlink(d.other_ + "/a", d.orig_ + "/a");
               },
               {},
               {{"orig/a", ""}, {"other/a", kA}, {"orig/b", ""}}},
        Change{"NowARelativeLinkToTheScannedFile",
               [](DeleteNew& d) {
                   fs::rename(d.orig_ + "/a", d.other_ + "/a");
                   fs::create_symlink("../other/a", d.orig_ + "/a");
               },
               {},
               {{"orig/a", ""}, {"other/a", kA}}},
        Change{"NowALinkToAnotherFile",
               [](DeleteNew& d) {
                   fs::rename(d.orig_ + "/a", d.other_ + "/a");
                   WriteFile(d.other_ + "/lookalike", "abcde");
                   fs::create_symlink(d.other_ + "/lookalike", d.orig_ + "/a");
               },
               {"a"},
               {{"orig/a", "abcde", true}, {"other/lookalike", "abcde"}, {"other/a", kA}}},
        // a's name now leads to b, which is not a's scanned file; b goes by its own name.
        Change{"NowALinkToAnotherScannedFile",
               [](DeleteNew& d) {
                   fs::rename(d.orig_ + "/a", d.other_ + "/a");
                   fs::create_symlink(d.orig_ + "/b", d.orig_ + "/a");
               },
               {"a"},
               {{"orig/b", ""}, {"other/a", kA}}},
        Change{"NowADirectory",
               [](DeleteNew& d) {
                   fs::remove(d.orig_ + "/a");
                   fs::create_directory(d.orig_ + "/a");
               },
               {"a"},
               {{"orig/b", ""}}},
        // The directory renamed away and a new one made under its name: its files of the same
        // names and sizes are other files; the scanned ones are no longer under those names.
        Change{"DirectoryReplacedByLookalikes",
               [](DeleteNew& d) {
                   d.ReplaceDirectory();
                   WriteFile(d.orig_ + "/a", "abcde");
                   WriteFile(d.orig_ + "/b", "fghij");
               },
               {"a", "b"},
               {{"orig/a", "abcde"}, {"orig/b", "fghij"}, {"orig-old/a", kA}, {"orig-old/b", kB}}},
        // In the new directory, a name that leads to the scanned file (another link to it, the
        // file moved there) is the scanned file, and goes; the rest of it stays.
        Change{"DirectoryReplacedHoldingTheScannedFiles",
               [](DeleteNew& d) {
                   d.ReplaceDirectory();
                   fs::create_hard_link(d.root_ + "/orig-old/a", d.orig_ + "/a");
                   fs::rename(d.root_ + "/orig-old/b", d.orig_ + "/b");
                   WriteFile(d.orig_ + "/c", "klmno");
               },
               {},
               {{"orig/a", ""}, {"orig/b", ""}, {"orig/c", "klmno"}, {"orig-old/a", kA}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A directory swapped for another while the Delete is in it: the Delete goes on in the directory
// it looked in, and so deletes only the files it scanned there, never one of the new directory.
TEST_F(DeleteNew, ADirectorySwappedHalfWayLosesNothingOfTheNewOne) {
    ActionReport report;
    DeleteFiles(*scanned_, report, nullptr, [&](const ActionProgress& p) {
        if (p.filesDone == 1) {
            ReplaceDirectory();
            WriteFile(orig_ + "/b", "fghij");
        }
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ReadFile(orig_ + "/b"), "fghij");
    EXPECT_TRUE(Entries(root_ + "/orig-old").empty());
}

// What ends a Delete: the first file that cannot be looked at or removed, told by its own path.
struct Refusal {
    const char* name;
    std::function<void(DeleteNew&)> change;
    std::string failed;  // the path the error names, under the test's directory
    std::errc reason;
};
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class Refusals : public DeleteNew, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, EndTheDeleteAtTheFileAndKeepTheRest) {
    const Refusal& c = GetParam();
    c.change(*this);

    ActionReport report;
    try {
        DeleteFiles(*scanned_, report);
        FAIL() << "the Delete reported success";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Delete);
        EXPECT_EQ(e.path(), root_ + "/" + c.failed);
        EXPECT_EQ(e.code(), c.reason) << e.what();
        EXPECT_EQ(e.filesDone(), std::optional<std::size_t>(0));
    }
    EXPECT_EQ(report.filesDone, 0u);
    EXPECT_TRUE(report.kept.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(Refusal{"NowADanglingLink",
                              [](DeleteNew& d) {
                                  fs::rename(d.orig_ + "/a", d.other_ + "/a");
                                  fs::create_symlink(d.other_ + "/gone", d.orig_ + "/a");
                              },
                              "orig/a", std::errc::no_such_file_or_directory},
                      Refusal{"DirectoryGone",
                              [](DeleteNew& d) { fs::rename(d.orig_, d.root_ + "/orig-old"); },
                              "orig", std::errc::no_such_file_or_directory},
                      Refusal{"DirectoryNowAFile",
                              [](DeleteNew& d) {
                                  fs::rename(d.orig_, d.root_ + "/orig-old");
                                  WriteFile(d.orig_, "x");
                              },
                              "orig", std::errc::not_a_directory}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A directory this user may not write to, or not even look into: the first file ends the Delete
// with the system's reason, and every file stays. Root passes every permission bit, so a child
// that gives up root's rights tries it.
struct Permission {
    const char* name;
    mode_t mode;  // of the directory
};

class Permissions : public DeleteNew, public ::testing::WithParamInterface<Permission> {};

TEST_P(Permissions, RefuseTheFirstFileAndKeepEveryFile) {
    if (!CanBecomeUnprivileged()) GTEST_SKIP() << "a child cannot give up root's rights here";
    if (::geteuid() == 0) {
        fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
        ASSERT_EQ(::chown(orig_.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(orig_.c_str(), GetParam().mode), 0);
    EXPECT_EXIT(
        {
            if (!BecomeUnprivileged()) std::exit(2);
            ActionReport report;
            try {
                DeleteFiles(*scanned_, report);
            } catch (const FileActionError& e) {
                const bool bRefused = e.operation() == FileOperation::Delete &&
                                      e.code() == std::errc::permission_denied &&
                                      e.path().rfind(orig_, 0) == 0 && report.filesDone == 0;
                std::exit(bRefused ? 0 : 1);
            }
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(orig_.c_str(), 0755);
    EXPECT_EQ(ReadFile(orig_ + "/a"), kA);
    EXPECT_EQ(ReadFile(orig_ + "/b"), kB);
}

INSTANTIATE_TEST_SUITE_P(Modes, Permissions,
                         ::testing::Values(Permission{"ReadOnly", 0555},
                                           Permission{"NotSearchable", 0666}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
