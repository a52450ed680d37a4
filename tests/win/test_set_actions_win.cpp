// Delete, Copy and Move of a whole set on real Windows files: a file goes only when it is the
// scanned one, and a Move deletes only sources whose copies are verified in place.
#include <cctype>
#include <functional>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

const std::string kWideName = "\xC3\xA4 \xF0\x9F\x98\x80.txt";  // ä 😀.txt

class SetActionsWin : public TempDirTest {
  protected:
    void SetUp() override {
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

TEST_F(SetActionsWin, DeleteKeepsChangedFilesAndSameFilesWithoutOtherCopies) {
    for (const char* sName : {"a", "grown", "replaced", "alone"}) Write(sName, "12345");
    Write(kWideName, "12345");
    FileSetPtr oSet = SetOf(orig_, {"a", "grown", "replaced", "alone", kWideName});
    Write("grown", "123456");
    // Another file of the same size under the same name.
    WriteFile(orig_ + "\\new", "abcde");
    ASSERT_TRUE(MoveFileExW(W(orig_ + "\\new").c_str(), W(orig_ + "\\replaced").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    OtherCopies others;
    for (const auto& oFile : *oSet) {
        if (oFile->FileName != "alone") others.insert(oFile.get());
    }

    ActionReport report;
    DeleteFiles(*oSet, report, &others);

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"alone", "grown", "replaced"}));
    EXPECT_EQ(ReadFile(orig_ + "\\replaced"), "abcde");
    ASSERT_EQ(report.kept.size(), 3u);
    EXPECT_EQ(report.kept[0].path, orig_ + "\\grown");
    EXPECT_EQ(report.kept[0].reason, KeepReason::Changed);
    EXPECT_EQ(report.kept[1].path, orig_ + "\\replaced");
    EXPECT_EQ(report.kept[1].reason, KeepReason::Changed);
    EXPECT_EQ(report.kept[2].path, orig_ + "\\alone");
    EXPECT_EQ(report.kept[2].reason, KeepReason::NoOtherCopy);
}

TEST_F(SetActionsWin, DeleteOfAReadOnlyFileIsRefusedWithTheSystemsReason) {
    Write("a", "x");
    Write("ro", "x");
    Write("c", "x");
    SetAttributes(orig_ + "\\ro", FILE_ATTRIBUTE_READONLY);
    FileSetPtr oSet = SetOf(orig_, {"a", "ro", "c"});

    ActionReport report;
    try {
        DeleteFiles(*oSet, report);
        FAIL() << "a read-only file must not be deleted";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.path(), orig_ + "\\ro");
        EXPECT_EQ(e.code(), std::errc::permission_denied) << e.what();
        EXPECT_EQ(e.filesDone(), 1u);
        const std::string sWhat = e.what();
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
        GTEST_SKIP() << (UnderWine() ? "CreateSymbolicLinkW is a stub in Wine"
                                     : "no right to create symbolic links here");
    }
    FileSetPtr oSet = SetOf(orig_, {"link"});

    ActionReport report;
    DeleteFiles(*oSet, report);

    EXPECT_FALSE(Exists(orig_ + "\\link"));
    EXPECT_EQ(ReadFile(target_ + "\\real"), "data");
}

TEST_F(SetActionsWin, CopyReplacesTargetsAndMoveDeletesOnlyVerifiedSources) {
    Write("a", "ay");
    Write(kWideName, "wide");
    Write("grown", "12345");
    Write("lost", "12345");
    WriteFile(target_ + "\\A", "an older a");  // the same name in another case is replaced
    FileSetPtr oSet = SetOf(orig_, {"a", kWideName, "grown", "lost"});
    Write("grown", "1234567");  // copied at its new length, which is not the scanned file's
    bool bRemoved = false;

    ActionReport report;
    MoveFilesTo(*oSet, target_, report, [&](const ActionProgress& p) {
        if (p.phase == ActionPhase::Deleting && !bRemoved) {
            DeleteFileW(W(target_ + "\\lost").c_str());
            bRemoved = true;
        }
        return ProgressAnswer::Continue;
    });

    EXPECT_EQ(report.filesDone, 2u);
    EXPECT_EQ(Entries(orig_), (std::vector<std::string>{"grown", "lost"}));
    EXPECT_EQ(ReadFile(target_ + "\\a"), "ay");
    EXPECT_EQ(ReadFile(target_ + "\\" + kWideName), "wide");
    ASSERT_EQ(report.kept.size(), 2u);
    EXPECT_EQ(report.kept[0].path, orig_ + "\\grown");
    EXPECT_EQ(report.kept[0].reason, KeepReason::Changed);
    EXPECT_EQ(report.kept[1].path, orig_ + "\\lost");
    EXPECT_EQ(report.kept[1].reason, KeepReason::CopyMissing);
}

// Ways a Move's copying can end early; none may delete a source.
struct StoppedMove {
    const char* name;
    std::function<std::string(const std::string& orig, const std::string& target)> into;
};
void PrintTo(const StoppedMove& c, std::ostream* os) {
    *os << c.name;
}

class SetActionsWinStoppedMove : public SetActionsWin,
                                 public ::testing::WithParamInterface<StoppedMove> {};

TEST_P(SetActionsWinStoppedMove, DeletesNothing) {
    for (const char* sName : {"a", "b", "c"}) Write(sName, sName);
    FileSetPtr oSet = SetOf(orig_, {"a", "b", "c"});
    const std::string sInto = GetParam().into(orig_, target_);

    ActionReport report;
    EXPECT_THROW(MoveFilesTo(*oSet, sInto, report), FileActionError);

    EXPECT_EQ(report.filesDone, 0u);
    for (const char* sName : {"a", "b", "c"}) EXPECT_EQ(ReadFile(orig_ + "\\" + sName), sName);
    for (const std::string& sName : Entries(orig_))
        EXPECT_EQ(sName.find(".pairsift"), std::string::npos);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetActionsWinStoppedMove,
    ::testing::Values(StoppedMove{"DirectoryInTheWayOfTheLast",
                                  [](auto&, auto& t) {
                                      MakeDirectory(t + "\\c");
                                      return t;
                                  }},
                      StoppedMove{"TargetDirectoryGone",
                                  [](auto&, auto& t) {
                                      RemoveDirectoryW(W(t).c_str());
                                      return t;
                                  }},
                      StoppedMove{"IntoItsOwnDirectory", [](auto& o, auto&) { return o; }},
                      StoppedMove{"IntoItsOwnDirectoryInAnotherSpelling",
                                  [](auto& o, auto&) { return Upper(o) + "\\.\\"; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
