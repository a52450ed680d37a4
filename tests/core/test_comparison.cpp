// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison state's rules, step by step, on real scanned directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/case_fold.h"
#include "core/comparison.h"
#include "core/fix_path.h"
#include "core/scan.h"

using namespace pairsift;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::size_t>;  // name -> size in bytes
using Names = std::vector<std::string>;            // a class's names, sorted

// The directories every case may scan, made once per test under a fresh temporary directory.
const std::map<std::string, Files> kDirs = {
    {"orig", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}},
    {"other1", {{"A", 1}, {"b", 5}, {"e", 1}}},
    {"other2", {{"c", 3}, {"d", 9}, {"x", 1}}},
    {"empty", {}},
};

enum class Op {
    Start,          // Start(scan of dir)
    Refine,         // Refine(scan of dir)
    RefineStopped,  // Refine(scan of dir) with the stop already requested
    RefinedTaken,   // c.RefineUndoably(scan of dir), then KeepRefinement
    RefinedLeft,    // c.RefineUndoably(scan of dir), then UndoRefinement
    Reset,
};

struct Step {
    Op op;
    std::string dir;  // for all but Reset
};

// What the state holds: each class's names, and each match as "original>dir/other", both sorted
// (a directory lists its files in an order of its own).
struct State {
    bool bLoaded = false;
    Names sNew, sSame, sDiff;
    std::vector<std::string> evidence;
    bool operator==(const State&) const = default;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    bool bLastAnswer;  // what the last Start or Refine answered (Reset: true)
    State expected;
};

void PrintTo(const State& s, std::ostream* os) {
    const auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& x : v) out += (out.empty() ? "" : ",") + x;
        return "{" + out + "}";
    };
    *os << (s.bLoaded ? "loaded" : "absent") << " New" << join(s.sNew) << " Same" << join(s.sSame)
        << " Diff" << join(s.sDiff) << " evidence" << join(s.evidence);
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"StartMakesEveryFileNew",
     {{Op::Start, "orig"}},
     true,
     {true, {"a", "b", "c", "d"}, {}, {}, {}}},
    {"StartFromAnEmptyScanAtFirstStartsNothing", {{Op::Start, "empty"}}, false, {}},
    {"StartFromAnEmptyScanLaterChangesNothing",
     {{Op::Start, "orig"}, {Op::Refine, "other1"}, {Op::Start, "empty"}},
     false,
     {true, {"c", "d"}, {"a"}, {"b"}, {"a>other1/A", "b>other1/b"}}},
    {"RefineBeforeAnyStartChangesNothing", {{Op::Refine, "other1"}}, false, {}},
    {"RefineMovesMatchesAndKeepsThemAsEvidence",
     {{Op::Start, "orig"}, {Op::Refine, "other1"}},
     true,
     {true, {"c", "d"}, {"a"}, {"b"}, {"a>other1/A", "b>other1/b"}}},
    {"SecondRefineAddsToTheEvidence",
     {{Op::Start, "orig"}, {Op::Refine, "other1"}, {Op::Refine, "other2"}},
     true,
     {true, {}, {"a", "c"}, {"b", "d"}, {"a>other1/A", "b>other1/b", "c>other2/c", "d>other2/d"}}},
    {"StoppedRefineChangesNothing",
     {{Op::Start, "orig"}, {Op::Refine, "other1"}, {Op::RefineStopped, "other2"}},
     false,
     {true, {"c", "d"}, {"a"}, {"b"}, {"a>other1/A", "b>other1/b"}}},
    {"AnUndoneRefinementLeavesTheStateAsItWas",
     {{Op::Start, "orig"}, {Op::Refine, "other1"}, {Op::RefinedLeft, "other2"}},
     true,
     {true, {"c", "d"}, {"a"}, {"b"}, {"a>other1/A", "b>other1/b"}}},
    {"AKeptRefinementIsARefine",
     {{Op::Start, "orig"}, {Op::RefinedTaken, "other1"}, {Op::Refine, "other2"}},
     true,
     {true, {}, {"a", "c"}, {"b", "d"}, {"a>other1/A", "b>other1/b", "c>other2/c", "d>other2/d"}}},
    {"AnUndoableRefinementBeforeAnyStartGivesNothing", {{Op::RefinedTaken, "other1"}}, false, {}},
    {"NewStartDropsTheClassesAndTheEvidence",
     {{Op::Start, "orig"}, {Op::Refine, "other1"}, {Op::Start, "other2"}},
     true,
     {true, {"c", "d", "x"}, {}, {}, {}}},
    {"ResetReleasesEverything",
     {{Op::Start, "orig"}, {Op::Refine, "other1"}, {Op::Reset, ""}},
     true,
     {}},
    {"RefineAfterResetChangesNothing",
     {{Op::Start, "orig"}, {Op::Refine, "other1"}, {Op::Reset, ""}, {Op::Refine, "other2"}},
     false,
     {}},
};

class ComparisonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() /
                ("pairsift-comparison-" +
                 std::to_string(std::uniform_int_distribution<unsigned long long>()(seed)));
        for (const auto& [sDir, files] : kDirs) {
            fs::create_directories(root_ / sDir);
            for (const auto& [sName, nSize] : files)
                std::ofstream(root_ / sDir / sName, std::ios::binary) << std::string(nSize, 'x');
            dirOf_[FixPath((root_ / sDir).string())] = sDir;
        }
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    FileSetPtr Scan(const std::string& sDir) const {
        FileSetPtr oSet = ScanDirectory((root_ / sDir).string());
        EXPECT_TRUE(oSet);
        EXPECT_EQ(oSet ? oSet->count() : 0, kDirs.at(sDir).size()) << sDir;
        return oSet;
    }

    // What c holds, checking on the way what must hold whatever the steps were.
    State Read(const Comparison& c) const {
        State s;
        s.bLoaded = c.IsLoaded();
        if (!s.bLoaded) {
            EXPECT_FALSE(c.New() || c.Same() || c.Diff());
            EXPECT_TRUE(c.evidence().empty());
            return s;
        }
        EXPECT_TRUE(c.New() && c.Same() && c.Diff());
        std::set<const clsFile*> records;
        for (const auto& [oSet, names] :
             {std::pair{c.New(), &s.sNew}, {c.Same(), &s.sSame}, {c.Diff(), &s.sDiff}}) {
            for (const clsFile* oFile : *oSet) {
                names->emplace_back(oFile->FileName);
                EXPECT_TRUE(records.insert(oFile).second) << oFile->FileName << " twice";
            }
            std::sort(names->begin(), names->end());
        }
        // The evidence belongs to these sets: each match's original is one of their records,
        // and its other record has the same name but for case.
        for (const Evidence::Match& m : c.evidence().matches()) {
            EXPECT_TRUE(records.contains(m.original)) << "a match outside the classes";
            if (!records.contains(m.original)) continue;
            EXPECT_EQ(FoldName(m.original->FileName), FoldName(m.other->FileName));
            const auto dir = dirOf_.find(std::string(m.other->FilePath));
            s.evidence.push_back(m.original->FileName + ">" +
                                 (dir == dirOf_.end() ? "?" : dir->second) + "/" +
                                 m.other->FileName);
        }
        std::sort(s.evidence.begin(), s.evidence.end());
        return s;
    }

    fs::path root_;
    std::map<std::string, std::string> dirOf_;  // FixPath of each directory -> its name
};

