// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file_set.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/case_fold.h"
#include "core/parallel.h"

namespace pairsift {

namespace {

constexpr std::uint64_t kFree = 0;

std::uint64_t PackSlot(std::size_t index, std::uint32_t hash) {
    return (static_cast<std::uint64_t>(index + 1) << 32) | hash;
}
std::size_t SlotIndex(std::uint64_t slot) {
    return static_cast<std::size_t>(slot >> 32) - 1;
}
std::uint32_t SlotHash(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot);
}

// Room for one more element, growing geometrically, so that the push_back after it cannot throw.
template <typename T>
void RoomForOne(std::vector<T>& v) {
    if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(16, v.capacity() * 2));
}

// How many records are matched between two looks at the stop token.
constexpr std::size_t kStopEvery = 16384;

// The fewest look-ups worth a thread of their own.
constexpr std::size_t kLookUpsPerShare = 16384;

}  // namespace

std::uint64_t FileSet::hashOf(std::string_view sFolded) const {
    return std::hash<std::string_view>{}(sFolded);
}

FoldedView FileSet::foldAt(std::size_t index) const {
    if (foldEnds_.empty() || !(foldEnds_[index] & kStored)) return {items_[index]->FileName, true};
    const std::uint32_t begin = index == 0 ? 0 : foldEnds_[index - 1] & ~kStored;
    const std::uint32_t end = foldEnds_[index] & ~kStored;
    return {std::string_view(folds_).substr(begin, end - begin), false};
}

FoldedView FileSet::FoldedKey(std::size_t nPosition) const {
    item(nPosition);  // range check
    return foldAt(nPosition - 1);
}

std::size_t FileSet::findSlot(FoldedView folded, std::uint32_t nHash) const {
    if (slots_.empty()) return std::string::npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = nHash & mask;; s = (s + 1) & mask) {
        const std::uint64_t slot = slots_[s];
        if (slot == kFree) return std::string::npos;
        if (SlotHash(slot) == nHash && FoldsEqual(foldAt(SlotIndex(slot)), folded)) return s;
    }
}

void FileSet::insertSlot(std::uint64_t nSlot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = SlotHash(nSlot) & mask;
    while (slots_[s] != kFree) s = (s + 1) & mask;
    slots_[s] = nSlot;
}

void FileSet::reserve(std::size_t n, bool bKeyed) {
    items_.reserve(n);
    if (!bKeyed) return;
    std::size_t size = slots_.empty() ? 16 : slots_.size();
    while (n * 2 > size) size *= 2;
    if (size == slots_.size()) return;
    std::vector<std::uint64_t> bigger(size, kFree);
    std::vector<std::uint64_t> old = std::exchange(slots_, std::move(bigger));
    for (std::uint64_t slot : old)
        if (slot != kFree) insertSlot(slot);
}

void FileSet::grow() {
    std::vector<std::uint64_t> bigger(slots_.empty() ? 16 : slots_.size() * 2, kFree);
    std::vector<std::uint64_t> old = std::exchange(slots_, std::move(bigger));
    for (std::uint64_t slot : old)
        if (slot != kFree) insertSlot(slot);
}

void FileSet::pushFoldEnd(bool bStored) {
    const std::uint32_t end = foldEnds_.empty() ? 0 : foldEnds_.back() & ~kStored;
    foldEnds_.push_back(bStored ? (static_cast<std::uint32_t>(folds_.size()) | kStored) : end);
}

void FileSet::appendFrom(const FileSet& oFrom, std::size_t nPosition) {
    if (&oFrom == this) throw std::invalid_argument("a file set appends from another set");
    const Record& oFile = oFrom.item(nPosition);
    if (!oFrom.everyRecordFolded()) {
        (void)append(oFile);  // without a key an append always succeeds
        return;
    }
    // A fold oFrom does not store is its ASCII name, raised as it is read: nothing to store here
    // either, and the record itself is not read.
    const std::size_t index = nPosition - 1;
    const bool bStored = !oFrom.foldEnds_.empty() && (oFrom.foldEnds_[index] & kStored);
    const std::string_view fold = bStored ? oFrom.foldAt(index).text : std::string_view();
    if (bStored && folds_.size() + fold.size() >= kStored)
        throw std::length_error("too many folds in one file set");
    // Everything that may run out of memory happens before the set changes.
    const bool bEnds = bStored || !foldEnds_.empty();
    if (bEnds && foldEnds_.size() < items_.size()) foldEnds_.resize(items_.size(), 0);  // first
    RoomForOne(items_);
    if (bEnds) RoomForOne(foldEnds_);
    if (bStored) folds_.reserve(folds_.size() + fold.size());
    items_.push_back(oFile);
    if (bStored) folds_ += fold;
    if (bEnds) pushFoldEnd(bStored);
}

