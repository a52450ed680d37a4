// SPDX-License-Identifier: GPL-3.0-or-later
// The classification is all or nothing: an allocation that fails, or a stop that is requested, at
// any point of it leaves the three sets and the evidence as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/classify.h"
#include "core/platform.h"

using namespace pairsift;

namespace {

// The k-th allocation from arming on fails, or requests a stop instead, on whichever thread makes
// it: a large comparison allocates on several. The plain, array and nothrow forms and their
// deletes are replaced together, so every block goes back the way it came (malloc and free), as
// the sanitizers check.
enum class Fault { None, Throw, Stop };
std::atomic<Fault> gFault{Fault::None};
std::atomic<long> gCountdown{0};
std::atomic<long> gAllocations{0};
std::stop_source* gStop = nullptr;

void* Allocate(std::size_t n) {
    ++gAllocations;
    if (gFault.load() != Fault::None && gCountdown.fetch_sub(1) == 1) {
        const Fault fault = gFault.exchange(Fault::None);
        if (fault == Fault::Throw) throw std::bad_alloc();
        if (fault == Fault::Stop) gStop->request_stop();
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

FileSet::Record Rec(const std::string& name, std::int64_t size) {
    auto r = std::make_shared<clsFile>();
    r->FileName = name;
    r->FileSize = size;
    return r;
}

struct State {
    FileSet oNew, oSame, oDiff;
    Evidence evidence;
};

struct Snapshot {
    std::vector<const clsFile*> oNew, oSame, oDiff;
    std::vector<std::pair<const clsFile*, const clsFile*>> evidence;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const State& s) {
    Snapshot out;
    for (const clsFile* r : s.oNew) out.oNew.push_back(r);
    for (const clsFile* r : s.oSame) out.oSame.push_back(r);
    for (const clsFile* r : s.oDiff) out.oDiff.push_back(r);
    for (const auto& m : s.evidence.matches()) out.evidence.emplace_back(m.original, m.other);
    return out;
}

// Every original record in exactly one class.
void ExpectEachOnce(const State& s, const std::set<const clsFile*>& originals) {
    std::vector<const clsFile*> seen;
    for (const FileSet* set : {&s.oNew, &s.oSame, &s.oDiff})
        for (const clsFile* r : *set) seen.push_back(r);
    std::sort(seen.begin(), seen.end());
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), originals.begin(), originals.end()));
}

class ClassifyFaults : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // An original with Same and Different records from an earlier comparison, and a
        // comparison that moves records every way: New to Same and to Different, Same to
        // Different, and names the other set holds twice.
        for (int i = 0; i < 30; ++i) {
            auto r = Rec("file" + std::to_string(i) + ".txt", i % 4);
            EXPECT_TRUE(base_.oNew.append(r, r->FileName));
            originals_.insert(r.get());
        }
        FileSet earlier;
        for (int i = 0; i < 30; i += 3)
            EXPECT_TRUE(earlier.append(Rec("FILE" + std::to_string(i) + ".TXT", i % 3)));
        ASSERT_TRUE(Classify(base_.oNew, base_.oSame, base_.oDiff, earlier, &base_.evidence));
        // The compared set either keyed like a scan, or plain and holding some names twice.
        for (int i = 0; i < 30; i += 2) {
            if (GetParam()) {
                auto r = Rec("File" + std::to_string(i) + ".txt", i % 6 == 0 ? 9 : i % 4);
                EXPECT_TRUE(other_.append(r, r->FileName));
                continue;
            }
            EXPECT_TRUE(other_.append(Rec("File" + std::to_string(i) + ".txt", i % 4)));
            if (i % 6 == 0) {
                EXPECT_TRUE(other_.append(Rec("file" + std::to_string(i) + ".TXT", 9)));
            }
        }
        ASSERT_FALSE(base_.oSame.empty());
        ASSERT_FALSE(base_.oDiff.empty());
    }

    State base_;
    FileSet other_;
    std::set<const clsFile*> originals_;
};