class ComparisonRules : public ComparisonTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ComparisonRules, HoldAfterEachStep) {
    const Case& t = GetParam();
    Comparison c;
    bool bAnswer = true;
    for (const Step& step : t.steps) {
        const State before = Read(c);
        switch (step.op) {
            case Op::Start:
                bAnswer = c.Start(Scan(step.dir));
                break;
            case Op::Refine:
                bAnswer = c.Refine(*Scan(step.dir));
                break;
            case Op::RefineStopped: {
                std::stop_source stopper;
                stopper.request_stop();
                bAnswer = c.Refine(*Scan(step.dir), stopper.get_token());
                break;
            }
            case Op::RefinedTaken:
            case Op::RefinedLeft: {
                bAnswer = c.RefineUndoably(*Scan(step.dir));
                if (step.op == Op::RefinedTaken) {
                    c.KeepRefinement();
                } else {
                    c.UndoRefinement();
                    EXPECT_EQ(Read(c), before);  // undone: as it was, evidence included
                }
                break;
            }
            case Op::Reset:
                c.Reset();
                bAnswer = true;
                break;
        }
        // A step that answers false leaves everything as it was.
        if (!bAnswer) {
            EXPECT_EQ(Read(c), before);
        }
    }
    EXPECT_EQ(bAnswer, t.bLastAnswer);
    EXPECT_EQ(Read(c), t.expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, ComparisonRules, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// An undone refinement gives back the classes exactly, records in the same order, and a kept one
// is exactly what refining in place gives; a further comparison of the undone state agrees too.
TEST_F(ComparisonTest, UndoGivesBackTheClassesInTheirOrder) {
    Comparison inPlace, undoable;
    ASSERT_TRUE(inPlace.Start(Scan("orig")));
    ASSERT_TRUE(undoable.Start(Scan("orig")));
    const auto names = [](const FileSetPtr& oSet) {
        std::vector<std::string> v;
        for (const clsFile* oFile : *oSet) v.emplace_back(oFile->FileName);
        return v;
    };
    const auto order = [&](const Comparison& c) {
        return std::vector{names(c.New()), names(c.Same()), names(c.Diff())};
    };
    for (const char* sDir : {"other1", "other2"}) {
        const FileSetPtr oOther = Scan(sDir);
        const auto before = order(undoable);
        const std::size_t nMatches = undoable.evidence().size();
        ASSERT_TRUE(undoable.RefineUndoably(*oOther));
        undoable.UndoRefinement();
        EXPECT_EQ(order(undoable), before);
        EXPECT_EQ(undoable.evidence().size(), nMatches);
        undoable.UndoRefinement();  // nothing more to undo
        EXPECT_EQ(order(undoable), before);

        ASSERT_TRUE(inPlace.Refine(*oOther));
        ASSERT_TRUE(undoable.RefineUndoably(*oOther));
        undoable.KeepRefinement();
        EXPECT_EQ(order(undoable), order(inPlace));
        EXPECT_EQ(Read(undoable), Read(inPlace));
    }
}

// The same on sets large enough to be compared on several threads, and when another Refine
// comes between the refinement and its undo: the very records come back, in their order, in the
// same set objects, and the undone state compares as the untouched one does.
TEST(ComparisonUndo, GivesBackTheRecordsOfLargeSetsInTheirOrder) {
    const auto makeSet = [](std::size_t n, std::size_t step, bool bUpper, std::int64_t sizeMod) {
        auto set = FileSet::create();
        for (std::size_t i = 0; i < n; i += step) {
            auto r = std::make_shared<clsFile>();
            r->FileName = (bUpper ? "PHOTO_" : "photo_") + std::to_string(i % (n / 2 + 1));
            r->FileSize = static_cast<std::int64_t>(i / step) % sizeMod;
            (void)set->append(r, r->FileName);
        }
        return set;
    };
    const auto records = [](const FileSetPtr& set) {
        return std::vector<const clsFile*>(set->begin(), set->end());
    };
    const struct {
        std::size_t n;
        bool bRefineBetween;
    } cases[] = {{200, false},
                 {200, true},
                 {8 * kClassifyRecordsPerThread, false},
                 {8 * kClassifyRecordsPerThread, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.bRefineBetween ? ", a Refine between" : ""));
        const FileSetPtr first = makeSet(c.n, 3, true, 3);
        const FileSetPtr second = makeSet(c.n, 2, false, 2);  // moves Same to Different too
        const FileSetPtr third = makeSet(c.n, 5, true, 4);
        Comparison twin, undone;
        const FileSetPtr scan = makeSet(c.n, 1, false, 5);
        ASSERT_TRUE(twin.Start(FileSetPtr(std::make_shared<FileSet>(*scan))));
        ASSERT_TRUE(undone.Start(scan));
        ASSERT_TRUE(twin.Refine(*first));
        ASSERT_TRUE(undone.Refine(*first));
        const std::vector<FileSetPtr> sets = {undone.New(), undone.Same(), undone.Diff()};
        const auto before = std::vector{records(sets[0]), records(sets[1]), records(sets[2])};
        const std::size_t nMatches = undone.evidence().size();

        ASSERT_TRUE(undone.RefineUndoably(*second));
        // It moved records every way: some of Same and of New to Different, some of New to Same.
        const auto anyNowIn = [](const std::vector<const clsFile*>& was, const FileSetPtr& now) {
            std::set<const clsFile*> in;
            for (const clsFile* r : *now) in.insert(r);
            return std::any_of(was.begin(), was.end(),
                               [&](const clsFile* r) { return in.count(r) != 0; });
        };
        ASSERT_TRUE(anyNowIn(before[1], undone.Diff()));
        ASSERT_TRUE(anyNowIn(before[0], undone.Diff()));
        ASSERT_TRUE(anyNowIn(before[0], undone.Same()));
        if (c.bRefineBetween) {
            ASSERT_TRUE(undone.Refine(*third));
        }
        undone.UndoRefinement();
        EXPECT_EQ((std::vector{undone.New(), undone.Same(), undone.Diff()}), sets);
        EXPECT_EQ(records(undone.New()), before[0]);
        EXPECT_EQ(records(undone.Same()), before[1]);
        EXPECT_EQ(records(undone.Diff()), before[2]);
        EXPECT_EQ(undone.evidence().size(), nMatches);

        // Keyed as before: the next comparison finds what the untouched state finds.
        ASSERT_TRUE(twin.Refine(*third));
        ASSERT_TRUE(undone.Refine(*third));
        const auto names = [](const FileSetPtr& set) {
            std::vector<std::string> v;
            for (const auto& r : *set) v.push_back(r->FileName + ":" + std::to_string(r->FileSize));
            return v;
        };
        EXPECT_EQ(names(undone.New()), names(twin.New()));
        EXPECT_EQ(names(undone.Same()), names(twin.Same()));
        EXPECT_EQ(names(undone.Diff()), names(twin.Diff()));
    }
}

}  // namespace
