// SPDX-License-Identifier: GPL-3.0-or-later
// The classification against other directories: the fast one beside a record-by-record reference.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "core/case_fold.h"
#include "core/classify.h"

using namespace pairsift;

namespace {

FileSet::Record Rec(const std::string& name, std::int64_t size, FileIdentity id = 0) {
    auto r = std::make_shared<clsFile>();
    r->FileName = name;
    r->FileSize = size;
    r->Identity = id & kIdentityBits;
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

// The record-by-record procedure again, for sets too large for the plain reference: a class keeps
// each record under the number it got when it came (later is larger), and the numbers of each
// folded name, so that a pass over a class is a pass over its records of one name.
class IndexedClass {
  public:
    void Add(const FileSet::Record& r) {
        const std::uint64_t at = next_++;
        byAt_[at] = r;
        byName_[FoldName(r->FileName)].insert(at);
    }
    // The class's records of that name, last first.
    std::vector<std::uint64_t> Named(const std::string& fold) const {
        const auto it = byName_.find(fold);
        if (it == byName_.end()) return {};
        return {it->second.rbegin(), it->second.rend()};
    }
    const FileSet::Record& At(std::uint64_t at) const { return byAt_.at(at); }
    void Remove(std::uint64_t at) {
        byName_[FoldName(byAt_.at(at)->FileName)].erase(at);
        byAt_.erase(at);
    }
    std::vector<const clsFile*> Order() const {
        std::vector<const clsFile*> out;
        for (const auto& [at, r] : byAt_) out.push_back(r.get());
        return out;
    }

  private:
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, FileSet::Record> byAt_;
    std::unordered_map<std::string, std::set<std::uint64_t>> byName_;
};

struct IndexedClasses {
    IndexedClass oNew, oSame, oDiff;
};

// One comparison by the procedure, and the matches it sees in the order the evidence keeps them:
// for each other record in order, the original records of its name as the comparison began,
// Different from last to first, then New, then Same likewise.
void IndexedReference(IndexedClasses& k, const FileSet& O,
                      std::vector<std::pair<const clsFile*, const clsFile*>>& matches) {
    std::unordered_map<std::string, std::vector<const clsFile*>> before;
    for (const auto& X : O) {
        const std::string fold = FoldName(X->FileName);
        if (before.count(fold)) continue;
        std::vector<const clsFile*>& v = before[fold];
        for (const IndexedClass* c : {&k.oDiff, &k.oNew, &k.oSame})
            for (const std::uint64_t at : c->Named(fold)) v.push_back(c->At(at).get());
    }
    for (const auto& X : O) {
        const std::string fold = FoldName(X->FileName);
        for (const clsFile* r : before[fold]) matches.emplace_back(r, X);
        for (const std::uint64_t at : k.oSame.Named(fold)) {
            const FileSet::Record S = k.oSame.At(at);
            if (S->FileSize == X->FileSize) continue;
            k.oDiff.Add(S);
            k.oSame.Remove(at);
        }
        for (const std::uint64_t at : k.oNew.Named(fold)) {
            const FileSet::Record N = k.oNew.At(at);
            (N->FileSize == X->FileSize ? k.oSame : k.oDiff).Add(N);
            k.oNew.Remove(at);
        }
    }
}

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
        IndexedClasses indexed;
        Evidence evidence;
        MatchMap refEvidence;
        std::vector<std::pair<const clsFile*, const clsFile*>> indexedMatches;
        // The original: usually keyed like a scan, sometimes with repeated names too.
        const bool keyed = round % 4 != 0;
        const std::size_t nOriginal = pick(10);
        for (std::size_t i = 0; i < nOriginal; ++i) {
            auto r = Rec(pool[pick(pool.size())], static_cast<std::int64_t>(pick(3)));
            if (keyed ? fast.oNew->append(r, r->FileName) : fast.oNew->append(r)) {
                EXPECT_TRUE(ref.oNew->append(r));
                indexed.oNew.Add(r);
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
            // The reference for large sets takes the same steps; the matches' order is checked
            // by it.
            IndexedReference(indexed, other, indexedMatches);
            ASSERT_EQ(indexed.oNew.Order(), Order(*ref.oNew)) << "round " << round;
            ASSERT_EQ(indexed.oSame.Order(), Order(*ref.oSame)) << "round " << round;
            ASSERT_EQ(indexed.oDiff.Order(), Order(*ref.oDiff)) << "round " << round;
            std::vector<std::pair<const clsFile*, const clsFile*>> matches;
            for (const auto& m : evidence.matches()) matches.emplace_back(m.original, m.other);
            ASSERT_EQ(matches, indexedMatches) << "round " << round;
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

// Large comparisons run on several threads: on sizes on both sides of the threshold, the classes,
// their orders and the matches in order are those of the procedure, through a series of
// comparisons that moves records every way (New to Same and Different, Same to Different), with
// names in several cases, non-ASCII and invalid UTF-8 among them, and other sets that hold a name
// more than once.
TEST(Classify, LargeComparisonsAgreeWithTheProcedure) {
    const struct {
        std::size_t nOriginal, nOther;
        bool bOriginalKeyed;
    } cases[] = {
        {1000, 1000, true},
        {kClassifyRecordsPerThread / 2, kClassifyRecordsPerThread / 2, true},
        {kClassifyRecordsPerThread, kClassifyRecordsPerThread, true},
        {kClassifyRecordsPerThread, kClassifyRecordsPerThread, false},
        {3 * kClassifyRecordsPerThread, kClassifyRecordsPerThread / 4, true},
        {kClassifyRecordsPerThread / 4, 3 * kClassifyRecordsPerThread, true},
        {4 * kClassifyRecordsPerThread, 4 * kClassifyRecordsPerThread, false},
    };
    const std::vector<std::string> stems = {
        "img_",    "IMG_",   "\xC3\xA4rger", "\xC3\x84RGER", "\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92",
        "bad\xFF", "BAD\xFF"};
    std::mt19937 rng(20270117);
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.nOriginal) + " against " +
                                  std::to_string(c.nOther) +
                                  (c.bOriginalKeyed ? ", keyed" : ", plain");
        // Four folds a number (the stems come in two cases), so that about a quarter of the
        // names meet one of the other sets', and names repeat within and across the sets.
        const std::size_t nNames = std::max<std::size_t>(1, (c.nOriginal + c.nOther) / 2);
        const auto name = [&] {
            return stems[rng() % stems.size()] +
                   std::to_string(std::uniform_int_distribution<std::size_t>(0, nNames)(rng));
        };
        const auto size = [&] { return static_cast<std::int64_t>(rng() % 3); };

        Classes fast;
        IndexedClasses ref;
        // As many records as asked, though a keyed set refuses a name it holds.
        while (fast.oNew->count() < c.nOriginal) {
            auto r = Rec(name(), size());
            if (c.bOriginalKeyed ? fast.oNew->append(r, r->FileName) : fast.oNew->append(r))
                ref.oNew.Add(r);
        }
        Evidence evidence;
        std::vector<std::pair<const clsFile*, const clsFile*>> refMatches;
        // Keyed like a scan, then a plain set with repeated names, then keyed again.
        for (const bool otherKeyed : {true, false, true}) {
            auto other = FileSet::create();
            for (std::size_t i = 0; i < c.nOther; ++i) {
                auto r = Rec(name(), size());
                otherKeyed ? (void)other->append(r, r->FileName) : (void)other->append(r);
            }
            ASSERT_TRUE(Classify(*fast.oNew, *fast.oSame, *fast.oDiff, *other, &evidence)) << label;
            IndexedReference(ref, *other, refMatches);
            ASSERT_EQ(Order(*fast.oNew), ref.oNew.Order()) << label;
            ASSERT_EQ(Order(*fast.oSame), ref.oSame.Order()) << label;
            ASSERT_EQ(Order(*fast.oDiff), ref.oDiff.Order()) << label;
            std::vector<std::pair<const clsFile*, const clsFile*>> matches;
            for (const auto& m : evidence.matches()) matches.emplace_back(m.original, m.other);
            ASSERT_EQ(matches, refMatches) << label;
        }
        EXPECT_FALSE(fast.oSame->empty()) << label;
        EXPECT_FALSE(fast.oDiff->empty()) << label;
    }
}
