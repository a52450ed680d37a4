// SPDX-License-Identifier: GPL-3.0-or-later
// A tree read into one set, named by relative paths, and compared with another tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/classify.h"
#include "core/scan.h"
#include "core/scan_tree.h"
#include "tests/temp_dir.h"

namespace pairsift {
namespace {

using testing::TempDir;

// Builds small real trees in a temporary directory, runs ScanTree over them and checks the set it
// returns against names written by hand or joined from a one-threaded WalkTree. Make writes files
// of a chosen length, so that size alone can tell two of them apart, and Names turns a set into
// relative paths in the set's own order. What the set lacks comes back through ScanTree's optional
// pointers: skipped directories, and files whose path equals an earlier one but for case. A test
// that cannot know the listing order sorts the names first; the test on many threads compares them
// unsorted, because there the order is the point.
void Make(const std::string& sRoot, const std::string& sRel, std::size_t nBytes) {
    const std::filesystem::path path = std::filesystem::path(sRoot) / sRel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << std::string(nBytes, 'x');
}

std::vector<std::string> Names(const FileSet& oSet) {
    std::vector<std::string> names;
    for (const clsFile* oFile : oSet) names.push_back(RelativePath(*oFile));
    return names;
}

TEST(ScanTree, NamesEveryFileByItsPathBelowTheChosenDirectory) {
    const TempDir temp;
    Make(temp.path(), "top.txt", 1);
    Make(temp.path(), "Photos/2019/IMG_1.JPG", 2);
    Make(temp.path(), "Photos/2019/.hidden", 3);
    Make(temp.path(), ".cache/inside.txt", 4);
    Make(temp.path(), "Docs/a.pdf", 5);
    // A link to a directory is neither entered nor listed. If it were followed, Docs/a.pdf would
    // come a second time as DocsLink/a.pdf.
    std::filesystem::create_directory_symlink(temp / "Docs", temp / "DocsLink");
    // A link to a regular file does count, under the link's own name.
    std::filesystem::create_symlink(temp / "top.txt", temp / "Docs/top-link.txt");

    std::vector<tree::SkippedDirectory> skipped;
    const FileSetPtr oFiles = ScanTree(temp.path(), {}, nullptr, nullptr, &skipped);
    ASSERT_TRUE(oFiles);
    std::vector<std::string> names = Names(*oFiles);
    // The file system decides the listing order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Docs/a.pdf", "Docs/top-link.txt",
                                               "Photos/2019/IMG_1.JPG", "top.txt"}));
    // Hidden names and links to directories are left out by rule, so they are not told as skipped.
    EXPECT_TRUE(skipped.empty());
    for (const clsFile* oFile : *oFiles) {
        // Each record keeps its folder apart from its bare name.
        EXPECT_EQ(ScannedDirOf(*oFile), temp.path() + "/");
        EXPECT_EQ(oFile->FileName.view().find('/'), std::string_view::npos) << oFile->FileName;
        EXPECT_EQ(FullPath(*oFile), temp.path() + "/" + RelativePath(*oFile));
        struct stat st {};
        ASSERT_EQ(::stat(FullPath(*oFile).c_str(), &st), 0) << FullPath(*oFile);
        // stat follows links, so Docs/top-link.txt must carry the 1 byte of top.txt and not the
        // length of the link itself.
        EXPECT_EQ(oFile->FileSize, st.st_size) << oFile->FileName;
    }
}

