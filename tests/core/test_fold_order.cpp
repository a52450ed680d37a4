// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the lists: by fold, then by bytes, checked against a simple sort of the same names,
// on a set of every kind and on trees of several shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/case_fold.h"
#include "core/file_set.h"
#include "core/fold_order.h"
#include "core/platform.h"

using namespace pairsift;

namespace {

// What FoldOrder gives oSet, against sorting its names by fold, then by bytes; the first row
// that differs, or none.
std::string FirstWrongRow(const FileSet& oSet) {
    std::vector<std::pair<std::string, std::string>> expected;  // (fold, name)
    for (const clsFile* r : oSet)
        expected.emplace_back(FoldName(RelativePath(*r)), RelativePath(*r));
    std::sort(expected.begin(), expected.end());
    const BulkVector<std::uint32_t> order = FoldOrder(oSet);
    if (order.size() != expected.size())
        return std::string("a list of ").append(std::to_string(order.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string name = RelativePath(*oSet.records()[order[i]]);
        if (name != expected[i].second)
            return std::string("row ")
                .append(std::to_string(i))
                .append(": ")
                .append(name)
                .append(" instead of ")
                .append(expected[i].second);
    }
    return {};
}

// A set of records of these relative paths; with bApart each record keeps its folders apart from
// its name, as a tree's scan makes them, otherwise in its name.
FileSetPtr SetOf(const std::vector<std::string>& names, bool bKeyed, bool bApart = false) {
    auto oSet = FileSet::create();
    for (const std::string& name : names) {
        auto oFile = std::make_shared<clsFile>();
        const std::size_t nFolder = bApart ? name.rfind(platform::kSeparator) + 1 : 0;
        oFile->FileName = name.substr(nFolder);
        oFile->FilePath = "/scanned/" + name.substr(0, nFolder);
        oFile->SubfolderBytes = nFolder & kMostSubfolderBytes;
        if (bKeyed)
            (void)oSet->append(oFile, name);
        else
            (void)oSet->append(oFile);
    }
    return oSet;
}

std::string Join(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const std::string_view part : parts) joined.append(part);
    return joined;
}

std::vector<std::string> TreeNames(std::string_view shape) {
    std::mt19937 rng(11);
    std::vector<std::vector<std::string>> folders;  // each folder's names, with its path
    const auto folder = [&](const std::string& path, const std::vector<std::string>& files) {
        std::vector<std::string> names;
        for (const std::string& f : files) names.push_back(Join({path, f}));
        std::shuffle(names.begin(), names.end(), rng);
        folders.push_back(std::move(names));
    };
    const auto numbered = [](const char* stem, int from, int count, const char* ext) {
        std::vector<std::string> files;
        for (int i = from; i < from + count; ++i)
            files.push_back(Join({stem, std::to_string(i), ext}));
        return files;
    };
    bool bShuffleFolders = true;
    if (shape == "folders of a hundred" || shape == "folders in no order") {
        // Names longer than a sort's key together with their folders' paths.
        for (int f = 0; f < 1000; ++f)
            folder(
                Join({"Y", std::to_string(2000 + f / 100), "/m", std::to_string(10000 + f), "/"}),
                numbered(f % 2 ? "backup-copy-of-" : "IMG_", f * 100, 100, ".jpg"));
    } else if (shape == "files among their subfolders") {
        // A folder's own files fall between its subfolders: "b", "C" and "d" among a/, c/, e/.
        for (int p = 0; p < 800; ++p) {
            const std::string parent = Join({"p", std::to_string(1000 + p), "/"});
            folder(parent, {"b.txt", "C", "d.txt", "c.TXT"});
            for (const char* sub : {"a/", "c/", "e/"})
                folder(Join({parent, sub}), numbered("x", 0, 30, ""));
        }
        bShuffleFolders = false;  // each parent's files before its subfolders, as a walk gives
    } else if (shape == "folders equal but for case") {
        for (int f = 0; f < 400; ++f) {
            const std::string n = Join({std::to_string(100 + f), "/"});
            folder(Join({"Photos/", n}), numbered("x", 0, 100, ".jpg"));
            folder(Join({"photos/", n}), numbered("x", 50, 100, ".JPG"));
        }
    } else if (shape == "folders beyond ASCII") {
        // Folds of another length than their names (a dotless i folds to one byte from two), and
        // folders that fold alike.
        for (int f = 0; f < 200; ++f) {
            const std::string n = std::to_string(f);
            folder(Join({"\xc3\x89t\xc3\xa9 ", n, "/"}), numbered("a", 0, 100, ".txt"));
            folder(Join({"\xc3\xa9t\xc3\xa9 ", n, "/"}), numbered("A", 50, 100, ".txt"));
            folder(Join({"\xc4\xb1", n, "/"}), numbered("stra\xc3\x9f"
                                                        "e",
                                                        0, 100, ""));
            folder(Join({"i", n, "/"}), numbered("\xce\xa3", 0, 100, ".txt"));
        }
    } else if (shape == "one folder larger than a part") {
        folder("big/", numbered("f", 0, 70000, ".dat"));
        for (int f = 0; f < 100; ++f)
            folder(Join({"small ", std::to_string(f), "/"}), numbered("g", 0, 100, ""));
    }
    if (bShuffleFolders) std::shuffle(folders.begin(), folders.end(), rng);
    std::vector<std::string> names;
    for (const std::vector<std::string>& f : folders) names.insert(names.end(), f.begin(), f.end());
    if (shape == "folders in no order") std::shuffle(names.begin(), names.end(), rng);
    return names;
}

}  // namespace

