// SPDX-License-Identifier: GPL-3.0-or-later
// Delete of a Same file on real files: it goes only when a remembered copy is, at that moment,
// another file; what a killed Delete left aside comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include "actions/action_error.h"
#include "actions/delete_files.h"
#include "actions/process_owner.h"
#include "actions/scanned_file.h"
#include "actions/set_aside.h"
#include "core/classify.h"
#include "core/scan.h"
#include "tests/actions/action_fixture.h"
#include "tests/actions/compared.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// A process that has ended, for an aside area nobody owns any more.
pid_t EndedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

class DeleteProof : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        copies_ = Dir("copies");
    }
    std::string orig_, copies_;
};

// What may happen to the copy between Compare and Delete.
struct CopyFate {
    const char* name;
    std::function<void(const std::string& orig, const std::string& copies)> change;
    bool bDeleted;
    KeepReason eReason;
};
void PrintTo(const CopyFate& c, std::ostream* os) {
    *os << c.name;
}

class DeleteProofFate : public DeleteProof, public ::testing::WithParamInterface<CopyFate> {};

TEST_P(DeleteProofFate, DeletesOnlyWhenACopyIsStillAnotherFile) {
    const CopyFate& c = GetParam();
    const std::string second = Dir("second");
    WriteFile(orig_ + "/x.dat", "original");
    WriteFile(copies_ + "/X.DAT", "ORIGINAL");
    Compared k = Compare(orig_, {copies_});
    ASSERT_EQ(k.oSame->count(), 1u);
    c.change(orig_, copies_);

    ActionReport report;
    DeleteFiles(*k.oSame, report, &k.evidence);

    if (c.bDeleted) {
        EXPECT_EQ(report.filesDone, 1u);
        EXPECT_TRUE(report.kept.empty());
        EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    } else {
        EXPECT_EQ(report.filesDone, 0u);
        EXPECT_EQ(Kept(report), (std::map<std::string, KeepReason>{{orig_ + "/x.dat", c.eReason}}));
        EXPECT_EQ(ReadFile(orig_ + "/x.dat"), "original");
        EXPECT_EQ(Entries(orig_), std::vector<std::string>{"x.dat"});  // nothing left aside
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteProofFate,
    ::testing::Values(CopyFate{"CopyStillThere", [](auto&, auto&) {}, true, {}},
                      CopyFate{"CopyRemoved", [](auto&, auto& c) { fs::remove(c + "/X.DAT"); },
                               false, KeepReason::CopyGone},
                      CopyFate{"CopyOfAnotherSize",
                               [](auto&, auto& c) { WriteFile(c + "/X.DAT", "longer!!!"); }, false,
                               KeepReason::CopyGone},
                      CopyFate{"CopyReplacedByADirectory",
                               [](auto&, auto& c) {
                                   fs::remove(c + "/X.DAT");
                                   fs::create_directory(c + "/X.DAT");
                               },
                               false, KeepReason::CopyGone},
                      CopyFate{"CopyReplacedByAHardLinkToTheOriginal",
                               [](auto& o, auto& c) {
                                   fs::remove(c + "/X.DAT");
                                   fs::create_hard_link(o + "/x.dat", c + "/X.DAT");
                               },
                               false, KeepReason::CopyIsItself},
                      CopyFate{"CopyReplacedByASymbolicLinkToTheOriginal",
                               [](auto& o, auto& c) {
                                   fs::remove(c + "/X.DAT");
                                   fs::create_symlink(o + "/x.dat", c + "/X.DAT");
                               },
                               false, KeepReason::CopyIsItself},
                      CopyFate{"CopyReplacedByARelativeLinkThatFollowsTheOriginal",
                               [](auto&, auto& c) {
                                   fs::remove(c + "/X.DAT");
                                   fs::create_symlink("../orig/x.dat", c + "/X.DAT");
                               },
                               false, KeepReason::CopyIsItself}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DeleteProof, OneCopyLeftOfTwoIsEnough) {
    const std::string second = Dir("second");
    WriteFile(orig_ + "/x", "data");
    WriteFile(copies_ + "/x", "data");
    WriteFile(second + "/x", "data");
    Compared k = Compare(orig_, {copies_, second});
    fs::remove(copies_ + "/x");

    ActionReport report;
    DeleteFiles(*k.oSame, report, &k.evidence);
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(second + "/x"), "data");
}

// A link in the original goes aside as a link; a relative one must not be judged by where it
// leads from there.
TEST_F(DeleteProof, ARelativeLinkWithACopyElsewhereIsRemovedNotItsTarget) {
    const std::string data = Dir("data");
    WriteFile(data + "/x", "data");
    fs::create_symlink("../data/x", orig_ + "/x");
    WriteFile(copies_ + "/x", "data");
    Compared k = Compare(orig_, {copies_});
    ASSERT_EQ(k.oSame->count(), 1u);

    ActionReport report;
    DeleteFiles(*k.oSame, report, &k.evidence);
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(data + "/x"), "data");
}

