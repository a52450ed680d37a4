// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/class_rows.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/parallel.h"

namespace pairsift {

namespace {

enum Class : std::uint8_t { kNew, kSame, kDiff };

// Where each record of a class before went: its class after, and its 0-based position there.
struct Places {
    explicit Places(std::size_t n)
        : size(n),
          to(std::make_unique_for_overwrite<std::uint8_t[]>(n)),
          at(std::make_unique_for_overwrite<std::uint32_t[]>(n)) {}
    std::size_t size;
    // Every record's, written by RanksOfKept and then for each that moved; not cleared before,
    // so that each share first touches its own range.
    std::unique_ptr<std::uint8_t[]> to;
    std::unique_ptr<std::uint32_t[]> at;
};

constexpr std::size_t kPerShare = 1 << 14;

// The rows of the classes after whose records all come from one list before (bTarget tells
// which), from that list: its rows of each class's records, in their order, in one pass over it.
// placeOf(position before) gives where a row's record went. False when a row does not fit (a
// position outside its class before, a record that is not the one the set holds where it went,
// or one that goes to a class with records from another list too), or on a stop.
template <typename PlaceOf>
bool RowsFrom(const FileListModel::Rows& from, std::size_t nBefore, const PlaceOf& placeOf,
              const bool (&bTarget)[3], const FileSet* const (&sets)[3],
              FileListModel::Rows* const (&outs)[3], const std::stop_token& stop) {
    const std::size_t n = from.records.size();
    const unsigned nShares = SharesFor(n, kPerShare);
    // [share * 3 + class]: first how many, then where the next one goes.
    std::vector<std::size_t> at(std::size_t{nShares} * 3, 0);
    std::atomic<bool> bFits = true;
    const auto placed = [&](std::size_t r, Class& to, std::uint32_t& pos) {
        const std::uint32_t was = from.positions[r];
        if (was >= nBefore) return false;
        placeOf(was, to, pos);
        return bTarget[to];
    };
    RunShares(nShares, stop, [&](unsigned s, const std::stop_token&) {
        const ShareRange range = RangeOf(n, s, nShares);
        std::size_t* count = &at[std::size_t{s} * 3];
        Class to;
        std::uint32_t pos;
        for (std::size_t r = range.begin; r < range.end; ++r) {
            if (placed(r, to, pos))
                ++count[to];
            else
                bFits = false;
        }
    });
    if (!bFits || stop.stop_requested()) return false;
    for (int c = 0; c < 3; ++c) {
        if (!bTarget[c]) continue;
        std::size_t total = 0;
        for (unsigned s = 0; s < nShares; ++s) total += std::exchange(at[s * 3 + c], total);
        if (total != sets[c]->count()) return false;
        outs[c]->records.resize(total);
        outs[c]->positions.resize(total);
    }
    RunShares(nShares, stop, [&](unsigned s, const std::stop_token&) {
        const ShareRange range = RangeOf(n, s, nShares);
        std::size_t* next = &at[std::size_t{s} * 3];
        Class to;
        std::uint32_t pos;
        for (std::size_t r = range.begin; r < range.end; ++r) {
            if (!placed(r, to, pos)) continue;
            const FileSet::Records& held = sets[to]->records();
            if (pos >= held.size() || held[pos] != from.records[r]) bFits = false;
            FileListModel::Rows& out = *outs[to];
            out.records[next[to]] = from.records[r];
            out.positions[next[to]] = pos;
            ++next[to];
        }
    });
    if (!bFits || stop.stop_requested()) return false;
    for (int c = 0; c < 3; ++c)
        if (bTarget[c]) outs[c]->owners = sets[c]->owners();
    return true;
}

// visit(i, rank) for every i of 0..n-1, on every core, where rank counts the earlier i for which
// kept(i) holds: i's rank among those kept, when it is one. Returns how many are kept.
template <typename Kept, typename Visit>
std::size_t ForEachRanked(std::size_t n, const Kept& kept, const Visit& visit) {
    const unsigned nShares = SharesFor(n, kPerShare);
    std::vector<std::size_t> before(nShares + 1, 0);
    RunShares(nShares, {}, [&](unsigned s, const std::stop_token&) {
        const ShareRange range = RangeOf(n, s, nShares);
        std::size_t c = 0;
        for (std::size_t i = range.begin; i < range.end; ++i) c += kept(i) ? 1 : 0;
        before[s + 1] = c;
    });
    for (unsigned s = 0; s < nShares; ++s) before[s + 1] += before[s];
    RunShares(nShares, {}, [&](unsigned s, const std::stop_token&) {
        const ShareRange range = RangeOf(n, s, nShares);
        std::size_t rank = before[s];
        for (std::size_t i = range.begin; i < range.end; ++i) {
            const bool bKept = kept(i);
            visit(i, rank);
            rank += bKept ? 1 : 0;
        }
    });
    return before[nShares];
}

// Places the records that stayed (left[i] == ClassifyMoves::kStayed) in cls, in their order; the
// others in Different until their moves place them. Returns how many stayed.
std::size_t RanksOfKept(const std::vector<char>& left, Class cls, Places& places) {
    const auto stayed = [&](std::size_t i) { return left[i] == ClassifyMoves::kStayed; };
    return ForEachRanked(left.size(), stayed, [&](std::size_t i, std::size_t rank) {
        places.to[i] = stayed(i) ? cls : kDiff;
        places.at[i] = stayed(i) ? static_cast<std::uint32_t>(rank) : 0;
    });
}

bool Fits(const FileListModel::Rows& rows, std::size_t n) {
    return rows.records.size() == n && rows.positions.size() == n;
}

}  // namespace

std::optional<ClassRows> RowsAfterComparison(const FileListModel::Rows& newBefore,
                                             const FileListModel::Rows& sameBefore,
                                             const FileListModel::Rows& diffBefore,
                                             const ClassifyMoves& oMoves, const FileSet& oNew,
                                             const FileSet& oSame, const FileSet& oDiff,
                                             std::stop_token stop) {
    if (oMoves.empty()) return std::nullopt;
    const std::vector<char>& newLeft = oMoves.newLeft();
    const std::vector<char>& sameLeft = oMoves.sameLeft();
    const std::size_t nNew = newLeft.size(), nSame = sameLeft.size();
    const std::size_t nDiff = oMoves.diffBefore();
    if (!Fits(newBefore, nNew) || !Fits(sameBefore, nSame) || !Fits(diffBefore, nDiff))
        return std::nullopt;

    // Where each record of New and of Same went. What stayed keeps its order, ahead of what came;
    // what came is in the order it came.
    Places fromNew(nNew), fromSame(nSame);
    if (RanksOfKept(newLeft, kNew, fromNew) != oNew.count()) return std::nullopt;
    const std::size_t nSameKept = RanksOfKept(sameLeft, kSame, fromSame);
    std::atomic<bool> bFits = true;
    // The New records that came to Same and stayed there, after what stayed in Same, in order.
    const std::vector<std::uint32_t>& toSame = oMoves.toSame();
    const auto staysSame = [&](std::uint32_t i) {
        if (i < nNew) return newLeft[i] != ClassifyMoves::kLeftTwice;  // else on to Different
        bFits = false;
        return false;
    };
    const std::size_t nCameToSame =
        ForEachRanked(toSame.size(), [&](std::size_t k) { return staysSame(toSame[k]); },
                      [&](std::size_t k, std::size_t rank) {
                          const std::uint32_t i = toSame[k];
                          if (!staysSame(i)) return;
                          fromNew.to[i] = kSame;
                          fromNew.at[i] = static_cast<std::uint32_t>(nSameKept + rank);
                      });
    if (!bFits) return std::nullopt;
    // What went to Different, after what was there, in order.
    const std::vector<std::uint32_t>& toDiff = oMoves.toDiff();
    const unsigned nDiffShares = SharesFor(toDiff.size(), kPerShare);
    std::vector<std::size_t> sameToDiff(nDiffShares, 0);
    RunShares(nDiffShares, {}, [&](unsigned s, const std::stop_token&) {
        const ShareRange range = RangeOf(toDiff.size(), s, nDiffShares);
        for (std::size_t k = range.begin; k < range.end; ++k) {
            const std::uint32_t d = toDiff[k];
            Places& places = d < nSame ? fromSame : fromNew;
            const std::size_t i = d < nSame ? d : d - nSame;
            if (i >= places.size) {
                bFits = false;
                continue;
            }
            places.to[i] = kDiff;
            places.at[i] = static_cast<std::uint32_t>(nDiff + k);
            sameToDiff[s] += d < nSame ? 1 : 0;
        }
    });
    if (!bFits || stop.stop_requested()) return std::nullopt;
    std::size_t nSameToDiff = 0;
    for (const std::size_t c : sameToDiff) nSameToDiff += c;
    const std::size_t nNewToDiff = toDiff.size() - nSameToDiff;

    // Each class after from one list only; two would have to be merged.
    const int nSameSources = (nSameKept != 0) + (nCameToSame != 0);
    const int nDiffSources = (nDiff != 0) + (nSameToDiff != 0) + (nNewToDiff != 0);
    if (nSameSources > 1 || nDiffSources > 1) return std::nullopt;

    const auto placeInNew = [&](std::uint32_t i, Class& to, std::uint32_t& at) {
        to = static_cast<Class>(fromNew.to[i]);
        at = fromNew.at[i];
    };
    const auto placeInSame = [&](std::uint32_t j, Class& to, std::uint32_t& at) {
        to = static_cast<Class>(fromSame.to[j]);
        at = fromSame.at[j];
    };
    const auto placeInDiff = [](std::uint32_t d, Class& to, std::uint32_t& at) {
        to = kDiff;
        at = d;
    };
    // Which list each class after comes from; a class without one is empty, as its set must be.
    const bool bFromNew[3] = {!oNew.empty(), nCameToSame != 0, nNewToDiff != 0};
    const bool bFromSame[3] = {false, nSameKept != 0, nSameToDiff != 0};
    const bool bFromDiff[3] = {false, false, nDiff != 0};
    const FileSet* const sets[3] = {&oNew, &oSame, &oDiff};
    for (int c = 0; c < 3; ++c)
        if (!bFromNew[c] && !bFromSame[c] && !bFromDiff[c] && !sets[c]->empty())
            return std::nullopt;
    ClassRows after;
    FileListModel::Rows* const outs[3] = {&after.rowsNew, &after.rowsSame, &after.rowsDiff};
    const auto any = [](const bool (&b)[3]) { return b[0] || b[1] || b[2]; };
    if (any(bFromNew) && !RowsFrom(newBefore, nNew, placeInNew, bFromNew, sets, outs, stop))
        return std::nullopt;
    if (any(bFromSame) && !RowsFrom(sameBefore, nSame, placeInSame, bFromSame, sets, outs, stop))
        return std::nullopt;
    if (any(bFromDiff) && !RowsFrom(diffBefore, nDiff, placeInDiff, bFromDiff, sets, outs, stop))
        return std::nullopt;
    return after;
}

}  // namespace pairsift
