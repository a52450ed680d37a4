// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/classify.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace pairsift {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
static_assert(kNone == FileSet::kNoKey);

// How many other records are walked between two looks at the stop token.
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

// What one comparison does, as positions: everything the commit needs, and nothing of the index
// it was found with, which is gone by then.
struct Moves {
    // oSame as it grows: its records before, then one entry for each New record appended to it,
    // which says the New record's index.
    std::vector<std::uint32_t> sameFrom;
    std::vector<char> sameRemoved;  // per entry of oSame as it grew
    // What goes to oDiff, in order: an entry of oSame as it grew (below nSame + sameFrom.size()),
    // or kNewBase + the index of a New record.
    std::vector<std::uint32_t> diffAdded;
    std::vector<char> newRemoved;
    std::vector<std::shared_ptr<const void>> owners;  // of the matches' compared records
};

// The commit moves prepared sets and evidence in; that must not be able to fail half-way.
static_assert(std::is_nothrow_move_assignable_v<FileSet>);
static_assert(std::is_trivially_copyable_v<Evidence::Match>);

// Finds the moves of one comparison, and appends its matches to pMatches (which has room for them
// all). Every name is numbered by the record of the other set keyed under its fold: the sets'
// own folds and hashes, kept since their scans, are all it compares; only a set without them has
// its names folded.
Moves PlanMoves(const FileSet& oNew, const FileSet& oSame, const FileSet& oDiff,
                const FileSet& oOther, bool bEvidence, std::vector<Evidence::Match>* pMatches,
                const std::stop_token& stop) {
    const std::vector<const clsFile*>& newRecs = oNew.records();
    const std::vector<const clsFile*>& sameBefore = oSame.records();
    const std::vector<const clsFile*>& diffRecs = oDiff.records();
    const std::vector<const clsFile*>& otherRecs = oOther.records();
    const std::size_t nNew = newRecs.size();
    const std::size_t nSame = sameBefore.size();
    const std::size_t nOther = otherRecs.size();
    // Diff records take no part in the moves; their names are needed only for the evidence.
    const std::size_t nDiff = bEvidence ? diffRecs.size() : 0;
    if (nSame + 2 * nNew + nDiff >= kNone) throw std::length_error("too many files to compare");
    const auto kNewBase = static_cast<std::uint32_t>(nSame + nNew);

    // The folds to number names by: the other set's own keys; only when it has records without
    // one (then it may also hold a name twice) are its names keyed here, each by its first record.
    FileSet ownKeys;
    std::vector<std::uint32_t> otherIds;  // each other record's number; empty: its own position
    const FileSet* keys = &oOther;
    if (!oOther.everyRecordKeyed()) {
        ownKeys.reserve(nOther, true);
        for (std::size_t x = 0; x < nOther; ++x) {
            if (x % kStopEvery == 0) CheckStop(stop);
            // A name already keyed refuses its later records: each name by its first.
            (void)ownKeys.append(oOther.item(x + 1), otherRecs[x]->FileName);
        }
        if (!oOther.KeyIndicesIn(ownKeys, otherIds, stop)) throw Stopped{};
        keys = &ownKeys;
    }
    const auto idOf = [&](std::size_t x) {
        return otherIds.empty() ? static_cast<std::uint32_t>(x) : otherIds[x];
    };

    Moves m;
    m.newRemoved.assign(nNew, 0);
    m.sameRemoved.reserve(nSame + nNew);
    m.sameRemoved.assign(nSame, 0);
    m.sameFrom.reserve(nNew);
    m.diffAdded.reserve(nSame + nNew);  // a record enters oDiff at most once

    std::vector<Group> groups(keys->count());
    // What the loop below reads of a New record, side by side: one fetch, not one a record and one
    // an array.
    std::vector<NewEntry> newEntries(nNew);
    for (std::size_t i = 0; i < nNew; ++i) newEntries[i].size = newRecs[i]->FileSize;
    std::vector<std::int64_t> sameSize(nSame);
    for (std::size_t j = 0; j < nSame; ++j) sameSize[j] = sameBefore[j]->FileSize;
    std::vector<std::uint32_t> samePrev(nSame);
    samePrev.reserve(nSame + nNew);

    // The chain of every original record of a name, over one numbering: Same before this
    // comparison, then New, then Different. Records only change class here, never name, so this
    // chain holds for the whole comparison. The links of the New records are kept in their
    // entries; the others here.
    std::vector<std::uint32_t> restPrev(bEvidence ? nSame + nDiff : 0);
    const auto allPrevOf = [&](std::uint32_t k) -> std::uint32_t& {
        if (k < nSame) return restPrev[k];
        if (k < nSame + nNew) return newEntries[k - nSame].allPrev;
        return restPrev[k - nNew];
    };
    const auto originalAt = [&](std::uint32_t k) -> const clsFile* {
        if (k < nSame) return sameBefore[k];
        if (k < nSame + nNew) return newRecs[k - nSame];
        return diffRecs[k - nSame - nNew];
    };

    // Each class's numbers in turn, linked into the chains as they come.
    std::size_t nMatched = 0;  // original records whose name the other set holds
    {
        std::vector<std::uint32_t> ids;
        const auto linkAll = [&](std::size_t first) {
            if (!bEvidence) return;
            for (std::size_t n = 0; n < ids.size(); ++n) {
                if (ids[n] == kNone) continue;
                Group& g = groups[ids[n]];
                const auto k = static_cast<std::uint32_t>(first + n);
                allPrevOf(k) = g.allLast;
                g.allLast = k;
                ++nMatched;
            }
        };
        if (!oSame.KeyIndicesIn(*keys, ids, stop)) throw Stopped{};
        for (std::size_t j = 0; j < nSame; ++j) {
            if (ids[j] == kNone) continue;
            Group& g = groups[ids[j]];
            samePrev[j] = g.sameLast;
            g.sameLast = static_cast<std::uint32_t>(j);
        }
        linkAll(0);
        if (!oNew.KeyIndicesIn(*keys, ids, stop)) throw Stopped{};
        for (std::size_t i = 0; i < nNew; ++i) {
            // The groups are far apart in the compared set's order: fetched ahead.
            if (i + 16 < nNew && ids[i + 16] != kNone) __builtin_prefetch(&groups[ids[i + 16]]);
            if (ids[i] == kNone) continue;
            Group& g = groups[ids[i]];
            newEntries[i].prev = g.newLast;
            g.newLast = static_cast<std::uint32_t>(i);
        }
        linkAll(nSame);
        if (bEvidence) {
            if (!oDiff.KeyIndicesIn(*keys, ids, stop)) throw Stopped{};
            linkAll(nSame + nNew);
        }
    }

    // Room for every match, so that none of them reallocates: each original record of a name
    // matches each other record of that name once.
    if (bEvidence) {
        std::size_t nMatches = nMatched;
        if (!otherIds.empty()) {
            std::vector<std::uint32_t> perGroup(groups.size(), 0);
            nMatches = 0;
            for (std::size_t id = 0; id < groups.size(); ++id)
                for (std::uint32_t k = groups[id].allLast; k != kNone; k = allPrevOf(k))
                    ++perGroup[id];
            for (const std::uint32_t id : otherIds)
                if (id != kNone) nMatches += perGroup[id];
        }
        pMatches->reserve(pMatches->size() + nMatches);
    }

    // The other set's names come in its own order, so each group is a jump in memory: fetch
    // groups ahead, and the New entries they lead to half as far ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t x = 0; x < nOther; ++x) {
        if (x % kStopEvery == 0) CheckStop(stop);
        if (x + kAhead < nOther && idOf(x + kAhead) != kNone)
            __builtin_prefetch(&groups[idOf(x + kAhead)]);
        if (x + kAhead / 2 < nOther && idOf(x + kAhead / 2) != kNone) {
            const std::uint32_t i = groups[idOf(x + kAhead / 2)].newLast;
            if (i != kNone) {
                __builtin_prefetch(&newEntries[i]);
                __builtin_prefetch(&newRecs[i]);
            }
        }
        const std::uint32_t id = idOf(x);
        if (id == kNone) continue;
        const clsFile* X = otherRecs[x];
        Group& g = groups[id];
        if (g.sameLast == kNone && g.newLast == kNone && g.allLast == kNone) continue;
        const std::int64_t nSize = X->FileSize;

        if (bEvidence && g.allLast != kNone) {
            for (std::uint32_t k = g.allLast; k != kNone; k = allPrevOf(k))
                pMatches->push_back({originalAt(k), X});
            const std::shared_ptr<const void>& oOwner = oOther.ownerOf(x + 1);
            const bool bSameOwner = !m.owners.empty() && !m.owners.back().owner_before(oOwner) &&
                                    !oOwner.owner_before(m.owners.back());
            if (!bSameOwner) m.owners.emplace_back(oOwner);
        }

        // Same Size records met with another size move to Different Size.
        std::uint32_t after = kNone;  // the chain entry that points at j
        for (std::uint32_t j = g.sameLast; j != kNone;) {
            const std::uint32_t prev = samePrev[j];
            const std::int64_t nSameSize =
                j < nSame ? sameSize[j] : newEntries[m.sameFrom[j - nSame]].size;
            if (nSameSize != nSize) {
                m.diffAdded.push_back(j);
                m.sameRemoved[j] = 1;
                (after == kNone ? g.sameLast : samePrev[after]) = prev;
            } else {
                after = j;
            }
            j = prev;
        }

        // New records of that name leave New: to Same Size or to Different Size.
        for (std::uint32_t i = g.newLast; i != kNone; i = newEntries[i].prev) {
            m.newRemoved[i] = 1;
            if (newEntries[i].size == nSize) {
                const auto k = static_cast<std::uint32_t>(nSame + m.sameFrom.size());
                m.sameFrom.push_back(i);
                m.sameRemoved.push_back(0);
                samePrev.push_back(g.sameLast);
                g.sameLast = k;
            } else {
                m.diffAdded.push_back(kNewBase + i);
            }
        }
        g.newLast = kNone;
    }
    CheckStop(stop);
    return m;
}

}  // namespace

