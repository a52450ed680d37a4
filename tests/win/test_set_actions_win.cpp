// SPDX-License-Identifier: GPL-3.0-or-later
// Delete, Copy and Move of a whole set on real Windows files: a file goes only when it is the
// scanned one, and a Move deletes only sources whose copies are verified in place.
#include <cctype>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "core/classify.h"
#include "core/scan.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Drives DeleteFiles, MoveFilesTo and CopyFilesTo over sets of real files and checks three things
// together: the files left on disk, the count in the ActionReport and the reason given for each
// kept file. A set records the files as they were when scanned; the tests then change a file, its
// copy or the target, either before the action or from its progress callback. Moves run within one
// volume, where files are renamed, and to an OtherVolumeDir, where they are copied first and
// deleted afterwards. Tests that need a second volume or a link skip where there is none.
const std::string kWideName = "\xC3\xA4 \xF0\x9F\x98\x80.txt";  // ä 😀.txt
constexpr std::uint64_t kOldTime = 0x01D0'0000'0000'0000ull;    // in 2014

// A directory on another volume, where a Move must copy: under Wine the host's /dev/shm, a file
// system of its own behind drive Z:. Empty when there is none.
class OtherVolumeDir {
  public:
    OtherVolumeDir() {
        // Outside Wine path_ stays empty, and the tests that need a second volume skip.
        if (!UnderWine() || !Exists("Z:\\dev\\shm")) return;
        // A random name keeps runs at the same time out of each other's directory.
        std::mt19937_64 random{std::random_device{}()};
        const std::string sDir = "Z:\\dev\\shm\\pairsift-win-" + std::to_string(random());
        // Set only when the directory was really made, so the destructor removes nothing it did
        // not create.
        if (CreateDirectoryW(W(sDir).c_str(), nullptr)) path_ = sDir;
    }
    ~OtherVolumeDir() {
        if (!path_.empty()) RemoveTree(W(path_));
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Same length, new bytes: only the times tell.
void RewriteInPlace(const std::string& sPath) {
    // OPEN_EXISTING keeps the file, its identity and its length; a new file under the same name
    // would test something else.
    win::UniqueHandle h(CreateFileW(W(sPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h) << sPath;
    DWORD n = 0;
    // Overwrites the first byte only: "12345" becomes "#2345". The :: picks the system's call over
    // the fixture's WriteFile.
    EXPECT_TRUE(::WriteFile(h.get(), "#", 1, &n, nullptr));
}

class SetActionsWin : public TempDirTest {
  protected:
    void SetUp() override {
        // The base class comes first, since Dir() makes its directories under the root prepared
        // there.
        TempDirTest::SetUp();
        orig_ = Dir("orig");
        target_ = Dir("target");
    }
    void Write(const std::string& sName, const std::string& sContent) {
        WriteFile(orig_ + "\\" + sName, sContent);
    }
    bool InOrig(const std::string& sName) { return Exists(orig_ + "\\" + sName); }

    std::string orig_;
    std::string target_;
};

// Delete of the Same class on real files: a file goes only when a match of it proves, at that
// moment, to be another file; every other is kept with what was found, and nothing is left aside.
TEST_F(SetActionsWin, DeleteOfSameDeletesOnlyFilesWhoseCopyIsAnotherFile) {
    // Four files get a copy with the same name and size but other bytes. Classified without a
    // content check they all count as Same, which the count of 5 below confirms together with the
    // linked one.
    const std::string copies = Dir("copies");
    for (const std::string& sName :
         {std::string("a"), std::string("grown"), std::string("gone"), kWideName}) {
        Write(sName, "12345");
        WriteFile(copies + "\\" + sName, "54321");
    }
    Write("linked", "12345");
    // LINKED is a second name of the very file in orig_, so it matches by name and size and yet is
    // no copy: deleting on its account would trust the file to vouch for itself.
    ASSERT_TRUE(
        CreateHardLinkW(W(copies + "\\LINKED").c_str(), W(orig_ + "\\linked").c_str(), nullptr));
    FileSetPtr oNew = ScanDirectory(orig_);
    FileSetPtr oSame = FileSet::create(), oDiff = FileSet::create();
    Evidence evidence;
    ASSERT_TRUE(Classify(*oNew, *oSame, *oDiff, *ScanDirectory(copies), &evidence));
    ASSERT_EQ(oSame->count(), 5u);
    // From here on the evidence is out of date: grown has 6 bytes instead of 5, and the match of
    // gone no longer exists.
    Write("grown", "123456");
    DeleteFileW(W(copies + "\\gone").c_str());

    ActionReport report;
    DeleteFiles(*oSame, report, &evidence);

    // Only a and the wide name still have a match that is another file.
    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"gone", "grown", "linked"}));
    std::map<std::string, KeepReason> kept;
    // Collected in a map because the order of the kept files does not matter here.
    for (const KeptFile& k : report.kept) kept[k.path] = k.reason;
    EXPECT_EQ(kept, (std::map<std::string, KeepReason>{
                        {orig_ + "\\gone", KeepReason::CopyGone},
                        {orig_ + "\\grown", KeepReason::Changed},
                        {orig_ + "\\linked", KeepReason::NoOtherCopy},
                    }));
}

// With the content check, a file rewritten after its first MiB was compared and given its old
// write time back keeps the original: its change time (FILE_BASIC_INFO) shows the rewrite.
TEST_F(SetActionsWin, AFileRewrittenWithItsOldWriteTimeKeepsTheOriginal) {
    const std::string copies = Dir("copies");
    // One byte more than 3 MiB, so that comparing goes on after the first report.
    const std::string sBig((3u << 20) + 1, 'x');
    const std::string sOrig = orig_ + "\\big.bin", sCopy = copies + "\\big.bin";
    // Two rounds: a rewritten original is reported as Changed, a rewritten copy as CopyGone. In
    // both the original must stay.
    for (const auto& [sWritten, eReason] :
         {std::pair{sOrig, KeepReason::Changed}, std::pair{sCopy, KeepReason::CopyGone}}) {
        SCOPED_TRACE(sWritten);
        // Both files are written anew in each round, which undoes the rewrite of the round before.
        WriteFile(sOrig, sBig);
        WriteFile(sCopy, sBig);
        FileSetPtr oNew = ScanDirectory(orig_);
        FileSetPtr oSame = FileSet::create(), oDiff = FileSet::create();
        Evidence evidence;
        ASSERT_TRUE(Classify(*oNew, *oSame, *oDiff, *ScanDirectory(copies), &evidence));
        ActionReport report;
        bool bWritten = false, bChangeTimeMoved = false;
        DeleteFiles(
            *oSame, report, &evidence,
            [&](const ActionProgress& p) {
                // Waits until bytes have been compared, then acts once. Rewriting earlier would
                // only make the comparison itself find a difference.
                if (p.bytesDone == 0 || bWritten) return ProgressAnswer::Continue;
                // The sharing flags allow the handles the running comparison holds; without them
                // the open could be refused.
                win::UniqueHandle h(CreateFileW(W(sWritten).c_str(), GENERIC_WRITE | GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
                FILE_BASIC_INFO before{}, after{};
                // Leaves bWritten false, so the next report tries again; if no try succeeds, the
                // assertion after the call fails.
                if (!h ||
                    !GetFileInformationByHandleEx(h.get(), FileBasicInfo, &before, sizeof before))
                    return ProgressAnswer::Continue;
                Sleep(50);  // past the clock's step, so that the rewrite has a time of its own
                // The handle's pointer is still at 0, so this replaces the first MiB with other
                // bytes and leaves the length alone.
                const std::string sOther(1u << 20, 'y');  // the block already compared
                DWORD n = 0;
                bWritten = ::WriteFile(h.get(), sOther.data(), static_cast<DWORD>(sOther.size()),
                                       &n, nullptr) &&
                           n == sOther.size();
                FILETIME written;
                // FILETIME holds the 64-bit time as two halves of 32 bits, the low one first.
                written.dwLowDateTime = static_cast<DWORD>(before.LastWriteTime.QuadPart);
                written.dwHighDateTime = static_cast<DWORD>(before.LastWriteTime.QuadPart >> 32);
                // With length and write time as they were, only the change time can still give the
                // rewrite away. SetFileTime has no parameter for that one.
                bWritten = bWritten && SetFileTime(h.get(), nullptr, nullptr, &written);
                // Read after both the write and the restored time, so it shows what DeleteFiles
                // can see.
                bChangeTimeMoved =
                    GetFileInformationByHandleEx(h.get(), FileBasicInfo, &after, sizeof after) &&
                    after.ChangeTime.QuadPart != before.ChangeTime.QuadPart;
                return ProgressAnswer::Continue;
            },
            {DeleteMode::Removal::Unlink, DeleteMode::SameCheck::Contents});
        ASSERT_TRUE(bWritten);
        // Without a moved change time the rewrite leaves no trace to find, so there is nothing to
        // test.
        if (!bChangeTimeMoved) GTEST_SKIP() << "this file system kept the change time";
        EXPECT_EQ(report.filesDone, 0u);
        ASSERT_EQ(report.kept.size(), 1u);
        EXPECT_EQ(report.kept[0].path, sOrig);
        EXPECT_EQ(report.kept[0].reason, eReason);
        EXPECT_EQ(Entries(orig_), std::vector<std::string>{"big.bin"});
    }
}

TEST_F(SetActionsWin, ARefusedDeleteOfASameFilePutsItBackUnderItsName) {
    const std::string copies = Dir("copies");
    Write("ro", "12345");
    WriteFile(copies + "\\ro", "54321");
    // Set before the scan, so the attribute is no change since then; the refusal comes from the
    // deletion itself.
    SetAttributes(orig_ + "\\ro", FILE_ATTRIBUTE_READONLY);
    FileSetPtr oNew = ScanDirectory(orig_);
    FileSetPtr oSame = FileSet::create(), oDiff = FileSet::create();
    Evidence evidence;
    ASSERT_TRUE(Classify(*oNew, *oSame, *oDiff, *ScanDirectory(copies), &evidence));

    ActionReport report;
    try {
        DeleteFiles(*oSame, report, &evidence);
        FAIL() << "a read-only file must not be deleted";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.code(), std::errc::permission_denied) << e.what();
    }
    // Exactly the old name: the file is neither gone nor left under a temporary one.
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{"ro"});
    EXPECT_EQ(ReadFile(orig_ + "\\ro"), "12345");
}

TEST_F(SetActionsWin, DeleteWithoutEvidenceKeepsFilesChangedSinceTheScan) {
    for (const char* sName : {"a", "grown", "replaced"}) Write(sName, "12345");
    // The records are taken here; the changes that follow must be noticed against them.
    FileSetPtr oSet = SetOf(orig_, {"a", "grown", "replaced"});
    Write("grown", "123456");
    // Another file of the same size under the same name.
    WriteFile(orig_ + "\\new", "abcde");
    // Five bytes again, under the same name, so the size cannot tell; it is another file than the
    // recorded one.
    ASSERT_TRUE(MoveFileExW(W(orig_ + "\\new").c_str(), W(orig_ + "\\replaced").c_str(),
                            MOVEFILE_REPLACE_EXISTING));

    ActionReport report;
    // Without evidence no copy is looked for, and the only question is whether each file is still
    // the recorded one.
    DeleteFiles(*oSet, report);

    EXPECT_EQ(report.filesDone, 1u);
    // The grown file and the replacing one both stay.
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"grown", "replaced"}));
    ASSERT_EQ(report.kept.size(), 2u);
    EXPECT_EQ(report.kept[0].reason, KeepReason::Changed);
    EXPECT_EQ(report.kept[1].reason, KeepReason::Changed);
}