// An overlay mount shows the original's files under another device with their own inode numbers,
// and keeps a moved name in its cache: neither identity nor the aside check alone can tell.
TEST_F(DeleteProof, AMatchThroughAnOverlayOfTheOriginalIsTheFileItself) {
    const std::string upper = Dir("upper"), work = Dir("work"), merged = Dir("merged");
    const std::string real = Dir("real");
    for (const char* sName : {"a.txt", "b.txt"}) {
        WriteFile(orig_ + "/" + sName, sName);
        WriteFile(real + "/" + sName, sName);
    }
    const std::string options = "lowerdir=" + orig_ + ",upperdir=" + upper + ",workdir=" + work;
    if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0)
        GTEST_SKIP() << "cannot mount an overlay here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{merged};

    for (const std::string& sFrom : {orig_, merged}) {
        const std::string sVia = sFrom == orig_ ? merged : orig_;
        SCOPED_TRACE("original " + sFrom + " against " + sVia);
        Compared k = Compare(sFrom, {sVia});
        ASSERT_EQ(k.oSame->count(), 2u);
        ActionReport report;
        DeleteFiles(*k.oSame, report, &k.evidence);
        EXPECT_EQ(report.filesDone, 0u);
        EXPECT_EQ(Kept(report), (std::map<std::string, KeepReason>{
                                    {sFrom + "/a.txt", KeepReason::CopyIsItself},
                                    {sFrom + "/b.txt", KeepReason::CopyIsItself}}));
        EXPECT_EQ(ReadFile(orig_ + "/a.txt"), "a.txt");
        EXPECT_EQ(ReadFile(orig_ + "/b.txt"), "b.txt");
    }

    // A real copy beside the overlay is proof enough.
    Compared k = Compare(orig_, {merged, real});
    ActionReport report;
    DeleteFiles(*k.oSame, report, &k.evidence);
    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(real + "/a.txt"), "a.txt");
}

// The rule the overlay case rests on, also where no overlay can be mounted: a file on another
// device that shows the original's inode number (in its low bits), size and modification time is
// taken for the original itself; change any of them and it is another file.
TEST_F(DeleteProof, ACopyThatLooksLikeTheOriginalUnderAnotherDeviceIsTheOriginal) {
    WriteFile(copies_ + "/x", "data");
    const FileVersion copy = VersionNow(copies_ + "/x");
    const struct {
        const char* story;
        std::function<void(FileVersion&)> original;
        CopyCheck expected;
    } cases[] = {
        {"the very file", [](FileVersion&) {}, CopyCheck::Itself},
        {"same inode, size and time, other device", [](FileVersion& o) { o.device += 1; },
         CopyCheck::Itself},
        {"and a layer number in the inode's high bits",
         [](FileVersion& o) {
             o.device += 1;
             o.inode ^= std::uint64_t{5} << 48;
         },
         CopyCheck::Itself},
        {"another inode number",
         [](FileVersion& o) {
             o.device += 1;
             o.inode += 1;
         },
         CopyCheck::Another},
        {"another modification time",
         [](FileVersion& o) {
             o.device += 1;
             o.modifiedNs += 1;
         },
         CopyCheck::Another},
    };
    for (const auto& c : cases) {
        FileVersion original = copy;
        c.original(original);
        EXPECT_EQ(CheckCopy(copies_ + "/x", 4, original), c.expected) << c.story;
        EXPECT_EQ(CheckCopy(copies_ + "/x", 4, original, LookBy::Name), c.expected) << c.story;
    }
    EXPECT_EQ(CheckCopy(copies_ + "/x", 5, copy), CopyCheck::Gone) << "another size";
    EXPECT_EQ(CheckCopy(copies_ + "/none", 4, copy), CopyCheck::Gone) << "no such file";
}

// What a Delete killed with a file aside leaves, and what the next Delete in that directory does.
struct Leftover {
    const char* name;
    std::function<void(const std::string& orig)> afterKill;  // before the next Delete
    std::string sExpected;                                   // orig/x afterwards
    bool bStillAside;
};
void PrintTo(const Leftover& c, std::ostream* os) {
    *os << c.name;
}

