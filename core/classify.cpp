// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/classify.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/parallel.h"

namespace pairsift {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
static_assert(kNone == FileSet::kNoKey);

// How many other records are walked between two looks at the stop token.
constexpr std::size_t kStopEvery = 16384;

// The records of one folded name: chains, newest first, of its records in oSame and in oNew, and
// of every original record of that name whatever its class (for the evidence), and how many
// those are. Walking a class chain from its head visits the positions from the last to the
// first, as the record-by-record procedure does.
//
// A record of Same is numbered j below nSame when it was in Same before this comparison, and
// nSame + i when it is the New record i that came to Same in it; a record that goes to Different
// is numbered the same way, so one number says where each record comes from.
//
// Plain data, without initialisers, so that a million of them are not cleared on one thread before
// the shares set their own: see kNoGroup.
struct Group {
    std::uint32_t sameLast;
    std::uint32_t newLast;
    std::uint32_t allLast;
    std::uint32_t allCount;
};
constexpr Group kNoGroup{kNone, kNone, kNone, 0};

// A New record's links; its size is read from the record itself, where the walk needs it for
// the few records of a name, rather than copied beside them (8 bytes a record at the step's peak).
struct NewEntry {
    // The next older New record of its name; once the record has come to Same, the next older
    // Same record of its name.
    std::uint32_t prev;
    std::uint32_t allPrev;  // the next older original record of its name, any class
};

// Room for n of T, not cleared: fresh pages are then first touched by the share that fills them,
// not all by one thread.
template <typename T>
std::unique_ptr<T[]> Uncleared(std::size_t n) {
    static_assert(std::is_trivially_default_constructible_v<T>);
    return std::make_unique_for_overwrite<T[]>(n);
}

// A stopped comparison unwinds through this, out of the preparation, to a plain `return false`.
struct Stopped {};

void CheckStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Stopped{};
}

// Which share decides the names with a number: numbers go in blocks, so that the groups one
// share writes fill whole cache lines (no line goes back and forth between threads), and the
// blocks by a multiplicative hash, so that a directory's runs spread over every share.
struct Partition {
    unsigned nShares = 1;
    unsigned of(std::uint32_t id) const {
        const std::uint32_t block = id >> 6;
        return static_cast<unsigned>((static_cast<std::uint64_t>(block * 0x9E3779B1u) * nShares) >>
                                     32);
    }
};

// The records 0..n-1 that have a number, put together by the share that decides their names, each
// share's in order: share s's are order[begin[s]] to order[begin[s + 1] - 1]. Counted and placed
// by ranges on every share, so that each share then reads its own records, not all n.
struct ByShare {
    std::unique_ptr<std::uint32_t[]> order;
    std::vector<std::size_t> begin;
};

template <typename IdOf>
ByShare SplitByShare(std::size_t n, const IdOf& idOf, const Partition& part,
                     const std::stop_token& stop) {
    const unsigned nShares = part.nShares;
    ByShare out{Uncleared<std::uint32_t>(n), std::vector<std::size_t>(nShares + 1, 0)};
    // [range t * nShares + share s]: first how many, then where the next one goes.
    std::vector<std::size_t> at(std::size_t{nShares} * nShares, 0);
    RunShares(nShares, stop, [&](unsigned t, const std::stop_token& token) {
        const ShareRange range = RangeOf(n, t, nShares);
        std::size_t* count = &at[std::size_t{t} * nShares];
        for (std::size_t i = range.begin; i < range.end; ++i) {
            if ((i - range.begin) % kStopEvery == 0) CheckStop(token);
            if (const std::uint32_t id = idOf(i); id != kNone) ++count[part.of(id)];
        }
    });
    std::size_t total = 0;
    for (unsigned s = 0; s < nShares; ++s) {
        out.begin[s] = total;
        for (unsigned t = 0; t < nShares; ++t) {
            std::size_t& c = at[std::size_t{t} * nShares + s];
            total += std::exchange(c, total);
        }
    }
    out.begin[nShares] = total;
    RunShares(nShares, stop, [&](unsigned t, const std::stop_token&) {
        const ShareRange range = RangeOf(n, t, nShares);
        std::size_t* next = &at[std::size_t{t} * nShares];
        for (std::size_t i = range.begin; i < range.end; ++i)
            if (const std::uint32_t id = idOf(i); id != kNone)
                out.order[next[part.of(id)]++] = static_cast<std::uint32_t>(i);
    });
    return out;
}

