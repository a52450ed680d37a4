// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/classify.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/folded_index.h"

namespace pairsift {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// How many names are folded, or other records walked, between two looks at the stop token.
constexpr std::size_t kStopEvery = 16384;

// The records of one folded name: chains, newest first, of its positions in oSame and in oNew, and
// of every original record of that name whatever its class (for the evidence). Walking a class
// chain from its head visits the positions from the last to the first, as the record-by-record
// procedure does.
struct Group {
    std::uint32_t sameLast = kNone;
    std::uint32_t newLast = kNone;
    std::uint32_t allLast = kNone;
};

struct NewEntry {
    std::int64_t size = 0;
    std::uint32_t prev = kNone;     // the next older New record of its name
    std::uint32_t allPrev = kNone;  // the next older original record of its name, any class
};

// A stopped comparison unwinds through this, out of the preparation, to a plain `return false`.
struct Stopped {};

void CheckStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Stopped{};
}

// FoldedIndex::InsertAll / FindAll in slices, looking at the stop token between them.
template <typename Op>
std::vector<std::uint32_t> InSlices(std::size_t nNames, const FoldedIndex::NameAt& nameAt,
                                    const std::stop_token& stop, Op op) {
    std::vector<std::uint32_t> ids;
    ids.reserve(nNames);
    for (std::size_t first = 0; first < nNames; first += kStopEvery) {
        CheckStop(stop);
        const std::size_t n = std::min(kStopEvery, nNames - first);
        const std::vector<std::uint32_t> slice =
            op(n, [&](std::size_t i) { return nameAt(first + i); });
        ids.insert(ids.end(), slice.begin(), slice.end());
    }
    return ids;
}

// The commit moves prepared sets and evidence in; that must not be able to fail half-way.
static_assert(std::is_nothrow_move_assignable_v<FileSet>);
static_assert(std::is_trivially_copyable_v<Evidence::Match>);

}  // namespace