TEST_F(SetActionsWin, DeleteOfAReadOnlyFileIsRefusedWithTheSystemsReason) {
    Write("a", "x");
    Write("ro", "x");
    Write("c", "x");
    SetAttributes(orig_ + "\\ro", FILE_ATTRIBUTE_READONLY);
    // The refused file stands in the middle, to show what happens on both sides of it.
    FileSetPtr oSet = SetOf(orig_, {"a", "ro", "c"});

    ActionReport report;
    try {
        DeleteFiles(*oSet, report);
        FAIL() << "a read-only file must not be deleted";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.path(), orig_ + "\\ro");
        EXPECT_EQ(e.code(), std::errc::permission_denied) << e.what();
        // The first failure ends the run: a was deleted and is counted, c was not reached.
        EXPECT_EQ(e.filesDone(), 1u);
        const std::string sWhat = e.what();
        // rfind() with position 0 can match only at the start, so this tests the prefix; the
        // system's reason follows it.
        EXPECT_EQ(sWhat.rfind("Could not delete \"" + orig_ + "\\ro\": ", 0), 0u) << sWhat;
    }
    EXPECT_FALSE(InOrig("a"));
    EXPECT_TRUE(InOrig("ro"));
    EXPECT_TRUE(InOrig("c"));
}

TEST_F(SetActionsWin, DeleteOfALinkRemovesTheLinkNotItsTarget) {
    WriteFile(target_ + "\\real", "data");
    CreateSymbolicLinkW(W(orig_ + "\\link").c_str(), W(target_ + "\\real").c_str(), 0x2);
    if (!Exists(orig_ + "\\link")) {
        GTEST_SKIP() << (UnderWine() ? "Wine's CreateSymbolicLinkW answers yes and makes no link"
                                     : "no right to create symbolic links here");
    }
    // The record is made from the link's name, while the data lie in another directory.
    FileSetPtr oSet = SetOf(orig_, {"link"});

    ActionReport report;
    DeleteFiles(*oSet, report);

    EXPECT_FALSE(Exists(orig_ + "\\link"));
    // The data must still be there: the deletion may not follow the link.
    EXPECT_EQ(ReadFile(target_ + "\\real"), "data");
}