// Calls visit(i, id) for each record i of share s that has a number id, in order: of all n when
// there is one share (by is then empty), else of the share's own. ahead(id) is called 16 records
// earlier, to fetch what the visit will need.
template <typename IdOf, typename Ahead, typename Visit>
void VisitMine(const ByShare& by, unsigned s, std::size_t n, const IdOf& idOf,
               const std::stop_token& token, Ahead&& ahead, Visit&& visit) {
    const bool bAll = !by.order;
    const std::size_t first = bAll ? 0 : by.begin[s];
    const std::size_t count = bAll ? n : by.begin[s + 1] - first;
    const auto indexAt = [&](std::size_t k) -> std::size_t {
        return bAll ? k : by.order[first + k];
    };
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < count; ++k) {
        if (k % kStopEvery == 0) CheckStop(token);
        if (k + kAhead < count)
            if (const std::uint32_t id = idOf(indexAt(k + kAhead)); id != kNone) ahead(id);
        const std::size_t i = indexAt(k);
        if (const std::uint32_t id = idOf(i); id != kNone) visit(i, id);
    }
}

// What newRemoved says of a New record.
constexpr char kStaysNew = ClassifyMoves::kStayed;
constexpr char kLeftNew = ClassifyMoves::kLeft;              // to Same or to Different
constexpr char kLeftNewAndSame = ClassifyMoves::kLeftTwice;  // to Same, then on to Different

// What one comparison does, as record numbers: everything the commit needs, and nothing of the
// index it was found with, which is gone by then.
struct Moves {
    std::vector<std::uint32_t> sameFrom;  // the New records appended to Same, in order
    std::vector<char> sameRemoved;        // per record of Same before: it left Same
    std::vector<char> newRemoved;         // per New record: kStaysNew, kLeftNew, kLeftNewAndSame
    // What goes to Different, in order, numbered as in Group: a Same record (below nSame) or
    // nSame + the index of a New record.
    std::vector<std::uint32_t> diffAdded;
    std::vector<std::shared_ptr<const void>> owners;  // of the matches' compared records
};

// A move found by one share of several, with the other record it was found for, so that the
// shares' moves can be put back in the other set's order.
struct TaggedMove {
    std::uint32_t x;
    std::uint32_t what;
};
struct ByOther {
    bool operator()(const TaggedMove& m, std::uint32_t x) const { return m.x < x; }
};

// What one share finds: its moves in the other set's order, and how many original records of its
// names each class holds (which bounds its moves).
struct ShareMoves {
    std::vector<TaggedMove> same, diff;
    std::size_t nSame = 0, nNew = 0, nAll = 0;
};

// The commit moves prepared sets and evidence in; that must not be able to fail half-way.
static_assert(std::is_nothrow_move_assignable_v<FileSet>);
static_assert(std::is_trivially_copyable_v<Evidence::Match>);