TEST(ScanTree, MatchesByRelativePathWithCaseIgnoredAtEveryLevel) {
    const TempDir original, backup;
    Make(original.path(), "Photos/2019/IMG_1.JPG", 10);
    Make(original.path(), "Photos/2019/IMG_2.JPG", 10);
    Make(original.path(), "Photos/2020/IMG_1.JPG", 10);
    Make(original.path(), "notes.txt", 7);
    Make(backup.path(), "photos/2019/img_1.jpg", 10);   // same, by another case
    Make(backup.path(), "photos/2019/IMG_2.JPG", 11);   // another size
    Make(backup.path(), "Photos/IMG_1.JPG", 10);        // same name, another folder: no match
    Make(backup.path(), "2020/IMG_1.JPG", 10);          // likewise

    // Classify takes the matched records out of this set: four go in, one ends in oSame, one in
    // oDiff and two stay behind as new.
    FileSetPtr oNew = ScanTree(original.path());
    const FileSetPtr oOther = ScanTree(backup.path());
    ASSERT_TRUE(oNew && oOther);
    FileSet oSame, oDiff;
    ASSERT_TRUE(Classify(*oNew, oSame, oDiff, *oOther));
    std::vector<std::string> news = Names(*oNew);
    std::sort(news.begin(), news.end());
    // The sort is by bytes, so the capital P comes before the small n.
    EXPECT_EQ(news, (std::vector<std::string>{"Photos/2020/IMG_1.JPG", "notes.txt"}));
    // The spelling is that of the original tree, not the backup's photos/2019/img_1.jpg.
    EXPECT_EQ(Names(oSame), (std::vector<std::string>{"Photos/2019/IMG_1.JPG"}));
    EXPECT_EQ(Names(oDiff), (std::vector<std::string>{"Photos/2019/IMG_2.JPG"}));
}

TEST(ScanTree, OfTwoPathsEqualButForCaseTheFirstIsKeptAndTheOtherTold) {
    const TempDir temp;
    Make(temp.path(), "Photos/a.jpg", 1);
    // This needs a file system that tells case apart, where Photos and photos are two folders.
    Make(temp.path(), "photos/A.JPG", 2);
    Make(temp.path(), "photos/b.jpg", 3);
    std::vector<LeftOutFile> leftOut;
    const FileSetPtr oFiles = ScanTree(temp.path(), {}, nullptr, &leftOut);
    ASSERT_TRUE(oFiles);
    // Three files give two distinct names under the fold, so one record is left out.
    EXPECT_EQ(oFiles->count(), 2u);
    ASSERT_EQ(leftOut.size(), 1u);
    // Which of the two folders the walk meets first is the listing's: either way one is told.
    EXPECT_TRUE(RelativePath(leftOut[0].File) == "Photos/a.jpg" ||
                RelativePath(leftOut[0].File) == "photos/A.JPG");
    // The record left out keeps its own spelling, while KeptName is the spelling of the one that
    // stayed in the set.
    EXPECT_NE(RelativePath(leftOut[0].File), leftOut[0].KeptName);
    EXPECT_TRUE(oFiles->containsKey(leftOut[0].KeptName));
}