TEST_F(SetActionsWin, MoveWithinOneVolumeRenamesEachFile) {
    Write("a", "ay");
    Write(kWideName, "wide");
    // Longer than the 2 bytes of the new a, and a different file, so a replacement shows in both
    // content and identity.
    WriteFile(target_ + "\\A", "an older a");  // the same name in another case is replaced
    FileSetPtr oSet = SetOf(orig_, {"a", kWideName});
    std::error_code ec;
    // Taken before the move, to be compared with what lies in the target afterwards.
    const FileIdentity nA = platform::IdentityOf(orig_ + "\\a", ec);
    std::vector<ActionPhase> phases;

    ActionReport report;
    MoveFilesTo(*oSet, target_, report, [&](const ActionProgress& p) {
        phases.push_back(p.phase);
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(target_ + "\\a"), "ay");
    // A rename keeps the identity, while a copy would get a new one.
    EXPECT_EQ(platform::IdentityOf(target_ + "\\a", ec), nA);  // the file itself, not a copy
    EXPECT_EQ(ReadFile(target_ + "\\" + kWideName), "wide");
    // One report for each file, both in the Copying phase: a rename leaves no source to delete.
    EXPECT_EQ(phases, (std::vector<ActionPhase>(2, ActionPhase::Copying)));
}

TEST_F(SetActionsWin, MoveCopiesAndKeepsASourceThatChangedSinceTheScan) {
    Write("grown", "12345");
    Write("ok", "12345");
    // The set remembers 5 bytes for both files.
    FileSetPtr oSet = SetOf(orig_, {"grown", "ok"});
    Write("grown", "1234567");  // copied at its new length, which is not the scanned file's

    ActionReport report;
    MoveFilesTo(*oSet, target_, report);

    // grown reached the target as well, but a file counts as moved only when its source is gone.
    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_FALSE(InOrig("ok"));
    // Both places hold the new content, so nothing written after the scan is lost.
    EXPECT_EQ(ReadFile(orig_ + "\\grown"), "1234567");
    EXPECT_EQ(ReadFile(target_ + "\\grown"), "1234567");
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, orig_ + "\\grown");
    EXPECT_EQ(report.kept[0].reason, KeepReason::Changed);
}