bool FileSet::append(Record oFile, std::optional<std::string_view> sKey) {
    if (!sKey) {
        if (!foldEnds_.empty()) RoomForOne(foldEnds_);
        items_.push_back(std::move(oFile));
        if (!foldEnds_.empty()) pushFoldEnd(false);
        bUnfolded_ = true;
        return true;
    }
    std::string sFolded = FoldName(*sKey);
    const auto nHash = static_cast<std::uint32_t>(hashOf(sFolded));
    if (findSlot({sFolded, false}, nHash) != std::string::npos) return false;
    // The fold of an ASCII name that is its own key is the name, raised: nothing to store.
    const bool bStored = !(oFile && *sKey == oFile->FileName && IsAscii(*sKey));
    if (bStored && folds_.size() + sFolded.size() >= kStored)
        throw std::length_error("too many keys in one file set");

    // Everything that may run out of memory happens before the set changes.
    const bool bEnds = bStored || !foldEnds_.empty();
    if (bEnds && foldEnds_.size() < items_.size()) foldEnds_.resize(items_.size(), 0);  // first
    RoomForOne(items_);
    if (bEnds) RoomForOne(foldEnds_);
    if (bStored) folds_.reserve(folds_.size() + sFolded.size());
    if ((keyed_ + 1) * 2 > slots_.size()) grow();
    items_.push_back(std::move(oFile));
    if (bStored) folds_ += sFolded;
    if (bEnds) pushFoldEnd(bStored);
    insertSlot(PackSlot(items_.size() - 1, nHash));
    ++keyed_;
    return true;
}

bool FileSet::containsKey(std::string_view sKey) const {
    return keyPosition(sKey) != 0;
}

std::size_t FileSet::keyPosition(std::string_view sKey) const {
    const std::string sFolded = FoldName(sKey);
    const std::size_t s = findSlot({sFolded, false}, static_cast<std::uint32_t>(hashOf(sFolded)));
    return s == std::string::npos ? 0 : SlotIndex(slots_[s]) + 1;
}

bool FileSet::KeyIndicesIn(const FileSet& oKeys, std::vector<std::uint32_t>& out,
                           std::stop_token stop) const {
    if (!oKeys.everyRecordKeyed()) throw std::invalid_argument("the key set has unkeyed records");
    out.assign(items_.size(), kNoKey);
    const auto indexIn = [&oKeys](FoldedView folded, std::uint32_t nHash) {
        const std::size_t s = oKeys.findSlot(folded, nHash);
        return s == std::string::npos ? kNoKey
                                      : static_cast<std::uint32_t>(SlotIndex(oKeys.slots_[s]));
    };
    if (items_.empty() || oKeys.empty()) return !stop.stop_requested();
    // oKeys and this set are only read: each share looks up its own range of this set's records.
    const std::size_t n = items_.size();
    const unsigned nShares = SharesFor(n, kLookUpsPerShare);

    if (!everyRecordKeyed()) {
        // Without hashes: a kept fold is only hashed (an ASCII one raised first), and only a name
        // without one is folded.
        const bool bFolded = everyRecordFolded();
        RunShares(nShares, stop, [&](unsigned share, const std::stop_token& token) {
            const ShareRange range = RangeOf(n, share, nShares);
            std::string sFolded;  // reused: no allocation per name
            for (std::size_t i = range.begin; i < range.end; ++i) {
                if ((i - range.begin) % kStopEvery == 0 && token.stop_requested()) return;
                const FoldedView kept = bFolded ? foldAt(i) : FoldedView{};
                if (bFolded && !kept.bRaise) {
                    out[i] = indexIn(kept, static_cast<std::uint32_t>(hashOf(kept.text)));
                    continue;
                }
                if (bFolded) {
                    sFolded.resize(kept.size());
                    for (std::size_t c = 0; c < kept.size(); ++c) sFolded[c] = kept[c];
                } else {
                    FoldNameInto(items_[i]->FileName, sFolded);
                }
                out[i] = indexIn({sFolded, false}, static_cast<std::uint32_t>(hashOf(sFolded)));
            }
        });
        return !stop.stop_requested();
    }

    // Each record's hash, from the slots that keep it, so that the records are then read in
    // their own order, side by side as a scan made them. Each share takes a range of slots; each
    // record has one slot, so no two shares write one hash.
    std::vector<std::uint32_t> hashes(n);
    RunShares(nShares, stop, [&](unsigned share, const std::stop_token&) {
        const ShareRange range = RangeOf(slots_.size(), share, nShares);
        for (std::size_t s = range.begin; s < range.end; ++s)
            if (const std::uint64_t slot = slots_[s]; slot != kFree)
                hashes[SlotIndex(slot)] = SlotHash(slot);
    });
    if (stop.stop_requested()) return false;

    // A look-up in oKeys reads four places far apart: the home slot, the place of the record it
    // leads to, that record, and its name. Each is fetched a few records before it is needed,
    // once the one before it has come.
    constexpr std::size_t kAhead = 16;
    const std::size_t keysMask = oKeys.slots_.size() - 1;
    const auto homeOf = [&](std::size_t i) { return oKeys.slots_[hashes[i] & keysMask]; };
    RunShares(nShares, stop, [&](unsigned share, const std::stop_token& token) {
        const ShareRange range = RangeOf(n, share, nShares);
        const std::size_t end = range.end;
        for (std::size_t i = range.begin; i < end; ++i) {
            if ((i - range.begin) % kStopEvery == 0 && token.stop_requested()) return;
            if (i + 2 * kAhead < end)
                __builtin_prefetch(&oKeys.slots_[hashes[i + 2 * kAhead] & keysMask]);
            if (i + 3 * kAhead / 2 < end)
                if (const std::uint64_t home = homeOf(i + 3 * kAhead / 2); home != kFree)
                    __builtin_prefetch(&oKeys.items_[SlotIndex(home)]);
            if (i + kAhead < end)
                if (const std::uint64_t home = homeOf(i + kAhead); home != kFree)
                    __builtin_prefetch(oKeys.items_[SlotIndex(home)].get());
            if (i + kAhead / 2 < end)
                if (const std::uint64_t home = homeOf(i + kAhead / 2); home != kFree)
                    __builtin_prefetch(oKeys.items_[SlotIndex(home)]->FileName.data());
            out[i] = indexIn(foldAt(i), hashes[i]);
        }
    });
    return !stop.stop_requested();
}

