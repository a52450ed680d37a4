// SPDX-License-Identifier: GPL-3.0-or-later
// The classification against other directories: the fast one beside a record-by-record reference.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/case_fold.h"
#include "core/classify.h"

using namespace pairsift;

namespace {

FileSet::Record Rec(const std::string& name, std::int64_t size, FileIdentity id = 0) {
    auto r = std::make_shared<clsFile>();
    r->FileName = name;
    r->FileSize = size;
    r->Identity = id;
    return r;
}

// The classification in its plainest form, to check the real one against: for each other record, a
// pass over Same from the last position to the first, then a pass over New; quadratic, and
// obviously right.
void ReferenceClassify(FileSet& oNew, FileSet& oSame, FileSet& oDiff, const FileSet& O) {
    for (std::size_t x = 1; x <= O.count(); ++x) {
        const clsFile& X = *O.item(x);
        for (std::size_t i = oSame.count(); i >= 1; --i) {
            const FileSet::Record S = oSame.item(i);
            if (FoldName(S->FileName) == FoldName(X.FileName) && S->FileSize != X.FileSize) {
                EXPECT_TRUE(oDiff.append(S));
                oSame.remove(i);
            }
        }
        for (std::size_t i = oNew.count(); i >= 1; --i) {
            const FileSet::Record N = oNew.item(i);
            if (FoldName(N->FileName) == FoldName(X.FileName)) {
                if (N->FileSize == X.FileSize)
                    EXPECT_TRUE(oSame.append(N));
                else
                    EXPECT_TRUE(oDiff.append(N));
                oNew.remove(i);
            }
        }
    }
}

// What a comparison saw, record by record: every original record of any class whose name matches a
// compared record, in the compared set's order.
using MatchMap = std::map<const clsFile*, std::vector<const clsFile*>>;
void ReferenceEvidence(const FileSet& oNew, const FileSet& oSame, const FileSet& oDiff,
                       const FileSet& O, MatchMap& out) {
    for (const auto& X : O)
        for (const FileSet* s : {&oNew, &oSame, &oDiff})
            for (const auto& R : *s)
                if (FoldName(R->FileName) == FoldName(X->FileName)) out[R].push_back(X);
}

MatchMap ByOriginal(const Evidence& e) {
    MatchMap out;
    for (const auto& m : e.matches()) out[m.original].push_back(m.other);
    return out;
}

std::vector<const clsFile*> Order(const FileSet& s) {
    std::vector<const clsFile*> out;
    for (const clsFile* r : s) out.push_back(r);
    return out;
}

std::string Describe(const FileSet& s) {
    std::string out;
    for (const auto& r : s) out += r->FileName + ":" + std::to_string(r->FileSize) + " ";
    return out;
}

struct Classes {
    FileSetPtr oNew = FileSet::create(), oSame = FileSet::create(), oDiff = FileSet::create();
};

}  // namespace

// Random originals and comparison sets over a small pool of names with case variants and a small
// range of sizes, so that every kind of match, repeat and move happens often.
TEST(Classify, AgreesWithTheReferenceOnRandomCases) {
    const std::vector<std::string> pool = {"a.txt",    "A.TXT",    "A.txt", "b",     "B", "c.dat",
                                           "\xC3\xA4", "\xC3\x84", "d\xFF", "D\xFF", "e", "E.e"};
    std::mt19937 rng(20261222);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };

    for (int round = 0; round < 3000; ++round) {
        Classes fast, ref;
        Evidence evidence;
        MatchMap refEvidence;
        // The original: usually keyed like a scan, sometimes with repeated names too.
        const bool keyed = round % 4 != 0;
        const std::size_t nOriginal = pick(10);
        for (std::size_t i = 0; i < nOriginal; ++i) {
            auto r = Rec(pool[pick(pool.size())], static_cast<std::int64_t>(pick(3)));
            if (keyed ? fast.oNew->append(r, r->FileName) : fast.oNew->append(r)) {
                EXPECT_TRUE(ref.oNew->append(r));
            }
        }
        const std::size_t comparisons = 1 + pick(4);
        for (std::size_t c = 0; c < comparisons; ++c) {
            // Keyed like a scan (each fold once, its folds and hashes kept), or a plain set that
            // may hold a name twice.
            const bool otherKeyed = pick(2) == 0;
            FileSet other;
            const std::size_t nOther = pick(8);
            for (std::size_t i = 0; i < nOther; ++i) {
                auto r = Rec(pool[pick(pool.size())], static_cast<std::int64_t>(pick(3)));
                otherKeyed ? other.append(r, r->FileName) : other.append(r);
            }
            ASSERT_TRUE(Classify(*fast.oNew, *fast.oSame, *fast.oDiff, other, &evidence));
            ReferenceEvidence(*ref.oNew, *ref.oSame, *ref.oDiff, other, refEvidence);
            ReferenceClassify(*ref.oNew, *ref.oSame, *ref.oDiff, other);
            ASSERT_EQ(Order(*fast.oNew), Order(*ref.oNew))
                << "round " << round << " new: " << Describe(*ref.oNew);
            ASSERT_EQ(Order(*fast.oSame), Order(*ref.oSame))
                << "round " << round << " same: " << Describe(*ref.oSame) << "vs "
                << Describe(*fast.oSame);
            ASSERT_EQ(Order(*fast.oDiff), Order(*ref.oDiff))
                << "round " << round << " diff: " << Describe(*ref.oDiff) << "vs "
                << Describe(*fast.oDiff);
            ASSERT_EQ(ByOriginal(evidence), refEvidence) << "round " << round;
        }
    }
}