template <typename B>
bool SameOwner(const std::shared_ptr<const void>& a, const std::shared_ptr<B>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// Finds the moves of one comparison, and appends its matches to pMatches. Every name is numbered
// by the record of the other set keyed under its fold: the sets' own folds and hashes, kept since
// their scans, are all it compares; only a set without them has its names folded.
//
// On several threads, the names are split between the shares by their numbers: each share walks
// the other set in order but decides only its own names, which no other share touches, so each
// name sees its records in the order the record-by-record procedure does. The shares' moves are
// then merged in the other set's order, one range of it per share.
Moves PlanMoves(const FileSet& oNew, const FileSet& oSame, const FileSet& oDiff,
                const FileSet& oOther, bool bEvidence, BulkVector<Evidence::Match>* pMatches,
                const std::stop_token& stop) {
    const FileSet::Records& newRecs = oNew.records();
    const FileSet::Records& sameBefore = oSame.records();
    const FileSet::Records& diffRecs = oDiff.records();
    const FileSet::Records& otherRecs = oOther.records();
    const std::size_t nNew = newRecs.size();
    const std::size_t nSame = sameBefore.size();
    const std::size_t nOther = otherRecs.size();
    // Diff records take no part in the moves; their names are needed only for the evidence.
    const std::size_t nDiff = bEvidence ? diffRecs.size() : 0;
    if (nSame + nNew + nDiff >= kNone || nOther >= kNone)
        throw std::length_error("too many files to compare");
    const unsigned nShares = SharesFor(nSame + nNew + nDiff + nOther, kClassifyRecordsPerThread);
    const Partition part{nShares};
    const bool bDirect = nShares == 1;  // one share: its moves are in order as found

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
            (void)ownKeys.append(oOther.item(x + 1), RelativePath(*otherRecs[x]));
        }
        if (!oOther.KeyIndicesIn(ownKeys, otherIds, stop)) throw Stopped{};
        keys = &ownKeys;
    }
    const auto idOf = [&](std::size_t x) {
        return otherIds.empty() ? static_cast<std::uint32_t>(x) : otherIds[x];
    };

    Moves m;
    m.newRemoved.assign(nNew, kStaysNew);
    m.sameRemoved.assign(nSame, 0);
    std::vector<ShareMoves> shares(nShares);
    if (bDirect) {
        m.sameFrom.reserve(nNew);
        m.diffAdded.reserve(nSame + nNew);  // a record enters oDiff at most once
    }

    // Each share clears a range of the groups; a record's entry and links are set by the share
    // of its range, or of its name, before anything reads them.
    const std::size_t nGroups = keys->count();
    const std::unique_ptr<Group[]> groups = Uncleared<Group>(nGroups);
    // What the walk below reads of a New record, side by side: one fetch, not one a record and one
    // an array.
    const std::unique_ptr<NewEntry[]> newEntries = Uncleared<NewEntry>(nNew);
    const std::unique_ptr<std::int64_t[]> sameSize = Uncleared<std::int64_t>(nSame);
    const std::unique_ptr<std::uint32_t[]> samePrev = Uncleared<std::uint32_t>(nSame);
    // The chain of every original record of a name, over one numbering: Same before this
    // comparison, then New, then Different. Records only change class here, never name, so this
    // chain holds for the whole comparison. The links of the New records are kept in their
    // entries; the others here.
    const std::unique_ptr<std::uint32_t[]> restPrev =
        Uncleared<std::uint32_t>(bEvidence ? nSame + nDiff : 0);
    RunShares(nShares, stop, [&](unsigned s, const std::stop_token&) {
        const ShareRange range = RangeOf(nGroups, s, nShares);
        std::fill(groups.get() + range.begin, groups.get() + range.end, kNoGroup);
    });
    const auto allPrevOf = [&](std::uint32_t k) -> std::uint32_t {
        if (k < nSame) return restPrev[k];
        if (k < nSame + nNew) return newEntries[k - nSame].allPrev;
        return restPrev[k - nNew];
    };
    const auto originalAt = [&](std::uint32_t k) -> const clsFile* {
        if (k < nSame) return sameBefore[k];
        if (k < nSame + nNew) return newRecs[k - nSame];
        return diffRecs[k - nSame - nNew];
    };

    // Each class's numbers in turn, linked into the chains of their names by the share that owns
    // the name, in the class's order. Each share also copies the sizes of its range of records.
    // The groups are far apart in the compared set's order: fetched ahead.
    const auto fetchGroup = [&](std::uint32_t id) { __builtin_prefetch(&groups[id]); };
    {
        std::vector<std::uint32_t> ids;
        const auto idIn = [&ids](std::size_t i) { return ids[i]; };
        const auto split = [&](std::size_t n) {
            return bDirect || n == 0 ? ByShare{} : SplitByShare(n, idIn, part, stop);
        };
        // A class without records starts no threads (the first comparison has two).
        const auto runChain = [&](std::size_t n, auto&& share) {
            if (n != 0) RunShares(nShares, stop, share);
        };
        if (!oSame.KeyIndicesIn(*keys, ids, stop)) throw Stopped{};
        ByShare by = split(nSame);
        runChain(nSame, [&](unsigned s, const std::stop_token& token) {
            const ShareRange range = RangeOf(nSame, s, nShares);
            for (std::size_t j = range.begin; j < range.end; ++j)
                sameSize[j] = sameBefore[j]->FileSize;
            ShareMoves& out = shares[s];
            VisitMine(by, s, nSame, idIn, token, fetchGroup, [&](std::size_t j, std::uint32_t id) {
                Group& g = groups[id];
                samePrev[j] = g.sameLast;
                g.sameLast = static_cast<std::uint32_t>(j);
                ++out.nSame;
                if (!bEvidence) return;
                restPrev[j] = g.allLast;
                g.allLast = static_cast<std::uint32_t>(j);
                ++g.allCount;
                ++out.nAll;
            });
        });
        if (!oNew.KeyIndicesIn(*keys, ids, stop)) throw Stopped{};
        by = split(nNew);
        runChain(nNew, [&](unsigned s, const std::stop_token& token) {
            const ShareRange range = RangeOf(nNew, s, nShares);
            // Every New record whose name the other set holds leaves New; marked here, by range,
            // and not by the share of its name, whose marks would be strewn over every line.
            for (std::size_t i = range.begin; i < range.end; ++i)
                if (ids[i] != kNone) m.newRemoved[i] = kLeftNew;  // its links: by its name's share
            ShareMoves& out = shares[s];
            VisitMine(by, s, nNew, idIn, token, fetchGroup, [&](std::size_t i, std::uint32_t id) {
                Group& g = groups[id];
                newEntries[i].prev = g.newLast;
                g.newLast = static_cast<std::uint32_t>(i);
                ++out.nNew;
                if (!bEvidence) return;
                newEntries[i].allPrev = g.allLast;
                g.allLast = static_cast<std::uint32_t>(nSame + i);
                ++g.allCount;
                ++out.nAll;
            });
        });
        if (bEvidence) {
            if (!oDiff.KeyIndicesIn(*keys, ids, stop)) throw Stopped{};
            by = split(nDiff);
            runChain(nDiff, [&](unsigned s, const std::stop_token& token) {
                ShareMoves& out = shares[s];
                const auto link = [&](std::size_t d, std::uint32_t id) {
                    Group& g = groups[id];
                    restPrev[nSame + d] = g.allLast;
                    g.allLast = static_cast<std::uint32_t>(nSame + nNew + d);
                    ++g.allCount;
                    ++out.nAll;
                };
                VisitMine(by, s, nDiff, idIn, token, fetchGroup, link);
            });
        }
    }

    // Where each share's range of the other set starts among the matches: each original record of
    // a name matches each other record of that name once. A keyed other set holds each name once,
    // so the matches are the original records it holds. With several shares, each counts its
    // range's as the walk begins (the counts no longer change), and the matches are placed after.
    std::vector<std::size_t> matchesBefore(nShares + 1, 0);
    const std::size_t nMatchesBefore = bEvidence ? pMatches->size() : 0;
    if (bEvidence && bDirect) {
        if (otherIds.empty()) {
            matchesBefore[1] = shares[0].nAll;
        } else {
            for (std::size_t x = 0; x < nOther; ++x)
                if (const std::uint32_t id = idOf(x); id != kNone)
                    matchesBefore[1] += groups[id].allCount;
        }
        // Room for every match, so that none of them reallocates.
        pMatches->reserve(nMatchesBefore + matchesBefore[1]);
    }
    const auto countMatches = [&](unsigned s, const std::stop_token& token) {
        const ShareRange range = RangeOf(nOther, s, nShares);
        std::size_t n = 0;
        for (std::size_t x = range.begin; x < range.end; ++x) {
            if ((x - range.begin) % kStopEvery == 0) CheckStop(token);
            if (const std::uint32_t id = idOf(x); id != kNone) n += groups[id].allCount;
        }
        matchesBefore[s + 1] = n;
    };

    // The walk: for each other record in order, the moves of its name. Each share walks the
    // other records of its own names, in order. The other set's names come in its own order,
    // so each group is a jump in memory: fetch groups ahead, and the New entries they lead to
    // half as far ahead.
    ByShare walkBy = bDirect ? ByShare{} : SplitByShare(nOther, idOf, part, stop);
    RunShares(nShares, stop, [&](unsigned s, const std::stop_token& token) {
        ShareMoves& out = shares[s];
        if (!bDirect) {
            if (bEvidence) countMatches(s, token);
            out.same.reserve(out.nNew);
            out.diff.reserve(out.nSame + out.nNew);
        }
        const auto prevOf = [&](std::uint32_t k) -> std::uint32_t& {
            return k < nSame ? samePrev[k] : newEntries[k - nSame].prev;
        };
        const bool bAll = !walkBy.order;
        const std::size_t first = bAll ? 0 : walkBy.begin[s];
        const std::size_t nMine = bAll ? nOther : walkBy.begin[s + 1] - first;
        const auto xAt = [&](std::size_t n) -> std::size_t {
            return bAll ? n : walkBy.order[first + n];
        };
        constexpr std::size_t kAhead = 16;
        for (std::size_t at = 0; at < nMine; ++at) {
            if (at % kStopEvery == 0) CheckStop(token);
            if (at + kAhead < nMine)
                if (const std::uint32_t id = idOf(xAt(at + kAhead)); id != kNone)
                    __builtin_prefetch(&groups[id]);
            if (at + kAhead / 2 < nMine)
                if (const std::uint32_t id = idOf(xAt(at + kAhead / 2)); id != kNone) {
                    const std::uint32_t i = groups[id].newLast;
                    if (i != kNone) {
                        __builtin_prefetch(&newEntries[i]);
                        __builtin_prefetch(&newRecs[i]);
                    }
                }
            // The New record itself, for its size, once its place in newRecs has come.
            if (at + kAhead / 4 < nMine)
                if (const std::uint32_t id = idOf(xAt(at + kAhead / 4)); id != kNone)
                    if (const std::uint32_t i = groups[id].newLast; i != kNone)
                        __builtin_prefetch(newRecs[i]);
            const std::size_t x = xAt(at);
            if (idOf(x) == kNone) continue;
            Group& g = groups[idOf(x)];
            const bool bMatches = bDirect && bEvidence && g.allLast != kNone;
            if (g.sameLast == kNone && g.newLast == kNone && !bMatches) continue;
            const clsFile* X = otherRecs[x];
            const std::int64_t nSize = X->FileSize;
            const auto tag = static_cast<std::uint32_t>(x);

            if (bMatches) {
                for (std::uint32_t k = g.allLast; k != kNone; k = allPrevOf(k))
                    pMatches->push_back({originalAt(k), X});
                const std::shared_ptr<const void>& oOwner = oOther.ownerOf(x + 1);
                if (m.owners.empty() || !SameOwner(m.owners.back(), oOwner))
                    m.owners.emplace_back(oOwner);
            }

            // Same Size records met with another size move to Different Size.
            std::uint32_t after = kNone;  // the chain entry that points at k
            for (std::uint32_t k = g.sameLast; k != kNone;) {
                const std::uint32_t prev = prevOf(k);
                const std::int64_t nSameSize =
                    k < nSame ? sameSize[k] : newRecs[k - nSame]->FileSize;
                if (nSameSize != nSize) {
                    if (bDirect)
                        m.diffAdded.push_back(k);
                    else
                        out.diff.push_back({tag, k});
                    if (k < nSame)
                        m.sameRemoved[k] = 1;
                    else
                        m.newRemoved[k - nSame] = kLeftNewAndSame;
                    (after == kNone ? g.sameLast : prevOf(after)) = prev;
                } else {
                    after = k;
                }
                k = prev;
            }

            // New records of that name leave New: to Same Size or to Different Size.
            for (std::uint32_t i = g.newLast; i != kNone;) {
                NewEntry& e = newEntries[i];
                const std::uint32_t next = e.prev;
                if (newRecs[i]->FileSize == nSize) {
                    if (bDirect)
                        m.sameFrom.push_back(i);
                    else
                        out.same.push_back({tag, i});
                    e.prev = g.sameLast;
                    g.sameLast = static_cast<std::uint32_t>(nSame + i);
                } else {
                    const auto k = static_cast<std::uint32_t>(nSame + i);
                    if (bDirect)
                        m.diffAdded.push_back(k);
                    else
                        out.diff.push_back({tag, k});
                }
                i = next;
            }
            g.newLast = kNone;
        }
    });
    walkBy = {};  // the merge goes by ranges of the other set
    if (bDirect) {
        CheckStop(stop);
        return m;
    }

    // The merge: each share puts the moves found for its range of the other set, and that range's
    // matches, where they go. Every share's moves are in the other set's order, so a range's are
    // found by a binary search, and what goes before it is what all shares found before it.
    std::size_t nSameFrom = 0, nDiffAdded = 0;
    for (const ShareMoves& out : shares) {
        nSameFrom += out.same.size();
        nDiffAdded += out.diff.size();
    }
    m.sameFrom.resize(nSameFrom);
    m.diffAdded.resize(nDiffAdded);
    if (bEvidence) {
        for (unsigned s = 0; s < nShares; ++s) matchesBefore[s + 1] += matchesBefore[s];
        // Room for every match, left unwritten: each share writes its own range of them.
        pMatches->resize(nMatchesBefore + matchesBefore[nShares]);
    }
    std::vector<std::vector<std::shared_ptr<const void>>> rangeOwners(nShares);
    RunShares(nShares, stop, [&](unsigned s, const std::stop_token& token) {
        const ShareRange range = RangeOf(nOther, s, nShares);
        const auto x0 = static_cast<std::uint32_t>(range.begin);
        const auto x1 = static_cast<std::uint32_t>(range.end);
        std::vector<std::size_t> sameAt(nShares), sameEnd(nShares), diffAt(nShares),
            diffEnd(nShares);
        std::size_t nextSame = 0, nextDiff = 0;
        for (unsigned t = 0; t < nShares; ++t) {
            const auto& same = shares[t].same;
            const auto& diff = shares[t].diff;
            const auto at = [](const std::vector<TaggedMove>& v, std::uint32_t x) {
                return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x, ByOther{}) -
                                                v.begin());
            };
            sameAt[t] = at(same, x0);
            sameEnd[t] = at(same, x1);
            diffAt[t] = at(diff, x0);
            diffEnd[t] = at(diff, x1);
            nextSame += sameAt[t];
            nextDiff += diffAt[t];
        }
        std::size_t nextMatch = nMatchesBefore + matchesBefore[s];
        std::vector<std::shared_ptr<const void>>& owners = rangeOwners[s];
        // The groups lie far apart in the other set's order, and the records their chains begin
        // with farther still: fetched ahead, as in the walk.
        constexpr std::size_t kAhead = 16;
        for (std::size_t x = range.begin; x < range.end; ++x) {
            if ((x - range.begin) % kStopEvery == 0) CheckStop(token);
            if (x + kAhead < range.end)
                if (const std::uint32_t id = idOf(x + kAhead); id != kNone)
                    __builtin_prefetch(&groups[id]);
            if (bEvidence && x + kAhead / 2 < range.end)
                if (const std::uint32_t id = idOf(x + kAhead / 2); id != kNone)
                    if (const std::uint32_t k = groups[id].allLast; k != kNone) {
                        if (k >= nSame && k < nSame + nNew) {
                            __builtin_prefetch(&newEntries[k - nSame]);
                            __builtin_prefetch(&newRecs[k - nSame]);
                        } else {
                            __builtin_prefetch(&restPrev[k < nSame ? k : k - nNew]);
                        }
                    }
            const std::uint32_t id = idOf(x);
            if (id == kNone) continue;
            const unsigned t = part.of(id);
            const auto& same = shares[t].same;
            const auto& diff = shares[t].diff;
            for (; sameAt[t] < sameEnd[t] && same[sameAt[t]].x == x; ++sameAt[t])
                m.sameFrom[nextSame++] = same[sameAt[t]].what;
            for (; diffAt[t] < diffEnd[t] && diff[diffAt[t]].x == x; ++diffAt[t])
                m.diffAdded[nextDiff++] = diff[diffAt[t]].what;
            if (!bEvidence) continue;
            const Group& g = groups[id];
            if (g.allLast == kNone) continue;
            const clsFile* X = otherRecs[x];
            for (std::uint32_t k = g.allLast; k != kNone; k = allPrevOf(k))
                (*pMatches)[nextMatch++] = {originalAt(k), X};
            const std::shared_ptr<const void>& oOwner = oOther.ownerOf(x + 1);
            if (owners.empty() || !SameOwner(owners.back(), oOwner)) owners.emplace_back(oOwner);
        }
    });
    for (auto& owners : rangeOwners)
        for (auto& owner : owners)
            if (m.owners.empty() || !SameOwner(m.owners.back(), owner))
                m.owners.push_back(std::move(owner));
    CheckStop(stop);
    return m;
}

}  // namespace