TEST(FoldOrder, AgreesWithASimpleSort) {
    // Names that share long prefixes, differ only in case or beyond ASCII, or are not UTF-8; and
    // paths of a tree, whose folders make beginnings longer than what a sort keeps of each name,
    // ending on both sides of those bytes' bounds.
    const std::string kStems[] = {"IMG_2024",
                                  "img_2024",
                                  "IMG_20",
                                  "\xc3\xa9t\xc3\xa9",
                                  "\xc3\x89T\xc3\x89",
                                  "b\xff",
                                  "Report",
                                  "r",
                                  "Photos/2019/Holiday in the mountains/IMG_",
                                  "photos/2019/holiday in the mountains/img_",
                                  "Photos/2019/Holiday in the mountains, \xc3\xa9t\xc3\xa9 2019/",
                                  std::string(23, 'a'),
                                  std::string(24, 'a'),
                                  std::string(47, 'A'),
                                  std::string(48, 'a')};
    // Few, and enough for the sort to run in parts on several threads and merge them; a scan's
    // set, which keeps its folds, or a plain one.
    for (const int nNames : {50, 200000}) {
        for (const bool bKeyed : {true, false}) {
            SCOPED_TRACE(std::to_string(nNames) + (bKeyed ? " names, keyed" : " names, plain"));
            std::mt19937 rng(7);
            std::vector<std::string> names;
            for (int i = 0; i < nNames; ++i)
                names.push_back(kStems[rng() % std::size(kStems)] +
                                std::to_string(rng() % (nNames / 2 + 1)) +
                                (rng() % 2 ? ".jpg" : ".JPG"));
            EXPECT_EQ(FirstWrongRow(*SetOf(names, bKeyed)), "");
            EXPECT_EQ(FirstWrongRow(*SetOf(names, bKeyed, true)), "") << "folders apart";
        }
    }
}

TEST(FoldOrder, TreesAgreeWithASimpleSort) {
    // Enough names for a list to be sorted folder by folder, where that is enough.
    for (const char* shape :
         {"folders of a hundred", "files among their subfolders", "folders equal but for case",
          "folders beyond ASCII", "one folder larger than a part", "folders in no order"}) {
        const std::vector<std::string> names = TreeNames(shape);
        ASSERT_GT(names.size(), 65536u);
        for (const bool bKeyed : {true, false}) {
            SCOPED_TRACE(std::string(shape) + (bKeyed ? ", keyed" : ", plain"));
            EXPECT_EQ(FirstWrongRow(*SetOf(names, bKeyed)), "");
            EXPECT_EQ(FirstWrongRow(*SetOf(names, bKeyed, true)), "") << "folders apart";
        }
    }
}

TEST(FoldOrder, AStopRequestedGivesNothing) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(
        FoldOrder(*SetOf(TreeNames("folders of a hundred"), true), stop.get_token()).empty());
    EXPECT_TRUE(FoldOrder(*SetOf({"a", "B"}, true)).size() == 2);
}