TEST_F(SetActionsWin, MoveToAnotherVolumeCopiesThenDeletesEachSource) {
    // Declared first, so it is destroyed last, after whatever the test still holds.
    const OtherVolumeDir other;
    if (other.path().empty()) GTEST_SKIP() << "no second volume to move to";
    Write("a", "ay");
    Write(kWideName, "wide");
    SetAttributes(orig_ + "\\a", FILE_ATTRIBUTE_ARCHIVE);
    FileSetPtr oSet = SetOf(orig_, {"a", kWideName});
    std::vector<ActionPhase> phases;

    ActionReport report;
    MoveFilesTo(*oSet, other.path(), report, [&](const ActionProgress& p) {
        // Notes a phase only when it changes. Copying and deleting file by file would give
        // Copying, Deleting, Copying, Deleting; the two entries expected below mean that
        // everything is copied before the first source goes.
        if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(Entries(orig_), std::vector<std::string>{});
    EXPECT_EQ(Entries(other.path()), (std::vector<std::string>{"a", kWideName}));
    EXPECT_EQ(ReadFile(other.path() + "\\" + kWideName), "wide");
    EXPECT_EQ(phases, (std::vector<ActionPhase>{ActionPhase::Copying, ActionPhase::Deleting}));
}

// What may happen to a copy, or its source, between a Move's copying and its deleting. The
// source must stay unless the target's name still leads to the very copy of the very source.
struct BetweenPhases {
    const char* name;
    // Called once, with the paths of the source and of its copy on the other volume.
    std::function<void(const std::string& source, const std::string& copy)> spoil;
    KeepReason expected;
};
void PrintTo(const BetweenPhases& c, std::ostream* os) {
    *os << c.name;
}

class SetActionsWinBetweenPhases : public SetActionsWin,
                                   public ::testing::WithParamInterface<BetweenPhases> {};

// The file ok goes through the same move untouched, which shows that one spoiled copy holds back
// its own source only.
TEST_P(SetActionsWinBetweenPhases, KeepsTheSource) {
    const OtherVolumeDir other;
    if (other.path().empty()) GTEST_SKIP() << "no second volume to move to";
    for (const char* sName : {"a", "ok"}) {
        Write(sName, "12345");
        // An old time, so that a rewrite during the test gives a clearly different one even where
        // the clock is coarse.
        SetWriteTime(orig_ + "\\" + sName, kOldTime);
    }
    FileSetPtr oSet = SetOf(orig_, {"a", "ok"});
    bool bSpoiled = false;

    ActionReport report;
    MoveFilesTo(*oSet, other.path(), report, [&](const ActionProgress& p) {
        // exchange() returns the old value, so the spoiling happens at the first Deleting report
        // and not again. By then each copy is in place, and the source of a must not have been
        // deleted yet.
        if (p.phase == ActionPhase::Deleting && !std::exchange(bSpoiled, true))
            GetParam().spoil(orig_ + "\\a", other.path() + "\\a");
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 1u);
    EXPECT_FALSE(InOrig("ok"));
    // The essential check: the source may be the last good copy by now.
    ASSERT_TRUE(InOrig("a"));
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, orig_ + "\\a");
    EXPECT_EQ(report.kept[0].reason, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetActionsWinBetweenPhases,
    ::testing::Values(BetweenPhases{"CopyRemoved",
                                    [](auto&, auto& copy) { DeleteFileW(W(copy).c_str()); },
                                    KeepReason::CopyMissing},
                      BetweenPhases{"CopyReplacedBySameSize",
                                    [](auto&, auto& copy) {
                                        // Made under another name and then moved over the copy:
                                        // the name and the 5 bytes stay the same, but it leads to
                                        // a different file.
                                        WriteFile(copy + ".new", "54321");
                                        MoveFileExW(W(copy + ".new").c_str(), W(copy).c_str(),
                                                    MOVEFILE_REPLACE_EXISTING);
                                    },
                                    KeepReason::CopyReplaced},
                      BetweenPhases{"SourceRewrittenInPlace",
                                    [](auto& source, auto&) { RewriteInPlace(source); },
                                    KeepReason::Changed}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Ways a Move can end early. Whether it renames (one volume) or copies (two), no file may be lost:
// each is in the original directory or in the target, whole, and the count says how many moved.
// A copying Move deletes nothing at all.
struct StoppedMove {
    const char* name;
    // Prepares the obstacle, if there is one, and returns the directory to move into, which need
    // not be the target it was given.
    std::function<std::string(const std::string& orig, const std::string& target)> into;
    // Lets the progress callback cancel once one file is done.
    bool bCancelOnSecond = false;
};
void PrintTo(const StoppedMove& c, std::ostream* os) {
    *os << c.name;
}

class SetActionsWinStoppedMove
    : public SetActionsWin,
      public ::testing::WithParamInterface<std::tuple<StoppedMove, bool>> {};

TEST_P(SetActionsWinStoppedMove, LosesNothing) {
    // The second value chooses the target's volume, and with it whether the move copies or
    // renames.
    const auto& [c, bOtherVolume] = GetParam();
    const OtherVolumeDir other;
    if (bOtherVolume && other.path().empty()) GTEST_SKIP() << "no second volume to move to";
    // Each file holds its own name, so a mix-up would show in its content.
    for (const char* sName : {"a", "b", "c"}) Write(sName, sName);
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});
    const std::string sInto = c.into(orig_, bOtherVolume ? other.path() : target_);
    ProgressCallback onProgress = [&](const ActionProgress& p) {
        // Cancels after the first file, so that a renaming move stops with files on both sides.
        const bool bCancel = c.bCancelOnSecond && p.filesDone == 1;
        return bCancel ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
    };

    ActionReport report;
    // A base class matches too, so this also takes the exception of a cancelled move.
    EXPECT_THROW(MoveFilesTo(*oSet, sInto, report, onProgress), FileActionError);

    std::size_t nMoved = 0;
    for (const char* sName : {"a", "b", "c"}) {
        // Where the file is no longer in orig_ it must be whole in the target; one that is in
        // neither place fails the reading.
        if (InOrig(sName)) {
            EXPECT_EQ(ReadFile(orig_ + "\\" + sName), sName);
        } else {
            // FixPath() is needed because sInto may come with or without a closing separator.
            EXPECT_EQ(ReadFile(FixPath(sInto) + sName), sName);
            ++nMoved;
        }
    }
    // The report must be right even though the move ended with an exception; a caller has nothing
    // else to say how far it got.
    EXPECT_EQ(report.filesDone, nMoved);
    if (bOtherVolume) {
        // A copying move deletes only after all copies are made, so a stop during the copying
        // leaves every source.
        EXPECT_EQ(nMoved, 0u);
    }
    for (const std::string& sDir : {orig_, sInto}) {
        for (const std::string& sName : Entries(sDir))
            EXPECT_EQ(sName.find(".pairsift"), std::string::npos) << sDir;
    }
}

std::string Upper(std::string s) {
    // The cast comes first because toupper() is undefined for negative values, which bytes from
    // 0x80 up are where char is signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Five cases, each with and without the second volume, make ten tests. The suffix in the name
// keeps the two runs of one case apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetActionsWinStoppedMove,
    ::testing::Combine(
        ::testing::Values(StoppedMove{"DirectoryInTheWayOfTheLast",
                                      [](auto&, auto& sTarget) {
                                          // The name of the last file, so that the ones before it
                                          // meet no obstacle.
                                          MakeDirectory(sTarget + "\\c");
                                          return sTarget;
                                      }},
                          StoppedMove{"TargetDirectoryGone",
                                      [](auto&, auto& sTarget) {
                                          // Works only on an empty directory, which the target
                                          // still is at this point.
                                          RemoveDirectoryW(W(sTarget).c_str());
                                          return sTarget;
                                      }},
                          StoppedMove{"IntoItsOwnDirectory", [](auto& o, auto&) { return o; }},
                          StoppedMove{"IntoItsOwnDirectoryInAnotherSpelling",
                                      [](auto& o, auto&) { return Upper(o) + "\\.\\"; }},
                          StoppedMove{"CancelledWhileMoving",
                                      [](auto&, auto& sTarget) { return sTarget; }, true}),
        ::testing::Bool()),
    [](const auto& testCase) {
        return std::string(std::get<0>(testCase.param).name) +
               (std::get<1>(testCase.param) ? "Copying" : "Renaming");
    });

// Two sources whose names are one name for the target's file system, as two cases of one name are
// on Windows: whether the first is renamed, copied to another volume or copied, the second never
// replaces it and stays where it was.
enum class OneNameWay { MoveRenaming, MoveToAnotherVolume, Copy };

// Each value is one way of bringing the first file to the target; what the second must meet is the
// same in all.
class SetActionsWinOneName : public SetActionsWin,
                             public ::testing::WithParamInterface<OneNameWay> {};

TEST_P(SetActionsWinOneName, LosesNeitherFile) {
    const OneNameWay eWay = GetParam();
    const OtherVolumeDir other;
    if (eWay == OneNameWay::MoveToAnotherVolume && other.path().empty())
        GTEST_SKIP() << "no second volume to move to";
    const std::string sTarget = eWay == OneNameWay::MoveToAnotherVolume ? other.path() : target_;
    const std::string sSecond = Dir("second");
    Write("x.txt", "first");
    // Five bytes like "first", so the size cannot reveal that one file has replaced the other.
    WriteFile(sSecond + "\\X.TXT", "other");  // the same size
    FileSetPtr oSet = SetOf(orig_, {"x.txt"});
    // The set accepts X.TXT beside x.txt; the clash arises only in the target, where the file
    // system takes both as one name.
    EXPECT_TRUE(oSet->append(RecordOf(sSecond, "X.TXT")));

    ActionReport report;
    if (eWay == OneNameWay::Copy)
        CopyFilesTo(*oSet, sTarget, report);
    else
        MoveFilesTo(*oSet, sTarget, report);

    // The first file wins the name, and the run ends normally with the second reported as kept.
    EXPECT_EQ(report.filesDone, 1u);
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].path, sSecond + "\\X.TXT");
    EXPECT_EQ(report.kept[0].reason, KeepReason::NameTaken);
    EXPECT_EQ(ReadFile(sSecond + "\\X.TXT"), "other");
    // Read by the first name: this content would be "other" if the second had been written over
    // it.
    EXPECT_EQ(ReadFile(sTarget + "\\x.txt"), "first");
    // The spelling is that of the first file too, and neither a second entry nor a temporary lies
    // beside it.
    EXPECT_EQ(Entries(sTarget), std::vector<std::string>{"x.txt"});
}

INSTANTIATE_TEST_SUITE_P(Ways, SetActionsWinOneName,
                         ::testing::Values(OneNameWay::MoveRenaming,
                                           OneNameWay::MoveToAnotherVolume, OneNameWay::Copy),
                         [](const auto& testCase) {
                             switch (testCase.param) {
                                 case OneNameWay::MoveRenaming:
                                     return "MoveRenaming";
                                 case OneNameWay::MoveToAnotherVolume:
                                     return "MoveToAnotherVolume";
                                 case OneNameWay::Copy:
                                     return "Copy";
                             }
                             // Reached by none of the three values; it gives the function a result
                             // on each path.
                             return "";
                         });

}  // namespace