bool Classify(FileSet& oNew, FileSet& oSame, FileSet& oDiff, const FileSet& oOther,
              Evidence* oEvidence, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    if (oOther.empty()) return true;
    const std::size_t nSame = oSame.count();
    const std::size_t nNew = oNew.count();
    // The matches go straight into the evidence, which has room for them all; until the commit
    // they are cut off again whatever ends the comparison early.
    const std::size_t nMatchesBefore = oEvidence ? oEvidence->matches_.size() : 0;
    const auto takeBack = [&]() noexcept {
        if (oEvidence)
            oEvidence->matches_.erase(
                oEvidence->matches_.begin() + static_cast<std::ptrdiff_t>(nMatchesBefore),
                oEvidence->matches_.end());
    };

    try {
        // Everything from here to the commit only prepares: the caller's sets are not touched
        // until the last step that can fail, which changes oNew all or not at all.
        Moves m = PlanMoves(oNew, oSame, oDiff, oOther, oEvidence != nullptr,
                            oEvidence ? &oEvidence->matches_ : nullptr, stop);
        const auto kNewBase = static_cast<std::uint32_t>(nSame + nNew);
        // A moved record takes its fold along from the set it leaves, so that neither the next
        // comparison nor the lists fold its name again.
        const auto appendFrom = [](FileSet& to, const FileSet& from, std::size_t index) {
            to.appendFrom(from, index + 1);
        };
        const auto appendSameEntry = [&](FileSet& to, std::uint32_t k) {
            if (k < nSame)
                appendFrom(to, oSame, k);
            else
                appendFrom(to, oNew, m.sameFrom[k - nSame]);
        };

        // Same and Different as they will be, built beside the caller's.
        const bool bSameChanges =
            !m.sameFrom.empty() ||
            std::find(m.sameRemoved.begin(), m.sameRemoved.end(), 1) != m.sameRemoved.end();
        FileSet nextSame;
        if (bSameChanges && !oSame.anyRecordKeyed()) {
            // Same as this builds it, without keys: made from what stays, one copy and not two.
            const auto nStays =
                static_cast<std::size_t>(std::count(m.sameRemoved.begin(), m.sameRemoved.end(), 0));
            nextSame.reserve(nStays);
            for (std::uint32_t k = 0; k < m.sameRemoved.size(); ++k)
                if (!m.sameRemoved[k]) appendSameEntry(nextSame, k);
        } else if (bSameChanges) {
            nextSame = oSame;
            nextSame.reserve(nSame + m.sameFrom.size());
            for (const std::uint32_t i : m.sameFrom) appendFrom(nextSame, oNew, i);
            nextSame.removeMarked(m.sameRemoved);
        }
        FileSet nextDiff;
        if (!m.diffAdded.empty()) {
            nextDiff = oDiff;
            nextDiff.reserve(nextDiff.count() + m.diffAdded.size());
            for (const std::uint32_t d : m.diffAdded) {
                if (d >= kNewBase)
                    appendFrom(nextDiff, oNew, d - kNewBase);
                else
                    appendSameEntry(nextDiff, d);
            }
        }
        // Room for the owners: reserve leaves what is there as it was when it fails.
        if (oEvidence) oEvidence->owners_.reserve(oEvidence->owners_.size() + m.owners.size());
        CheckStop(stop);
        // The last step that can fail: it removes every record that left New, or none.
        if (std::find(m.newRemoved.begin(), m.newRemoved.end(), 1) != m.newRemoved.end())
            oNew.removeMarked(m.newRemoved);

        // Commit: nothing from here on allocates or throws.
        [&]() noexcept {
            if (oEvidence)
                for (auto& owner : m.owners) oEvidence->owners_.push_back(std::move(owner));
            if (bSameChanges) oSame = std::move(nextSame);
            if (!m.diffAdded.empty()) oDiff = std::move(nextDiff);
        }();
    } catch (const Stopped&) {
        takeBack();
        return false;
    } catch (...) {
        takeBack();
        throw;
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