TEST_P(ClassifyFaults, AFailedAllocationAnywhereChangesNothing) {
    State expected = base_;
    const long before = gAllocations;
    ASSERT_TRUE(
        Classify(expected.oNew, expected.oSame, expected.oDiff, other_, &expected.evidence));
    const long nAllocations = gAllocations - before;
    ASSERT_GT(nAllocations, 0);

    for (long k = 1; k <= nAllocations + 1; ++k) {
        State s = base_;
        const Snapshot snapshot = Take(s);
        gCountdown = k;
        gFault = Fault::Throw;
        bool bThrew = false;
        try {
            EXPECT_TRUE(Classify(s.oNew, s.oSame, s.oDiff, other_, &s.evidence));
        } catch (const std::bad_alloc&) {
            bThrew = true;
        }
        gFault = Fault::None;
        ExpectEachOnce(s, originals_);
        if (bThrew)
            ASSERT_EQ(Take(s), snapshot) << "allocation " << k << " failed";
        else
            ASSERT_EQ(Take(s), Take(expected)) << "allocation " << k;
        ASSERT_EQ(bThrew, k <= nAllocations) << "allocation " << k;
    }
}

TEST_P(ClassifyFaults, AStopAnywhereChangesNothingOrFinishes) {
    State expected = base_;
    const long before = gAllocations;
    ASSERT_TRUE(
        Classify(expected.oNew, expected.oSame, expected.oDiff, other_, &expected.evidence));
    const long nAllocations = gAllocations - before;

    long nStopped = 0;
    for (long k = 1; k <= nAllocations; ++k) {
        State s = base_;
        const Snapshot snapshot = Take(s);
        std::stop_source source;
        gStop = &source;
        gCountdown = k;
        gFault = Fault::Stop;
        const bool bDone =
            Classify(s.oNew, s.oSame, s.oDiff, other_, &s.evidence, source.get_token());
        gFault = Fault::None;
        ExpectEachOnce(s, originals_);
        ASSERT_EQ(Take(s), bDone ? Take(expected) : snapshot) << "stop at allocation " << k;
        if (!bDone) ++nStopped;
    }
    EXPECT_GT(nStopped, 0);  // the stop was looked at, not only the finished result checked
}

// The same on a comparison large enough to run on several threads: a failure or a stop on any of
// them leaves everything as it was, or the comparison finishes with the result it has without
// faults.
class LargeClassifyFaults : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (platform::UsableCores() < 2)
            GTEST_SKIP() << "one core: the comparison runs on one thread";
        // The comparison below has about 3n / 2 records in all.
        const std::size_t n = 3 * kClassifyRecordsPerThread / 2;
        const auto name = [](std::size_t i, bool bUpper) {
            return (bUpper ? "FILE" : "file") + std::to_string(i) + (bUpper ? ".TXT" : ".txt");
        };
        for (std::size_t i = 0; i < n; ++i) {
            auto r = Rec(name(i, false), static_cast<std::int64_t>(i % 4));
            EXPECT_TRUE(base_.oNew.append(r, r->FileName));
            originals_.insert(r.get());
        }
        FileSet earlier;
        for (std::size_t i = 0; i < n; i += 3)
            EXPECT_TRUE(earlier.append(Rec(name(i, true), static_cast<std::int64_t>(i % 3))));
        ASSERT_TRUE(Classify(base_.oNew, base_.oSame, base_.oDiff, earlier, &base_.evidence));
        for (std::size_t i = 0; i < n; i += 2) {
            const std::int64_t size = i % 6 == 0 ? 9 : static_cast<std::int64_t>(i % 4);
            if (GetParam()) {
                auto r = Rec(name(i, i % 4 == 0), size);
                EXPECT_TRUE(other_.append(r, r->FileName));
                continue;
            }
            EXPECT_TRUE(other_.append(Rec(name(i, false), static_cast<std::int64_t>(i % 4))));
            if (i % 6 == 0) {
                EXPECT_TRUE(other_.append(Rec(name(i, true), 9)));
            }
        }
        ASSERT_FALSE(base_.oSame.empty());
        ASSERT_FALSE(base_.oDiff.empty());
    }

    State base_;
    FileSet other_;
    std::set<const clsFile*> originals_;
};