const FileSet::Record& FileSet::item(std::size_t nPosition) const {
    if (nPosition < 1 || nPosition > items_.size())
        throw std::out_of_range("file set position " + std::to_string(nPosition) + " outside 1.." +
                                std::to_string(items_.size()));
    return items_[nPosition - 1];
}

void FileSet::remove(std::size_t nPosition) {
    item(nPosition);  // range check
    std::vector<char> bRemoved(items_.size(), 0);
    bRemoved[nPosition - 1] = 1;
    removeMarked(bRemoved);
}

void FileSet::removeMarked(const std::vector<char>& bRemoved) {
    if (bRemoved.size() != items_.size())
        throw std::invalid_argument("removal marks do not match the file set's count");
    std::size_t nKept = 0;
    for (const char b : bRemoved) nKept += b ? 0 : 1;
    if (nKept == items_.size()) return;

    // Everything that allocates comes first, so that a failure leaves the set as it was; the new
    // buffers are sized for what is kept, so removed records give their room back.
    std::vector<Record> items;
    items.reserve(nKept);
    std::vector<std::uint32_t> foldEnds;
    std::string folds;
    if (!foldEnds_.empty()) {
        foldEnds.reserve(nKept);
        std::size_t nBytes = 0;
        for (std::size_t i = 0, begin = 0; i < items_.size(); ++i) {
            const std::size_t end = foldEnds_[i] & ~kStored;
            if (!bRemoved[i]) nBytes += end - begin;
            begin = end;
        }
        folds.reserve(nBytes);
    }
    // The new index of each kept record; kNoKey for removed ones. Positions fit in 32 bits (the
    // slots hold them so), and at a million records the half saved counts.
    std::vector<std::uint32_t> newIndex;
    std::vector<std::uint64_t> slots;
    if (keyed_ != 0) {
        newIndex.assign(items_.size(), kNoKey);
        std::size_t size = 16;
        while (nKept * 2 > size) size *= 2;
        slots.assign(size, kFree);
    }

    // From here on nothing allocates.
    std::uint32_t foldBegin = 0;  // where item i's stored fold begins
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const std::uint32_t foldEnd = foldEnds_.empty() ? 0 : foldEnds_[i] & ~kStored;
        if (!bRemoved[i]) {
            if (keyed_ != 0) newIndex[i] = static_cast<std::uint32_t>(items.size());
            items.push_back(std::move(items_[i]));
            if (!foldEnds_.empty()) {
                folds.append(folds_, foldBegin, foldEnd - foldBegin);
                foldEnds.push_back(static_cast<std::uint32_t>(folds.size()) |
                                   (foldEnds_[i] & kStored));
            }
        }
        foldBegin = foldEnd;
    }
    items_.swap(items);
    foldEnds_.swap(foldEnds);
    folds_.swap(folds);
    if (keyed_ == 0) return;

    // Rebuild the key table from the stored hashes: no key is folded again.
    slots_.swap(slots);
    keyed_ = 0;
    for (const std::uint64_t slot : slots) {
        if (slot == kFree) continue;
        const std::uint32_t index = newIndex[SlotIndex(slot)];
        if (index == kNoKey) continue;
        insertSlot(PackSlot(index, SlotHash(slot)));
        ++keyed_;
    }
}

}  // namespace pairsift