bool Classify(FileSet& oNew, FileSet& oSame, FileSet& oDiff, const FileSet& oOther,
              Evidence* oEvidence, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    if (oOther.empty()) return true;
    const std::vector<FileSet::Record>& newRecs = oNew.records();
    const std::vector<FileSet::Record>& diffRecs = oDiff.records();
    const std::vector<FileSet::Record>& otherRecs = oOther.records();
    const std::size_t nNew = newRecs.size();
    const std::size_t nSameBefore = oSame.count();
    // Diff records take no part in the moves; their names are needed only for the evidence.
    const std::size_t nDiff = oEvidence ? diffRecs.size() : 0;

    try {
        // Everything from here to the commit only prepares: the caller's sets are not touched
        // until the last step that can fail, which changes oNew all or not at all.

        // oSame as it will grow during this comparison: its records, then those appended to it.
        std::vector<FileSet::Record> sameRecs;
        sameRecs.reserve(nSameBefore + nNew);
        sameRecs.assign(oSame.begin(), oSame.end());
        // What the loop below reads of a New record, side by side: one fetch, not one a record
        // and one an array.
        std::vector<NewEntry> newEntries(nNew);
        for (std::size_t i = 0; i < nNew; ++i) newEntries[i].size = newRecs[i]->FileSize;
        std::vector<std::int64_t> sameSize;
        sameSize.reserve(nSameBefore + nNew);
        for (const FileSet::Record& r : sameRecs) sameSize.push_back(r->FileSize);

        // Number every folded name of Same, New and Different; records of one name form a group.
        FoldedIndex index(nNew + nSameBefore + nDiff);
        auto insert = [&](std::size_t n, const FoldedIndex::NameAt& at) {
            return index.InsertAll(n, at);
        };
        const std::vector<std::uint32_t> sameIds = InSlices(
            nSameBefore, [&](std::size_t j) -> std::string_view { return sameRecs[j]->FileName; },
            stop, insert);
        const std::vector<std::uint32_t> newIds = InSlices(
            nNew, [&](std::size_t i) -> std::string_view { return newRecs[i]->FileName; }, stop,
            insert);
        const std::vector<std::uint32_t> diffIds = InSlices(
            nDiff, [&](std::size_t d) -> std::string_view { return diffRecs[d]->FileName; }, stop,
            insert);

        std::vector<Group> groups(index.size());
        std::vector<std::uint32_t> samePrev(nSameBefore);
        samePrev.reserve(nSameBefore + nNew);
        for (std::size_t j = 0; j < nSameBefore; ++j) {
            Group& g = groups[sameIds[j]];
            samePrev[j] = g.sameLast;
            g.sameLast = static_cast<std::uint32_t>(j);
        }
        for (std::size_t i = 0; i < nNew; ++i) {
            Group& g = groups[newIds[i]];
            newEntries[i].prev = g.newLast;
            g.newLast = static_cast<std::uint32_t>(i);
        }

        // The chain of every original record of a name, over one numbering: Same before this
        // comparison, then New, then Different. Records only change class here, never name, so
        // this chain holds for the whole comparison.
        // The links of the New records are kept in their entries; the others here.
        std::vector<std::uint32_t> restPrev;
        auto allPrevOf = [&](std::uint32_t k) -> std::uint32_t& {
            if (k < nSameBefore) return restPrev[k];
            if (k < nSameBefore + nNew) return newEntries[k - nSameBefore].allPrev;
            return restPrev[k - nNew];
        };
        auto originalAt = [&](std::uint32_t k) -> const clsFile* {
            if (k < nSameBefore) return sameRecs[k].get();
            if (k < nSameBefore + nNew) return newRecs[k - nSameBefore].get();
            return diffRecs[k - nSameBefore - nNew].get();
        };
        if (oEvidence) {
            restPrev.resize(nSameBefore + nDiff);
            auto link = [&](std::uint32_t id, std::size_t k) {
                Group& g = groups[id];
                allPrevOf(static_cast<std::uint32_t>(k)) = g.allLast;
                g.allLast = static_cast<std::uint32_t>(k);
            };
            for (std::size_t j = 0; j < nSameBefore; ++j) link(sameIds[j], j);
            for (std::size_t i = 0; i < nNew; ++i) link(newIds[i], nSameBefore + i);
            for (std::size_t d = 0; d < nDiff; ++d) link(diffIds[d], nSameBefore + nNew + d);
        }

        const std::vector<std::uint32_t> otherIds = InSlices(
            otherRecs.size(),
            [&](std::size_t x) -> std::string_view { return otherRecs[x]->FileName; }, stop,
            [&](std::size_t n, const FoldedIndex::NameAt& at) { return index.FindAll(n, at); });

        std::vector<char> newRemoved(nNew, 0);
        std::vector<char> sameRemoved(nSameBefore, 0);
        sameRemoved.reserve(nSameBefore + nNew);
        std::vector<FileSet::Record> diffAdded;
        std::vector<Evidence::Match> found;
        std::vector<std::shared_ptr<const void>> owners;

        // The other set's names come in its own order, so each group is a jump in memory: fetch
        // groups ahead, and the New entries they lead to half as far ahead.
        constexpr std::size_t kAhead = 16;
        for (std::size_t x = 0; x < otherRecs.size(); ++x) {
            if (x % kStopEvery == 0) CheckStop(stop);
            if (x + kAhead < otherRecs.size() && otherIds[x + kAhead] != FoldedIndex::kAbsent)
                __builtin_prefetch(&groups[otherIds[x + kAhead]]);
            if (x + kAhead / 2 < otherRecs.size() &&
                otherIds[x + kAhead / 2] != FoldedIndex::kAbsent) {
                const std::uint32_t i = groups[otherIds[x + kAhead / 2]].newLast;
                if (i != kNone) {
                    __builtin_prefetch(&newEntries[i]);
                    __builtin_prefetch(&newRecs[i]);
                }
            }
            if (otherIds[x] == FoldedIndex::kAbsent) continue;
            const FileSet::Record& X = otherRecs[x];
            const std::int64_t nSize = X->FileSize;
            Group& g = groups[otherIds[x]];

            if (oEvidence && g.allLast != kNone) {
                for (std::uint32_t k = g.allLast; k != kNone; k = allPrevOf(k))
                    found.push_back({originalAt(k), X.get()});
                const bool bSameOwner = !owners.empty() && !owners.back().owner_before(X) &&
                                        !X.owner_before(owners.back());
                if (!bSameOwner) owners.emplace_back(X);
            }

            // Same Size records met with another size move to Different Size.
            std::uint32_t after = kNone;  // the chain entry that points at j
            for (std::uint32_t j = g.sameLast; j != kNone;) {
                const std::uint32_t prev = samePrev[j];
                if (sameSize[j] != nSize) {
                    diffAdded.push_back(sameRecs[j]);
                    sameRemoved[j] = 1;
                    (after == kNone ? g.sameLast : samePrev[after]) = prev;
                } else {
                    after = j;
                }
                j = prev;
            }

            // New records of that name leave New: to Same Size or to Different Size.
            for (std::uint32_t i = g.newLast; i != kNone; i = newEntries[i].prev) {
                newRemoved[i] = 1;
                if (newEntries[i].size == nSize) {
                    const auto k = static_cast<std::uint32_t>(sameRecs.size());
                    sameRecs.push_back(newRecs[i]);
                    sameSize.push_back(newEntries[i].size);
                    sameRemoved.push_back(0);
                    samePrev.push_back(g.sameLast);
                    g.sameLast = k;
                } else {
                    diffAdded.push_back(newRecs[i]);
                }
            }
            g.newLast = kNone;
        }
        CheckStop(stop);

        // Same and Different as they will be, built beside the caller's.
        const bool bSameChanges =
            sameRecs.size() > nSameBefore ||
            std::find(sameRemoved.begin(), sameRemoved.end(), 1) != sameRemoved.end();
        FileSet nextSame;
        if (bSameChanges) {
            nextSame = oSame;
            nextSame.reserve(sameRecs.size());
            for (std::size_t k = nSameBefore; k < sameRecs.size(); ++k)
                nextSame.append(std::move(sameRecs[k]));
            nextSame.removeMarked(sameRemoved);
        }
        FileSet nextDiff;
        if (!diffAdded.empty()) {
            nextDiff = oDiff;
            nextDiff.reserve(nextDiff.count() + diffAdded.size());
            for (FileSet::Record& r : diffAdded) nextDiff.append(std::move(r));
        }
        // Room for the evidence: reserve leaves what is there as it was when it fails.
        if (oEvidence) {
            oEvidence->matches_.reserve(oEvidence->matches_.size() + found.size());
            oEvidence->owners_.reserve(oEvidence->owners_.size() + owners.size());
        }
        CheckStop(stop);
        // The last step that can fail: it removes every record that left New, or none.
        if (std::find(newRemoved.begin(), newRemoved.end(), 1) != newRemoved.end())
            oNew.removeMarked(newRemoved);

        // Commit: nothing from here on allocates or throws.
        [&]() noexcept {
            if (oEvidence) {
                oEvidence->matches_.insert(oEvidence->matches_.end(), found.begin(), found.end());
                for (auto& owner : owners) oEvidence->owners_.push_back(std::move(owner));
            }
            if (bSameChanges) oSame = std::move(nextSame);
            if (!diffAdded.empty()) oDiff = std::move(nextDiff);
        }();
    } catch (const Stopped&) {
        return false;
    }
    return true;
}

namespace {

// Orders matches by their original record, and finds a record among them.
struct ByOriginal {
    static const clsFile* Key(const Evidence::Match* m) { return m->original; }
    static const clsFile* Key(const clsFile* f) { return f; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return std::less<const clsFile*>{}(Key(a), Key(b));
    }
};

}  // namespace

EvidenceIndex::EvidenceIndex(const Evidence& oEvidence) {
    sorted_.reserve(oEvidence.size());
    for (const Evidence::Match& m : oEvidence.matches()) sorted_.push_back(&m);
    // Stable: the matches of one record keep the order in which they were found.
    std::stable_sort(sorted_.begin(), sorted_.end(), ByOriginal{});
}

std::vector<const clsFile*> EvidenceIndex::MatchesOf(const clsFile& oOriginal) const {
    const auto [first, last] =
        std::equal_range(sorted_.begin(), sorted_.end(), &oOriginal, ByOriginal{});
    std::vector<const clsFile*> out;
    out.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) out.push_back((*it)->other);
    return out;
}

}  // namespace pairsift