// One original name through a series of comparisons: where it ends up.
TEST(Classify, ASeriesOfComparisonsRefinesTheClass) {
    enum Where { New, Same, Diff };
    const struct {
        const char* story;
        std::vector<std::optional<std::int64_t>> others;  // the size each directory has, or none
        Where end;
    } cases[] = {
        {"no comparison holds it", {std::nullopt, std::nullopt}, New},
        {"same size", {10}, Same},
        {"same, then another size", {10, 11}, Diff},
        {"same, other, same again", {10, 11, 10}, Diff},
        {"another size, then same", {11, 10}, Diff},
        {"absent, then same", {std::nullopt, 10}, Same},
        {"same, then absent", {10, std::nullopt}, Same},
    };
    for (const auto& c : cases) {
        Classes k;
        auto rec = Rec("readme.txt", 10);
        EXPECT_TRUE(k.oNew->append(rec, rec->FileName));
        for (const auto& size : c.others) {
            FileSet other;
            EXPECT_TRUE(other.append(Rec("unrelated", 10)));
            if (size) {
                EXPECT_TRUE(other.append(Rec("README.TXT", *size)));
            }
            EXPECT_TRUE(Classify(*k.oNew, *k.oSame, *k.oDiff, other));
        }
        const FileSet& expected = c.end == New ? *k.oNew : c.end == Same ? *k.oSame : *k.oDiff;
        EXPECT_EQ(expected.count(), 1u) << c.story;
        EXPECT_EQ(k.oNew->count() + k.oSame->count() + k.oDiff->count(), 1u) << c.story;
    }
}

TEST(Classify, AnEmptyOtherSetChangesNothing) {
    Classes k;
    EXPECT_TRUE(k.oNew->append(Rec("a", 1)));
    EXPECT_TRUE(k.oSame->append(Rec("b", 1)));
    EXPECT_TRUE(Classify(*k.oNew, *k.oSame, *k.oDiff, FileSet()));
    EXPECT_EQ(k.oNew->count(), 1u);
    EXPECT_EQ(k.oSame->count(), 1u);
    EXPECT_EQ(k.oDiff->count(), 0u);
}

// The evidence keeps every match, whatever the class and size, looked up by the original record in
// the order found; the compared records outlive their sets.
TEST(Classify, EvidenceKeepsEveryMatchOfEveryClass) {
    Classes k;
    auto same = Rec("same", 5);
    auto diff = Rec("diff", 5);
    auto alone = Rec("alone", 5);
    for (const auto& r : {same, diff, alone}) EXPECT_TRUE(k.oNew->append(r, r->FileName));

    Evidence evidence;
    const clsFile *sameFirst, *diffFirst, *sameSecond, *diffSecond, *diffThird;
    {
        auto first = FileSet::create();
        for (const auto& r : {Rec("SAME", 5), Rec("Diff", 6)}) EXPECT_TRUE(first->append(r));
        sameFirst = first->item(1).get();
        diffFirst = first->item(2).get();
        ASSERT_TRUE(Classify(*k.oNew, *k.oSame, *k.oDiff, *first, &evidence));
    }
    {
        auto second = FileSet::create();
        for (const auto& r : {Rec("diff", 5), Rec("same", 5), Rec("DIFF", 7)})
            EXPECT_TRUE(second->append(r));
        diffSecond = second->item(1).get();
        sameSecond = second->item(2).get();
        diffThird = second->item(3).get();
        ASSERT_TRUE(Classify(*k.oNew, *k.oSame, *k.oDiff, *second, &evidence));
    }
    EXPECT_EQ(Order(*k.oSame), std::vector<const clsFile*>{same.get()});
    EXPECT_EQ(Order(*k.oDiff), std::vector<const clsFile*>{diff.get()});

    const EvidenceIndex index(evidence);
    EXPECT_EQ(index.MatchesOf(*same), (std::vector<const clsFile*>{sameFirst, sameSecond}));
    EXPECT_EQ(index.MatchesOf(*diff),
              (std::vector<const clsFile*>{diffFirst, diffSecond, diffThird}));
    EXPECT_TRUE(index.MatchesOf(*alone).empty());
    EXPECT_EQ(index.MatchesOf(*same)[1]->FileName, "same");  // still alive after its set went
}

TEST(Classify, AStopRequestedBeforehandChangesNothing) {
    Classes k;
    auto r = Rec("a", 1);
    EXPECT_TRUE(k.oNew->append(r, r->FileName));
    FileSet other;
    EXPECT_TRUE(other.append(Rec("A", 1)));
    Evidence evidence;
    std::stop_source source;
    source.request_stop();
    EXPECT_FALSE(Classify(*k.oNew, *k.oSame, *k.oDiff, other, &evidence, source.get_token()));
    EXPECT_EQ(k.oNew->count(), 1u);
    EXPECT_TRUE(k.oSame->empty());
    EXPECT_TRUE(evidence.empty());
}