class DeleteProofKilled : public DeleteProof, public ::testing::WithParamInterface<Leftover> {};

TEST_P(DeleteProofKilled, TheNextDeletePutsTheFileBackOrReportsIt) {
    const Leftover& c = GetParam();
    WriteFile(orig_ + "/x", "the only copy");
    WriteFile(orig_ + "/other", "o");
    const pid_t child = ::fork();
    if (child == 0) {
        AsideArea area(orig_);
        if (!area.SetAside("x")) ::_exit(1);
        ::raise(SIGKILL);  // between setting aside and deciding
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The area is named after the process and its start.
    const std::vector<std::string> areas = Entries(orig_ + "/.pairsift-aside");
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].rfind(std::to_string(child) + "-", 0), 0u) << areas[0];
    const std::string aside = orig_ + "/.pairsift-aside/" + areas[0] + "/x";
    ASSERT_EQ(ReadFile(aside), "the only copy");
    ASSERT_FALSE(fs::exists(orig_ + "/x"));
    c.afterKill(orig_);

    ActionReport report;
    DeleteFiles(*SetOf(orig_, {"other"}), report);  // a Delete of anything in that directory

    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_EQ(ReadFile(orig_ + "/x"), c.sExpected);
    if (c.bStillAside) {
        EXPECT_EQ(ReadFile(aside), "the only copy");
        EXPECT_EQ(Kept(report),
                  (std::map<std::string, KeepReason>{{aside, KeepReason::LeftAside}}));
    } else {
        // Back, and the user learns of it: it was missing since the Delete was killed.
        EXPECT_EQ(Kept(report),
                  (std::map<std::string, KeepReason>{{orig_ + "/x", KeepReason::PutBack}}));
        EXPECT_EQ(Entries(orig_), std::vector<std::string>{"x"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteProofKilled,
    ::testing::Values(Leftover{"NameFree", [](auto&) {}, "the only copy", false},
                      Leftover{"NameTakenSince", [](auto& o) { WriteFile(o + "/x", "newer"); },
                               "newer", true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DeleteProof, AnAsideAreaOfARunningDeleteIsLeftAloneAndEmptyOnesGo) {
    const std::string area = orig_ + "/.pairsift-aside";
    const std::string running =
        area + "/" + std::to_string(::getppid()) + "-" + std::to_string(StartTimeOf(::getppid()));
    const std::string ended = area + "/" + std::to_string(EndedProcess());
    fs::create_directories(running);
    fs::create_directories(ended);
    WriteFile(running + "/x", "in use");
    WriteFile(orig_ + "/y", "y");

    ActionReport report;
    DeleteFiles(*SetOf(orig_, {"y"}), report);

    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(ReadFile(running + "/x"), "in use");
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{".pairsift-aside"});
}

// Who made an aside area, and whether the next Delete takes its file back (and says so) or leaves
// it to a Delete that still runs. A process id alone is no proof: ids are reused.
struct AreaMaker {
    const char* name;
    std::function<std::string()> area;  // the area's directory name
    bool bOldArea;                      // last changed long before any process here started
    bool bRecovered;
};
void PrintTo(const AreaMaker& c, std::ostream* os) {
    *os << c.name;
}

class DeleteProofAreaMaker : public DeleteProof, public ::testing::WithParamInterface<AreaMaker> {};

TEST_P(DeleteProofAreaMaker, RecoversTheAreaOfEveryProcessButARunningMaker) {
    const AreaMaker& c = GetParam();
    if (StartTimeOf(::getppid()) == 0) GTEST_SKIP() << "no process start times here (/proc)";
    const std::string own = orig_ + "/.pairsift-aside/" + c.area();
    fs::create_directories(own);
    WriteFile(own + "/x", "hidden");
    WriteFile(orig_ + "/y", "y");
    if (c.bOldArea) {
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001
        ASSERT_EQ(::utimensat(AT_FDCWD, own.c_str(), times, 0), 0);
    }

    ActionReport report;
    DeleteFiles(*SetOf(orig_, {"y"}), report);

    EXPECT_EQ(report.filesDone, 1u);
    if (c.bRecovered) {
        EXPECT_EQ(ReadFile(orig_ + "/x"), "hidden");
        EXPECT_EQ(Kept(report),
                  (std::map<std::string, KeepReason>{{orig_ + "/x", KeepReason::PutBack}}));
        EXPECT_EQ(Entries(orig_), std::vector<std::string>{"x"});
    } else {
        EXPECT_EQ(ReadFile(own + "/x"), "hidden");
        EXPECT_TRUE(report.kept.empty());
    }
}

std::string Area(pid_t pid, unsigned long long nStart) {
    return std::to_string(pid) + "-" + std::to_string(nStart);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteProofAreaMaker,
    ::testing::Values(
        AreaMaker{"RunningMaker", [] { return Area(::getppid(), StartTimeOf(::getppid())); }, false,
                  false},
        AreaMaker{"IdReusedByAnotherProcess",
                  [] { return Area(::getppid(), StartTimeOf(::getppid()) + 1); }, false, true},
        AreaMaker{"IdOfTheFirstProcessAnotherStart", [] { return Area(1, StartTimeOf(1) + 7); },
                  false, true},
        AreaMaker{"EndedMaker", [] { return Area(EndedProcess(), 12345); }, false, true},
        // Names of older versions, without a start time.
        AreaMaker{"OldNameEndedMaker", [] { return std::to_string(EndedProcess()); }, false, true},
        AreaMaker{"OldNameRunningMaker", [] { return std::to_string(::getppid()); }, false, false},
        AreaMaker{"OldNameIdOfAProcessStartedSince", [] { return std::to_string(::getppid()); },
                  true, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// An area is this user's own: a process under its id that this user may not signal (another
// user's) cannot be its maker, and its file comes back. Root may signal anyone: the Delete runs in
// a child that is not root.
TEST_F(DeleteProof, AnAreaWhoseIdIsAnotherUsersProcessIsRecovered) {
    if (!CanBecomeUnprivileged()) GTEST_SKIP() << "a child cannot give up root's rights here";
    if (::geteuid() != 0) GTEST_SKIP() << "needs a process of another user: pid 1 as root's";
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
    // pid 1 is root's and runs, even under the start time it has.
    for (const std::string& sArea : {std::string("1"), Area(1, StartTimeOf(1))}) {
        SCOPED_TRACE(sArea);
        const std::string own = orig_ + "/.pairsift-aside/" + sArea;
        fs::create_directories(own);
        WriteFile(own + "/x", "hidden");
        for (const std::string& s : {orig_, orig_ + "/.pairsift-aside", own, own + "/x"})
            ASSERT_EQ(::chown(s.c_str(), 65534, 65534), 0);
        ::chmod((orig_ + "/.pairsift-aside").c_str(), 0700);
        ::chmod(own.c_str(), 0700);
        EXPECT_EXIT(
            {
                if (!BecomeUnprivileged()) std::exit(2);
                ActionReport report;
                RecoverSetAside(orig_, report);
                const bool bBack = report.kept.size() == 1 && report.kept[0].path == orig_ + "/x" &&
                                   report.kept[0].reason == KeepReason::PutBack &&
                                   ReadFile(orig_ + "/x") == "hidden";
                std::exit(bBack ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(ReadFile(orig_ + "/x"), "hidden");
        fs::remove_all(orig_ + "/.pairsift-aside");
        fs::remove(orig_ + "/x");
    }
}

// An aside area that another user could reach would let them take the file: nothing is put there.
TEST_F(DeleteProof, AnAsideAreaThatIsNotPrivateIsRefused) {
    const std::string stranger = Dir("stranger");
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"a link elsewhere", [&](auto& area) { fs::create_directory_symlink(stranger, area); }},
        {"writable by all",
         [](auto& area) {
             fs::create_directory(area);
             ::chmod(area.c_str(), 0777);
         }},
        {"owned by another user",
         [](auto& area) {
             fs::create_directory(area);
             // Another user than the one running the test, also when that is nobody.
             const uid_t nOther = ::getuid() == 65534 ? 65533 : 65534;
             if (::chown(area.c_str(), nOther, nOther) != 0) fs::permissions(area, fs::perms::all);
         }},
    };
    WriteFile(orig_ + "/x", "data");
    WriteFile(copies_ + "/x", "data");
    for (const auto& [story, make] : cases) {
        SCOPED_TRACE(story);
        const std::string area = orig_ + "/.pairsift-aside";
        make(area);
        Compared k = Compare(orig_, {copies_});
        ActionReport report;
        EXPECT_THROW(DeleteFiles(*k.oSame, report, &k.evidence), FileActionError);
        EXPECT_EQ(ReadFile(orig_ + "/x"), "data");
        EXPECT_EQ(Entries(stranger), std::vector<std::string>{});
        // A Delete that sets nothing aside is not hindered by it.
        EXPECT_NO_THROW(DeleteFiles(*k.oSame, report));
        EXPECT_FALSE(fs::exists(orig_ + "/x"));
        fs::remove_all(area);
        WriteFile(orig_ + "/x", "data");
    }
}

}  // namespace