TEST_P(LargeClassifyFaults, AFailureOrAStopOnAnyThreadChangesNothing) {
    State expected = base_;
    const long before = gAllocations;
    ASSERT_TRUE(
        Classify(expected.oNew, expected.oSame, expected.oDiff, other_, &expected.evidence));
    const Snapshot finished = Take(expected);
    const long nAllocations = gAllocations - before;
    ASSERT_GT(nAllocations, 0);

    // Each allocation in turn fails or asks for a stop, the two by turns: either way on whichever
    // thread makes it.
    long nFailed = 0;
    for (long k = 1; k <= nAllocations; ++k) {
        const Fault fault = k % 2 ? Fault::Throw : Fault::Stop;
        State s = base_;
        const Snapshot snapshot = Take(s);
        std::stop_source source;
        gStop = &source;
        gCountdown = k;
        gFault = fault;
        bool bDone = false;
        try {
            bDone = Classify(s.oNew, s.oSame, s.oDiff, other_, &s.evidence, source.get_token());
        } catch (const std::bad_alloc&) {
            EXPECT_EQ(fault, Fault::Throw);
        }
        gFault = Fault::None;
        ExpectEachOnce(s, originals_);
        ASSERT_EQ(Take(s), bDone ? finished : snapshot)
            << (fault == Fault::Throw ? "failed" : "stop at") << " allocation " << k;
        if (!bDone) ++nFailed;
    }
    EXPECT_GT(nFailed, nAllocations / 2);  // most allocations come before the commit
}

// The two bulk changes of a file set the comparison commits with, on threads: whichever
// allocation fails, the set is as it was, or (a thread that could not start) the change is made in
// full all the same.
struct SetView {
    std::vector<const clsFile*> records;
    std::vector<std::string> folds;
    std::vector<bool> keyed;
    bool operator==(const SetView&) const = default;
};

SetView ViewOf(const FileSet& s) {
    SetView out;
    out.records.assign(s.records().begin(), s.records().end());
    for (std::size_t p = 1; p <= s.count(); ++p) {
        const FoldedView fold = s.FoldedKey(p);
        std::string text;
        for (std::size_t k = 0; k < fold.size(); ++k) text.push_back(fold[k]);
        out.folds.push_back(text);
        out.keyed.push_back(s.keyPosition(s.item(p)->FileName) == p);
    }
    return out;
}

template <typename Change>
void ExpectAllOrNothing(const FileSet& base, Change change) {
    FileSet expected = base;
    const long before = gAllocations;
    change(expected);
    const long nAllocations = gAllocations - before;
    ASSERT_GT(nAllocations, 0);
    const SetView done = ViewOf(expected), unchanged = ViewOf(base);
    long nFailed = 0;
    for (long k = 1; k <= nAllocations; ++k) {
        FileSet s = base;
        gCountdown = k;
        gFault = Fault::Throw;
        bool bThrew = false;
        try {
            change(s);
        } catch (const std::bad_alloc&) {
            bThrew = true;
        }
        gFault = Fault::None;
        ASSERT_TRUE(ViewOf(s) == (bThrew ? unchanged : done)) << "allocation " << k;
        if (bThrew) ++nFailed;
    }
    EXPECT_GT(nFailed, 0);
}

TEST(FileSetFaults, AGatherOrARemovalThatFailsChangesNothing) {
    // Enough records for several threads, stored folds among them.
    const std::size_t n = 5 * kClassifyRecordsPerThread;
    FileSet keyed;
    for (std::size_t i = 0; i < n; ++i) {
        auto r = Rec((i % 3 ? "file" : "\xc3\xa9t\xc3\xa9") + std::to_string(i), 0);
        ASSERT_TRUE(keyed.append(r, r->FileName));
    }
    FileSet moved;
    for (std::size_t i = 0; i < n; i += 2) moved.appendFrom(keyed, i + 1);
    std::vector<std::uint32_t> picks;
    for (std::size_t k = 0; k < n; ++k)
        picks.push_back(static_cast<std::uint32_t>(k % 5 == 0 ? n + k / 2 : (k * 7919) % n));
    SCOPED_TRACE("a gather");
    ExpectAllOrNothing(moved, [&](FileSet& s) { s.appendAllFrom(keyed, moved, picks, 8); });
    std::vector<char> bRemoved(n);
    for (std::size_t i = 0; i < n; ++i) bRemoved[i] = i % 7 != 0;
    SCOPED_TRACE("a removal");
    ExpectAllOrNothing(keyed, [&](FileSet& s) { s.removeMarked(bRemoved); });
}

std::string OtherSetName(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "Keyed" : "Plain";
}
INSTANTIATE_TEST_SUITE_P(OtherSet, ClassifyFaults, ::testing::Bool(), OtherSetName);
INSTANTIATE_TEST_SUITE_P(OtherSet, LargeClassifyFaults, ::testing::Bool(), OtherSetName);

}  // namespace