// Records made on many threads, in parts of every size (a wide folder comes in several), come in
// the walk's order; names equal under the fold in two folders are told in that order too, each
// with the name it lost to.
TEST(ScanTree, RecordsMadeOnManyThreadsComeInTheWalksOrder) {
    const TempDir temp;
    for (int i = 0; i < 5000; ++i) Make(temp.path(), "Wide/f" + std::to_string(i), i % 3);
    // The highest number is 299 * 16 = 4784, below 5000, so each of these 300 names has a partner
    // in Wide that differs only by case.
    for (int i = 0; i < 300; ++i) Make(temp.path(), "wide/F" + std::to_string(i * 16), 1);
    // Folders of 1 to 39 files; d0 gets no file and so is never created.
    for (int d = 0; d < 40; ++d)
        for (int i = 0; i < d; ++i)
            Make(temp.path(), "many/d" + std::to_string(d) + "/g" + std::to_string(i), 2);
    Make(temp.path(), "top", 1);
    std::filesystem::create_directories(temp / "empty");

    // What one thread reads, joined into names in order; of names equal under the fold (ASCII
    // here) the first is kept.
    const tree::TreeWalk walk = tree::WalkTree(temp.path(), {}, nullptr, 1);
    ASSERT_TRUE(walk.complete());
    std::vector<std::string> kept;
    std::vector<std::pair<std::string, std::string>> told;
    // From the folded name to the first real name met with that fold.
    std::map<std::string, std::string> byFold;
    for (const tree::TreeDirectory& dir : walk.directories) {
        for (std::size_t i = 0; i < dir.files.size(); ++i) {
            const std::string name =
                (dir.path.empty() ? "" : dir.path + "/") + std::string(dir.files[i].name);
            std::string fold = name;
            // tolower is undefined for negative values other than EOF, hence the cast to unsigned
            // char first.
            for (char& c : fold) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // emplace leaves an existing entry alone, so on a clash at->second is still the name
            // that came first.
            const auto [at, bNew] = byFold.emplace(fold, name);
            if (bNew)
                kept.push_back(name);
            else
                told.emplace_back(name, at->second);
        }
    }
    ASSERT_EQ(told.size(), 300u);

    // Threads may interleave differently from run to run, so one good run would prove little.
    for (int run = 0; run < 3; ++run) {
        std::vector<LeftOutFile> leftOut;
        const FileSetPtr oFiles = ScanTree(temp.path(), {}, nullptr, &leftOut);
        ASSERT_TRUE(oFiles);
        // Compared unsorted: the set must iterate in the order of the one-threaded walk.
        EXPECT_EQ(Names(*oFiles), kept);
        std::vector<std::pair<std::string, std::string>> got;
        for (const LeftOutFile& file : leftOut) {
            got.emplace_back(RelativePath(file.File), file.KeptName);
            EXPECT_EQ(ScannedDirOf(file.File), temp.path() + "/");
        }
        EXPECT_EQ(got, told);
        for (const clsFile* oFile : *oFiles) {
            struct stat st {};
            ASSERT_EQ(::stat(FullPath(*oFile).c_str(), &st), 0) << FullPath(*oFile);
            ASSERT_EQ(oFile->FileSize, st.st_size) << oFile->FileName;
        }
    }
}

TEST(ScanTree, AFolderThatCannotBeReadIsToldAndTheRestRead) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder; the walk's own tests cover it";
    const TempDir temp;
    Make(temp.path(), "open/a.txt", 1);
    Make(temp.path(), "closed/b.txt", 1);
    ::chmod((temp / "closed").c_str(), 0);
    std::vector<tree::SkippedDirectory> skipped;
    // The folder gets its rights back straight after the scan, before an ASSERT can leave the
    // test, because without them it could not be emptied when the tree is removed.
    const FileSetPtr oFiles = ScanTree(temp.path(), {}, nullptr, nullptr, &skipped);
    ::chmod((temp / "closed").c_str(), 0755);
    ASSERT_TRUE(oFiles);
    EXPECT_EQ(Names(*oFiles), (std::vector<std::string>{"open/a.txt"}));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].path, "closed");
    EXPECT_EQ(skipped[0].reason, tree::SkipReason::Unreadable);
}

TEST(ScanTree, AStopGivesNoSetAndARootThatCannotBeReadAnEmptyOne) {
    const TempDir temp;
    Make(temp.path(), "a/b.txt", 1);
    std::stop_source stopper;
    stopper.request_stop();
    // A null pointer means stopped, which a caller must keep apart from the empty set given below
    // for a root that cannot be read.
    EXPECT_EQ(ScanTree(temp.path(), stopper.get_token()), nullptr);
    std::vector<tree::SkippedDirectory> skipped;
    const FileSetPtr oNone = ScanTree(temp / "missing", {}, nullptr, nullptr, &skipped);
    ASSERT_TRUE(oNone);
    EXPECT_TRUE(oNone->empty());
    ASSERT_EQ(skipped.size(), 1u);
    // The root's own relative path is the empty string.
    EXPECT_EQ(skipped[0].path, "");
}

}  // namespace
}  // namespace pairsift