bool Classify(FileSet& oNew, FileSet& oSame, FileSet& oDiff, const FileSet& oOther,
              Evidence* oEvidence, std::stop_token stop, ClassifyMoves* pMoves) {
    if (stop.stop_requested()) return false;
    const std::size_t nSame = oSame.count();
    const std::size_t nDiffBefore = oDiff.count();
    if (oOther.empty()) {
        if (pMoves) {
            // Nothing moved: every record is where it was.
            ClassifyMoves none;
            none.bApplied_ = true;
            none.nDiff_ = nDiffBefore;
            none.newLeft_.assign(oNew.count(), kStaysNew);
            none.sameLeft_.assign(nSame, 0);
            *pMoves = std::move(none);
        }
        return true;
    }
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
        if (pMoves) {
            // Kept after the comparison: no more room than the moves take.
            m.sameFrom.shrink_to_fit();
            m.diffAdded.shrink_to_fit();
        }
        // A moved record takes its fold along from the set it leaves (appendAllFrom), so that
        // neither the next comparison nor the lists fold its name again. The picks number the
        // records as the moves do: a Same record below nSame, then nSame + a New record.
        // Whether a New record that came to Same is still there at the end.
        const auto staysSame = [&](std::uint32_t i) { return m.newRemoved[i] != kLeftNewAndSame; };
        const unsigned nShares =
            SharesFor(oNew.count() + nSame + nDiffBefore, kClassifyRecordsPerThread);

        // Same and Different as they will be, built beside the caller's.
        const bool bSameChanges =
            !m.sameFrom.empty() ||
            std::find(m.sameRemoved.begin(), m.sameRemoved.end(), 1) != m.sameRemoved.end();
        FileSet nextSame;
        if (bSameChanges && !oSame.anyRecordKeyed()) {
            // Same as this builds it, without keys: made from what stays, one copy and not two.
            std::vector<std::uint32_t> picks;
            picks.reserve(static_cast<std::size_t>(
                std::count(m.sameRemoved.begin(), m.sameRemoved.end(), 0) +
                std::count_if(m.sameFrom.begin(), m.sameFrom.end(), staysSame)));
            for (std::uint32_t j = 0; j < nSame; ++j)
                if (!m.sameRemoved[j]) picks.push_back(j);
            for (const std::uint32_t i : m.sameFrom)
                if (staysSame(i)) picks.push_back(static_cast<std::uint32_t>(nSame + i));
            nextSame.appendAllFrom(oSame, oNew, picks, nShares);
        } else if (bSameChanges) {
            // A keyed Same keeps its keys: the newcomers are appended, then what left is removed.
            nextSame = oSame;
            std::vector<std::uint32_t> picks(m.sameFrom.size());
            std::transform(
                m.sameFrom.begin(), m.sameFrom.end(), picks.begin(),
                [nSame](std::uint32_t i) { return static_cast<std::uint32_t>(nSame + i); });
            m.sameRemoved.reserve(nSame + m.sameFrom.size());
            nextSame.appendAllFrom(oSame, oNew, picks, nShares);
            for (const std::uint32_t i : m.sameFrom) m.sameRemoved.push_back(staysSame(i) ? 0 : 1);
            nextSame.removeMarked(m.sameRemoved);
        }
        FileSet nextDiff;
        if (!m.diffAdded.empty()) {
            nextDiff = oDiff;
            nextDiff.appendAllFrom(oSame, oNew, m.diffAdded, nShares);
        }
        // Room for the owners: reserve leaves what is there as it was when it fails.
        if (oEvidence) oEvidence->owners_.reserve(oEvidence->owners_.size() + m.owners.size());
        CheckStop(stop);
        // The last step that can fail: it removes every record that left New, or none.
        if (std::find_if(m.newRemoved.begin(), m.newRemoved.end(),
                         [](char c) { return c != kStaysNew; }) != m.newRemoved.end())
            oNew.removeMarked(m.newRemoved);

        // Commit: nothing from here on allocates or throws.
        [&]() noexcept {
            if (oEvidence)
                for (auto& owner : m.owners) oEvidence->owners_.push_back(std::move(owner));
            if (bSameChanges) oSame = std::move(nextSame);
            if (!m.diffAdded.empty()) oDiff = std::move(nextDiff);
            if (pMoves) {
                m.sameRemoved.resize(nSame);  // only shrinks: the marks of Same as it was
                pMoves->bApplied_ = true;
                pMoves->nDiff_ = nDiffBefore;
                pMoves->newLeft_ = std::move(m.newRemoved);
                pMoves->sameLeft_ = std::move(m.sameRemoved);
                pMoves->toSame_ = std::move(m.sameFrom);
                pMoves->toDiff_ = std::move(m.diffAdded);
            }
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

ClassesBefore RecordsBefore(const FileSet& oNew, const FileSet& oSame, const FileSet& oDiff,
                            const ClassifyMoves& oMoves) {
    if (!oMoves.bApplied_) throw std::logic_error("no comparison to go back before");
    const std::vector<char>& newLeft = oMoves.newLeft_;
    const std::vector<char>& sameLeft = oMoves.sameLeft_;
    const std::size_t nNew = newLeft.size();
    const std::size_t nSame = sameLeft.size();
    const std::size_t nDiff = oMoves.nDiff_;
    const auto nStays = [](const std::vector<char>& v) {
        return static_cast<std::size_t>(std::count(v.begin(), v.end(), 0));
    };
    const auto staysSame = [&](std::uint32_t i) { return newLeft[i] != kLeftNewAndSame; };
    const std::size_t nSameStays = nStays(sameLeft);
    const auto nCameToSame = static_cast<std::size_t>(
        std::count_if(oMoves.toSame_.begin(), oMoves.toSame_.end(), staysSame));
    if (oNew.count() != nStays(newLeft) || oSame.count() != nSameStays + nCameToSame ||
        oDiff.count() != nDiff + oMoves.toDiff_.size())
        throw std::logic_error("the sets changed since the comparison");

    ClassesBefore out;
    out.news.resize(nNew);
    out.sames.resize(nSame);
    out.diffs.reserve(nDiff);
    // Positions are 1-based: each record comes with its owner.
    for (std::size_t d = 1; d <= nDiff; ++d) out.diffs.push_back(oDiff.item(d));
    // What stayed is where it was, in its order; what came is at the end, in the order it came.
    for (std::size_t i = 0, at = 0; i < nNew; ++i)
        if (!newLeft[i]) out.news[i] = oNew.item(++at);
    for (std::size_t j = 0, at = 0; j < nSame; ++j)
        if (!sameLeft[j]) out.sames[j] = oSame.item(++at);
    std::size_t at = nSameStays;
    for (const std::uint32_t i : oMoves.toSame_)
        if (staysSame(i)) out.news[i] = oSame.item(++at);
    at = nDiff;
    for (const std::uint32_t d : oMoves.toDiff_)
        (d < nSame ? out.sames[d] : out.news[d - nSame]) = oDiff.item(++at);
    return out;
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
