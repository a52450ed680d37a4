// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file_set.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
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

// The key table's size for n keys: at most three quarters full, so a probe that misses reads a few
// neighbouring slots, not a long run. Its homes are spread over any size (see homeOf), so it need
// not be a power of two.
std::size_t SlotsFor(std::size_t n) {
    const std::size_t size = std::max<std::size_t>(16, n + n / 3 + 1);
    if (size > (std::size_t{1} << 32)) throw std::length_error("too many keys in one file set");
    return size;
}

// Room for one more element, growing geometrically, so that the push_back after it cannot throw.
template <typename T, typename A>
void RoomForOne(std::vector<T, A>& v) {
    if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(16, v.capacity() * 2));
}

// How many records are matched between two looks at the stop token.
constexpr std::size_t kStopEvery = 16384;

// The fewest look-ups worth a thread of their own.
constexpr std::size_t kLookUpsPerShare = 16384;

// The fewest records gathered, or kept through a removal, worth a thread of their own.
constexpr std::size_t kGathersPerShare = 32768;

// A record's key as the set keeps it for an ASCII one: its relative path, raised as it is read.
FoldedView OwnKeyOf(const clsFile& oFile) {
    return {oFile.FileName.view(), true, SubfolderOf(oFile)};
}

}  // namespace

namespace {

// The keys' hash reads eight bytes at a time. An ASCII name's fold is the name with its letters
// raised, so the letters can be raised as the words are read: a scan hashes a name as its fold
// without making the fold.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;  // every byte's high bit

std::uint64_t MixWord(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);  // the high bits into the low ones, which pick a slot
}

// The hash of text's bytes, or with bRaise of their fold, for ASCII text only: false, and no
// hash, when a byte is beyond ASCII.
template <bool bRaise>
bool HashWords(std::string_view text, std::uint64_t& hash) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t h = n * 0xC2B2AE3D27D4EB4Full;
    std::uint64_t seen = 0;  // every byte's high bit
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        seen |= w;
        h = MixWord(h, bRaise ? FoldAsciiWord(w) : w);
    }
    if (n != 0) {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < n; ++k)
            w |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
        seen |= w;
        h = MixWord(h, bRaise ? FoldAsciiWord(w) : w);
    }
    if (bRaise && (seen & kHighBits) != 0) return false;
    // The last mix of MurmurHash3, so that every bit of the text moves the low ones.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    hash = h ^ (h >> 33);
    return true;
}

}  // namespace

std::uint64_t FileSet::hashOf(std::string_view sFolded) {
    std::uint64_t hash = 0;
    (void)HashWords<false>(sFolded, hash);
    return hash;
}

FoldedView FileSet::foldAt(std::size_t index) const {
    if (foldEnds_.empty() || !(foldEnds_[index] & kStored)) return OwnKeyOf(*items_[index]);
    const std::uint32_t begin = index == 0 ? 0 : foldEnds_[index - 1] & ~kStored;
    const std::uint32_t end = foldEnds_[index] & ~kStored;
    return {std::string_view(folds_).substr(begin, end - begin), false};
}

FoldedView FileSet::FoldedKey(std::size_t nPosition) const {
    checkPosition(nPosition);
    return foldAt(nPosition - 1);
}

std::size_t FileSet::homeOf(std::uint32_t nHash) const {
    return static_cast<std::size_t>((std::uint64_t{nHash} * slots_.size()) >> 32);
}

std::size_t FileSet::findSlot(FoldedView folded, std::uint32_t nHash) const {
    if (slots_.empty()) return std::string::npos;
    const std::size_t size = slots_.size();
    for (std::size_t s = homeOf(nHash);; s = s + 1 == size ? 0 : s + 1) {
        const std::uint64_t slot = slots_[s];
        if (slot == kFree) return std::string::npos;
        if (SlotHash(slot) == nHash && FoldsEqual(foldAt(SlotIndex(slot)), folded)) return s;
    }
}

void FileSet::insertSlot(std::uint64_t nSlot) {
    const std::size_t size = slots_.size();
    std::size_t s = homeOf(SlotHash(nSlot));
    while (slots_[s] != kFree) s = s + 1 == size ? 0 : s + 1;
    slots_[s] = nSlot;
}

void FileSet::reserve(std::size_t n, bool bKeyed) {
    items_.reserve(n);
    if (!bKeyed) return;
    const std::size_t size = std::max(slots_.size(), SlotsFor(n));
    if (size == slots_.size()) return;
    BulkVector<std::uint64_t> bigger(size, kFree);
    BulkVector<std::uint64_t> old = std::exchange(slots_, std::move(bigger));
    for (std::uint64_t slot : old)
        if (slot != kFree) insertSlot(slot);
}

void FileSet::grow() {
    BulkVector<std::uint64_t> bigger(slots_.empty() ? SlotsFor(0) : SlotsFor(2 * keyed_ + 2),
                                     kFree);
    BulkVector<std::uint64_t> old = std::exchange(slots_, std::move(bigger));
    for (std::uint64_t slot : old)
        if (slot != kFree) insertSlot(slot);
}

void FileSet::pushFoldEnd(bool bStored) {
    const std::uint32_t end = foldEnds_.empty() ? 0 : foldEnds_.back() & ~kStored;
    foldEnds_.push_back(bStored ? (static_cast<std::uint32_t>(folds_.size()) | kStored) : end);
}

bool FileSet::startsRun(const std::shared_ptr<const void>& oOwner) const {
    if (owners_.empty()) return true;
    const std::shared_ptr<const void>& last = owners_.back().owner;
    return oOwner.owner_before(last) || last.owner_before(oOwner);
}

void FileSet::addOwner(std::shared_ptr<const void> oOwner, bool bNewRun) {
    if (bNewRun) owners_.push_back({items_.size() - 1, std::move(oOwner)});
}

std::size_t FileSet::ownerIndex(std::size_t index) const {
    if (owners_.size() == 1) return 0;
    const auto after =
        std::upper_bound(owners_.begin(), owners_.end(), index,
                         [](std::size_t i, const OwnerRun& r) { return i < r.first; });
    return static_cast<std::size_t>(after - owners_.begin()) - 1;
}

void FileSet::checkPosition(std::size_t nPosition) const {
    if (nPosition < 1 || nPosition > items_.size())
        throw std::out_of_range("file set position " + std::to_string(nPosition) + " outside 1.." +
                                std::to_string(items_.size()));
}

std::vector<std::shared_ptr<const void>> FileSet::owners() const {
    // A set of records made one by one has an owner per record: no search through a list.
    std::set<std::shared_ptr<const void>, std::owner_less<>> seen;
    std::vector<std::shared_ptr<const void>> out;
    for (const OwnerRun& run : owners_)
        if (seen.insert(run.owner).second) out.push_back(run.owner);
    return out;
}

const std::shared_ptr<const void>& FileSet::ownerOf(std::size_t nPosition) const {
    checkPosition(nPosition);
    return owners_[ownerIndex(nPosition - 1)].owner;
}

void FileSet::appendFrom(const FileSet& oFrom, std::size_t nPosition) {
    if (&oFrom == this) throw std::invalid_argument("a file set appends from another set");
    const std::shared_ptr<const void>& oOwner = oFrom.ownerOf(nPosition);
    const clsFile* oFile = oFrom.items_[nPosition - 1];
    if (!oFrom.everyRecordFolded()) {
        (void)append(Record(oOwner, oFile));  // without a key an append always succeeds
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
    const bool bNewRun = startsRun(oOwner);
    if (bNewRun) RoomForOne(owners_);
    if (bStored) folds_.reserve(folds_.size() + fold.size());
    items_.push_back(oFile);
    addOwner(oOwner, bNewRun);
    if (bStored) folds_ += fold;
    if (bEnds) pushFoldEnd(bStored);
}

void FileSet::appendAllFrom(const FileSet& first, const FileSet& second,
                            std::span<const std::uint32_t> picks, unsigned nThreads) {
    if (&first == this || &second == this)
        throw std::invalid_argument("a file set appends from other sets");
    const std::size_t n = picks.size();
    if (n == 0) return;
    const std::size_t nFirst = first.count();
    const std::size_t nAll = nFirst + second.count();
    const unsigned nShares = static_cast<unsigned>(
        std::clamp<std::size_t>(n / kGathersPerShare, 1, std::max(1u, nThreads)));

    // Where pick k comes from, and its owner; pick k starts a run of owners when its owner is not
    // the one before it (for the first, the last one already here).
    const auto source = [&](std::uint32_t pick) -> std::pair<const FileSet*, std::size_t> {
        return pick < nFirst ? std::pair{&first, std::size_t{pick}}
                             : std::pair{&second, std::size_t{pick} - nFirst};
    };
    const auto ownerAt = [&](std::size_t k) -> const std::shared_ptr<const void>& {
        const auto [from, index] = source(picks[k]);
        return from->owners_[from->ownerIndex(index)].owner;
    };
    // Most sets have one owner: then only a pick from the other set can start a run.
    const bool bRunsBySet = first.owners_.size() <= 1 && second.owners_.size() <= 1;
    const auto checkPick = [nAll](std::uint32_t pick) {
        if (pick >= nAll)
            throw std::out_of_range("file set pick " + std::to_string(pick) + " outside 0.." +
                                    std::to_string(nAll));
    };
    checkPick(picks[0]);
    const bool bFirstStartsRun = startsRun(ownerAt(0));  // before the set changes
    const auto startsRunAt = [&](std::size_t k) {
        if (k == 0) return bFirstStartsRun;
        if (bRunsBySet && (picks[k] < nFirst) == (picks[k - 1] < nFirst)) return false;
        const std::shared_ptr<const void>& a = ownerAt(k);
        const std::shared_ptr<const void>& b = ownerAt(k - 1);
        return a.owner_before(b) || b.owner_before(a);
    };
    // The fold a record brings: a stored one only from a set that keeps every fold, as appendFrom
    // takes it; empty when its fold is its ASCII name.
    const auto bringsFolds = [](const FileSet& from) {
        return !from.bUnfolded_ && !from.foldEnds_.empty();
    };
    const bool bAnyFolds = bringsFolds(first) || bringsFolds(second);
    const auto storedFold = [&](const FileSet& from, std::size_t index) {
        const bool bStored = bringsFolds(from) && (from.foldEnds_[index] & kStored) != 0;
        return bStored ? std::optional(from.foldAt(index).text) : std::nullopt;
    };

    // First what every share will write, counted: nothing here changes yet.
    struct Share {
        std::size_t nBytes = 0, nRuns = 0;
        bool bStored = false, bUnfolded = false;
    };
    std::vector<Share> shares(nShares);
    RunShares(nShares, {}, [&](unsigned s, const std::stop_token&) {
        const ShareRange range = RangeOf(n, s, nShares);
        Share& share = shares[s];
        for (std::size_t k = range.begin; k < range.end; ++k) {
            checkPick(picks[k]);
            const auto [from, index] = source(picks[k]);
            share.bUnfolded = share.bUnfolded || from->bUnfolded_;
            if (bAnyFolds)
                if (const auto fold = storedFold(*from, index)) {
                    share.nBytes += fold->size();
                    share.bStored = true;
                }
            if (startsRunAt(k)) ++share.nRuns;
        }
    });
    std::size_t nBytes = 0, nRuns = 0;
    bool bStored = false, bUnfolded = false;
    for (const Share& share : shares) {
        nBytes += share.nBytes;
        nRuns += share.nRuns;
        bStored = bStored || share.bStored;
        bUnfolded = bUnfolded || share.bUnfolded;
    }
    if (folds_.size() + nBytes >= kStored)
        throw std::length_error("too many folds in one file set");
    const bool bEnds = bStored || !foldEnds_.empty();

    // Everything that may run out of memory, before the set changes: reserve leaves a vector as
    // it was when it fails.
    const std::size_t nItemsBefore = items_.size();
    const std::size_t nRunsBefore = owners_.size();
    const std::size_t nBytesBefore = folds_.size();
    items_.reserve(nItemsBefore + n);
    if (bEnds) foldEnds_.reserve(nItemsBefore + n);
    folds_.reserve(nBytesBefore + nBytes);
    owners_.reserve(nRunsBefore + nRuns);
    std::vector<std::size_t> bytesAt(nShares), runsAt(nShares);
    for (std::size_t s = 0, bytes = nBytesBefore, runs = nRunsBefore; s < nShares; ++s) {
        bytesAt[s] = bytes;
        runsAt[s] = runs;
        bytes += shares[s].nBytes;
        runs += shares[s].nRuns;
    }

    // Within the room made: nothing below allocates, apart from the shares' threads, which are
    // all started (or all given up) before any share writes.
    const bool bEndsBefore = !foldEnds_.empty();
    items_.resize(nItemsBefore + n);
    // A set that stores its first fold now gives every earlier record an empty one, as append
    // does.
    if (bEnds) foldEnds_.resize(nItemsBefore + n, 0);
    folds_.resize(nBytesBefore + nBytes);
    owners_.resize(nRunsBefore + nRuns);
    try {
        RunShares(nShares, {}, [&](unsigned s, const std::stop_token&) {
            const ShareRange range = RangeOf(n, s, nShares);
            std::size_t bytes = bytesAt[s], run = runsAt[s];
            // The picks jump about their sets: each record's place is fetched a few picks ahead.
            constexpr std::size_t kAhead = 16;
            for (std::size_t k = range.begin; k < range.end; ++k) {
                if (k + kAhead < range.end) {
                    const auto [ahead, at] = source(picks[k + kAhead]);
                    __builtin_prefetch(&ahead->items_[at]);
                    if (bEnds && !ahead->foldEnds_.empty())
                        __builtin_prefetch(&ahead->foldEnds_[at]);
                }
                const auto [from, index] = source(picks[k]);
                const std::size_t at = nItemsBefore + k;
                items_[at] = from->items_[index];
                if (startsRunAt(k)) owners_[run++] = {at, ownerAt(k)};
                if (!bEnds) continue;
                const auto fold = storedFold(*from, index);
                if (fold) {
                    std::memcpy(folds_.data() + bytes, fold->data(), fold->size());
                    bytes += fold->size();
                }
                foldEnds_[at] = static_cast<std::uint32_t>(bytes) | (fold ? kStored : 0);
            }
        });
    } catch (...) {
        items_.resize(nItemsBefore);
        if (bEndsBefore)
            foldEnds_.resize(nItemsBefore);
        else
            foldEnds_.clear();
        folds_.resize(nBytesBefore);
        owners_.resize(nRunsBefore);
        throw;
    }
    bUnfolded_ = bUnfolded_ || bUnfolded;
}

bool FileSet::append(Record oFile, std::optional<std::string_view> sKey) {
    const bool bNewRun = startsRun(oFile);
    if (!sKey) {
        RoomForOne(items_);
        if (!foldEnds_.empty()) RoomForOne(foldEnds_);
        if (bNewRun) RoomForOne(owners_);
        items_.push_back(oFile.get());
        addOwner(std::move(oFile), bNewRun);
        if (!foldEnds_.empty()) pushFoldEnd(false);
        bUnfolded_ = true;
        return true;
    }
    std::string sFolded = FoldName(*sKey);
    const auto nHash = static_cast<std::uint32_t>(hashOf(sFolded));
    if (findSlot({sFolded, false}, nHash) != std::string::npos) return false;
    // The fold of an ASCII name that is its own key is the name, raised: nothing to store.
    const bool bStored = !(oFile && IsRelativePath(*oFile, *sKey) && IsAscii(*sKey));
    if (bStored && folds_.size() + sFolded.size() >= kStored)
        throw std::length_error("too many keys in one file set");

    // Everything that may run out of memory happens before the set changes.
    const bool bEnds = bStored || !foldEnds_.empty();
    if (bEnds && foldEnds_.size() < items_.size()) foldEnds_.resize(items_.size(), 0);  // first
    RoomForOne(items_);
    if (bEnds) RoomForOne(foldEnds_);
    if (bNewRun) RoomForOne(owners_);
    if (bStored) folds_.reserve(folds_.size() + sFolded.size());
    if (4 * (keyed_ + 1) > 3 * slots_.size()) grow();
    items_.push_back(oFile.get());
    addOwner(std::move(oFile), bNewRun);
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
            std::string sFolded, sPath;  // reused: no allocation per name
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
                    FoldNameInto(RelativePathIn(*items_[i], sPath), sFolded);
                }
                out[i] = indexIn({sFolded, false}, static_cast<std::uint32_t>(hashOf(sFolded)));
            }
        });
        return !stop.stop_requested();
    }

    // Each record's hash, from the slots that keep it, so that the records are then read in
    // their own order, side by side as a scan made them. Each share takes a range of slots; each
    // record has one slot, so no two shares write one hash.
    // Not cleared before: every record's is written, by the share of its slot.
    const auto hashes = std::make_unique_for_overwrite<std::uint32_t[]>(n);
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
    const auto homeOf = [&](std::size_t i) { return oKeys.slots_[oKeys.homeOf(hashes[i])]; };
    RunShares(nShares, stop, [&](unsigned share, const std::stop_token& token) {
        const ShareRange range = RangeOf(n, share, nShares);
        const std::size_t end = range.end;
        for (std::size_t i = range.begin; i < end; ++i) {
            if ((i - range.begin) % kStopEvery == 0 && token.stop_requested()) return;
            if (i + 2 * kAhead < end)
                __builtin_prefetch(&oKeys.slots_[oKeys.homeOf(hashes[i + 2 * kAhead])]);
            if (i + 3 * kAhead / 2 < end)
                if (const std::uint64_t home = homeOf(i + 3 * kAhead / 2); home != kFree)
                    __builtin_prefetch(&oKeys.items_[SlotIndex(home)]);
            if (i + kAhead < end)
                if (const std::uint64_t home = homeOf(i + kAhead); home != kFree)
                    __builtin_prefetch(oKeys.items_[SlotIndex(home)]);
            if (i + kAhead / 2 < end)
                if (const std::uint64_t home = homeOf(i + kAhead / 2); home != kFree)
                    __builtin_prefetch(oKeys.items_[SlotIndex(home)]->FileName.address());
            out[i] = indexIn(foldAt(i), hashes[i]);
        }
    });
    return !stop.stop_requested();
}

FileSet::Record FileSet::item(std::size_t nPosition) const {
    const std::shared_ptr<const void>& oOwner = ownerOf(nPosition);  // range check first
    return Record(oOwner, items_[nPosition - 1]);
}

void FileSet::remove(std::size_t nPosition) {
    checkPosition(nPosition);
    std::vector<char> bRemoved(items_.size(), 0);
    bRemoved[nPosition - 1] = 1;
    removeMarked(bRemoved);
}

void FileSet::removeMarked(const std::vector<char>& bRemoved) {
    if (bRemoved.size() != items_.size())
        throw std::invalid_argument("removal marks do not match the file set's count");
    const std::size_t n = items_.size();
    const unsigned nShares = SharesFor(n, kGathersPerShare);
    const bool bFolds = !foldEnds_.empty();
    const auto foldBegin = [&](std::size_t i) -> std::uint32_t {
        return i == 0 ? 0 : foldEnds_[i - 1] & ~kStored;
    };

    // What each share of the records keeps, counted first.
    struct Share {
        std::size_t nKept = 0, nBytes = 0;    // records and stored folds' bytes kept
        std::size_t keptAt = 0, bytesAt = 0;  // where they go
        std::size_t nKeyed = 0;               // keys placed again, of the slots the share takes
    };
    std::vector<Share> shares(nShares);
    RunShares(nShares, {}, [&](unsigned s, const std::stop_token&) {
        const ShareRange range = RangeOf(n, s, nShares);
        Share& share = shares[s];
        for (std::size_t i = range.begin; i < range.end; ++i) {
            if (bRemoved[i]) continue;
            ++share.nKept;
            if (bFolds) share.nBytes += (foldEnds_[i] & ~kStored) - foldBegin(i);
        }
    });
    std::size_t nKept = 0, nBytes = 0;
    for (Share& share : shares) {
        share.keptAt = nKept;
        share.bytesAt = nBytes;
        nKept += share.nKept;
        nBytes += share.nBytes;
    }
    if (nKept == n) return;

    // Everything that allocates comes first, so that a failure leaves the set as it was; the new
    // buffers are sized for what is kept, so removed records give their room back.
    Records items(nKept);  // each kept record written by its share
    std::vector<OwnerRun> owners;
    owners.reserve(owners_.size());
    std::vector<std::uint32_t> foldEnds(bFolds ? nKept : 0);
    std::string folds(nBytes, '\0');
    BulkVector<std::uint64_t> slots;  // cleared by the shares below, each its own range
    if (keyed_ != 0) slots.resize(SlotsFor(nKept));
    // How many records are kept before each record: where a kept one goes, and where a run of
    // owners begins. Each share writes its own range, untouched till then. Positions fit in 32
    // bits (the slots hold them so), and at a million records the half saved counts.
    std::unique_ptr<std::uint32_t[]> keptBefore;
    if (keyed_ != 0 || owners_.size() > 1)
        keptBefore = std::make_unique_for_overwrite<std::uint32_t[]>(n);

    // Only the new buffers are written: if starting the shares fails, the set is as it was.
    RunShares(nShares, {}, [&](unsigned s, const std::stop_token&) {
        const ShareRange slotRange = RangeOf(slots.size(), s, nShares);
        std::fill(slots.begin() + static_cast<std::ptrdiff_t>(slotRange.begin),
                  slots.begin() + static_cast<std::ptrdiff_t>(slotRange.end), kFree);
        const ShareRange range = RangeOf(n, s, nShares);
        std::size_t at = shares[s].keptAt, bytes = shares[s].bytesAt;
        for (std::size_t i = range.begin; i < range.end; ++i) {
            if (keptBefore) keptBefore[i] = static_cast<std::uint32_t>(at);
            if (bRemoved[i]) continue;
            items[at] = items_[i];
            if (bFolds) {
                const std::uint32_t begin = foldBegin(i), end = foldEnds_[i] & ~kStored;
                std::memcpy(folds.data() + bytes, folds_.data() + begin, end - begin);
                bytes += end - begin;
                foldEnds[at] = static_cast<std::uint32_t>(bytes) | (foldEnds_[i] & kStored);
            }
            ++at;
        }
    });

    // The kept keys placed again from their stored hashes: no key is folded again. Each share
    // takes a range of the old table; every key is unique, so a placement only looks for a free
    // slot, and with threads takes it at once, or goes on when another took it first.
    if (keyed_ != 0) {
        const std::size_t size = slots.size();
        const auto homeIn = [size](std::uint32_t nHash) {
            return static_cast<std::size_t>((std::uint64_t{nHash} * size) >> 32);
        };
        RunShares(nShares, {}, [&](unsigned s, const std::stop_token&) {
            const ShareRange range = RangeOf(slots_.size(), s, nShares);
            std::size_t nKeyed = 0;
            for (std::size_t old = range.begin; old < range.end; ++old) {
                const std::uint64_t slot = slots_[old];
                if (slot == kFree || bRemoved[SlotIndex(slot)]) continue;
                const std::uint64_t moved = PackSlot(keptBefore[SlotIndex(slot)], SlotHash(slot));
                ++nKeyed;
                for (std::size_t at = homeIn(SlotHash(slot));; at = at + 1 == size ? 0 : at + 1) {
                    if (nShares == 1) {
                        if (slots[at] != kFree) continue;
                        slots[at] = moved;
                        break;
                    }
                    std::uint64_t expected = kFree;
                    if (std::atomic_ref<std::uint64_t>(slots[at]).compare_exchange_strong(
                            expected, moved, std::memory_order_relaxed))
                        break;
                }
            }
            shares[s].nKeyed = nKeyed;
        });
    }

    // The runs of owners, each cut to what it keeps; runs that the removals bring together merge
    // when they share their owner.
    for (std::size_t r = 0; r < owners_.size(); ++r) {
        const std::size_t first = keptBefore ? keptBefore[owners_[r].first] : 0;
        const std::size_t next = r + 1 < owners_.size() ? keptBefore[owners_[r + 1].first] : nKept;
        if (next == first) continue;
        const std::shared_ptr<const void>& oOwner = owners_[r].owner;
        if (owners.empty() || oOwner.owner_before(owners.back().owner) ||
            owners.back().owner.owner_before(oOwner))
            owners.push_back({first, oOwner});
    }
    items_.swap(items);
    owners_.swap(owners);
    foldEnds_.swap(foldEnds);
    folds_.swap(folds);
    if (keyed_ == 0) return;
    slots_.swap(slots);
    keyed_ = 0;
    for (const Share& share : shares) keyed_ += share.nKeyed;
}

std::uint32_t FileSet::KeyHash(std::string_view sName, std::string& sFolded, bool* pBeyondAscii) {
    std::uint64_t hash = 0;
    if (HashWords<true>(sName, hash)) return static_cast<std::uint32_t>(hash);
    if (pBeyondAscii) *pBeyondAscii = true;
    FoldNameInto(sName, sFolded);
    return static_cast<std::uint32_t>(hashOf(sFolded));
}

std::vector<std::size_t> FileSet::appendAllKeyed(Records oRecords,
                                                 std::shared_ptr<const void> oOwner,
                                                 unsigned nThreads, KeyHashes hashes) {
    if (!items_.empty()) throw std::logic_error("appendAllKeyed needs an empty file set");
    const std::size_t n = oRecords.size();
    if (!hashes.hashes.empty() && hashes.hashes.size() != n)
        throw std::invalid_argument("appendAllKeyed needs one hash for each record");
    if (n == 0) return {};
    if (n >= kNoKey) throw std::length_error("too many records for one file set");
    try {
        return buildKeyed(std::move(oRecords), std::move(oOwner), nThreads, std::move(hashes));
    } catch (...) {
        *this = FileSet();
        throw;
    }
}

std::vector<std::size_t> FileSet::buildKeyed(Records oRecords, std::shared_ptr<const void> oOwner,
                                             unsigned nThreads, KeyHashes keyHashes) {
    // Threads pay for themselves only over thousands of names each.
    constexpr std::size_t kPerThread = 16384;
    const std::size_t n = oRecords.size();
    const std::size_t nParts =
        std::clamp<std::size_t>(n / kPerThread, 1, std::max<std::size_t>(1, nThreads));
    items_ = std::move(oRecords);
    owners_.push_back({0, std::move(oOwner)});

    // Each name folded and hashed, part by part in listing order. A fold that is not the name
    // itself, raised, is kept in its part's text, with where each record's fold ends.
    struct Part {
        std::string folds;
        std::vector<std::uint32_t> ends;  // empty while the part has no kept fold
    };
    std::vector<Part> parts(nParts);
    BulkVector<std::uint32_t> hashes = std::move(keyHashes.hashes);  // made below when not given
    const bool bHashed = !hashes.empty();  // then only a fold to keep is made here
    if (!bHashed) hashes.resize(n);
    // Names all ASCII and hashed: every fold is its name's, and there is nothing to make.
    if (!bHashed || !keyHashes.bAllAscii) {
        RunShares(static_cast<unsigned>(nParts), {}, [&](unsigned t, const std::stop_token&) {
            Part& part = parts[t];
            const ShareRange range = RangeOf(n, t, static_cast<unsigned>(nParts));
            const std::size_t first = range.begin, last = range.end;
            std::string sFolded, sPath;  // reused: no allocation per name
            for (std::size_t i = first; i < last; ++i) {
                const std::string_view sName = RelativePathIn(*items_[i], sPath);
                const bool bStored = !IsAscii(sName);
                if (bStored || !bHashed) FoldNameInto(sName, sFolded);
                if (!bHashed) hashes[i] = static_cast<std::uint32_t>(hashOf(sFolded));
                if (bStored && part.ends.empty()) part.ends.assign(last - first, 0);
                if (bStored) part.folds += sFolded;
                if (part.folds.size() >= kStored)
                    throw std::length_error("too many keys in one file set");
                if (!part.ends.empty())
                    part.ends[i - first] =
                        static_cast<std::uint32_t>(part.folds.size()) | (bStored ? kStored : 0);
            }
        });
    }
    std::size_t nFoldBytes = 0;
    std::vector<std::size_t> foldBase(nParts);
    for (std::size_t t = 0; t < nParts; ++t) {
        foldBase[t] = nFoldBytes;
        nFoldBytes += parts[t].folds.size();
    }
    if (nFoldBytes >= kStored) throw std::length_error("too many keys in one file set");
    if (nFoldBytes != 0) {
        folds_.reserve(nFoldBytes);
        for (Part& part : parts) {
            folds_ += part.folds;
            std::string().swap(part.folds);
        }
        foldEnds_.resize(n);
        RunShares(static_cast<unsigned>(nParts), {}, [&](unsigned t, const std::stop_token&) {
            const ShareRange range = RangeOf(n, t, static_cast<unsigned>(nParts));
            const std::size_t first = range.begin, last = range.end;
            const auto base = static_cast<std::uint32_t>(foldBase[t]);
            const std::vector<std::uint32_t>& ends = parts[t].ends;
            for (std::size_t i = first; i < last; ++i)
                foldEnds_[i] = ends.empty() ? base
                                            : (base + (ends[i - first] & ~kStored)) |
                                                  (ends[i - first] & kStored);
        });
        parts.clear();
    }

    // The key table in regions of neighbouring slots. Each name goes to the region of its home
    // slot, where the names are looked up and placed in listing order, one region at a time per
    // thread: names of equal folds share a home, so the first listed wins as it would one by one.
    // A name whose probe would leave its region waits for the end, where those few are placed in
    // listing order across the whole table.
    // A table of whole regions: with threads its size a multiple of 1024, each region as wide.
    const std::size_t size = nParts > 1 ? (SlotsFor(n) + 1023) / 1024 * 1024 : SlotsFor(n);
    slots_.resize(size);  // cleared by the parts as they count, each its own range
    std::size_t nRegions = 1;
    if (nParts > 1)
        while (nRegions < 8 * nParts && nRegions * 1024 < size && nRegions < 1024) nRegions *= 2;
    const std::size_t width = size / nRegions;
    const auto regionOf = [&](std::uint32_t nHash) { return homeOf(nHash) / width; };

    // The names of each region, in listing order: counted per part, then placed.
    std::vector<std::size_t> counts(nParts * nRegions, 0);
    RunShares(static_cast<unsigned>(nParts), {}, [&](unsigned t, const std::stop_token&) {
        const ShareRange range = RangeOf(n, t, static_cast<unsigned>(nParts));
        const std::size_t first = range.begin, last = range.end;
        std::size_t* count = &counts[t * nRegions];
        for (std::size_t i = first; i < last; ++i) ++count[regionOf(hashes[i])];
        const ShareRange slotRange = RangeOf(size, t, static_cast<unsigned>(nParts));
        std::fill(slots_.begin() + static_cast<std::ptrdiff_t>(slotRange.begin),
                  slots_.begin() + static_cast<std::ptrdiff_t>(slotRange.end), kFree);
    });
    std::vector<std::size_t> regionBegin(nRegions + 1, 0);
    {
        std::size_t at = 0;
        for (std::size_t r = 0; r < nRegions; ++r) {
            regionBegin[r] = at;
            for (std::size_t t = 0; t < nParts; ++t) {
                const std::size_t c = counts[t * nRegions + r];
                counts[t * nRegions + r] = at;  // where part t's names of region r go
                at += c;
            }
        }
        regionBegin[nRegions] = at;
    }
    // Every place is written once, by the part whose name goes there: not cleared before. Each
    // name's hash goes along, which the placing would otherwise fetch from all over the hashes.
    struct Placed {
        std::uint32_t index, hash;
    };
    auto order = std::make_unique_for_overwrite<Placed[]>(n);
    RunShares(static_cast<unsigned>(nParts), {}, [&](unsigned t, const std::stop_token&) {
        const ShareRange range = RangeOf(n, t, static_cast<unsigned>(nParts));
        const std::size_t first = range.begin, last = range.end;
        std::size_t* at = &counts[t * nRegions];
        for (std::size_t i = first; i < last; ++i) {
            const std::uint32_t nHash = hashes[i];
            order[at[regionOf(nHash)]++] = {static_cast<std::uint32_t>(i), nHash};
        }
    });
    std::vector<std::size_t>().swap(counts);

    std::vector<char> refused(n, 0);
    std::vector<std::vector<std::uint32_t>> waiting(nRegions);
    std::atomic<std::size_t> nextRegion{0};
    RunShares(static_cast<unsigned>(nParts), {}, [&](unsigned, const std::stop_token&) {
        for (std::size_t r; (r = nextRegion.fetch_add(1)) < nRegions;) {
            const std::size_t end = (r + 1) * width;
            for (std::size_t k = regionBegin[r]; k < regionBegin[r + 1]; ++k) {
                const auto [i, nHash] = order[k];
                for (std::size_t s = homeOf(nHash);;) {
                    const std::uint64_t slot = slots_[s];
                    if (slot == kFree) {
                        slots_[s] = PackSlot(i, nHash);
                        break;
                    }
                    if (SlotHash(slot) == nHash && FoldsEqual(foldAt(SlotIndex(slot)), foldAt(i))) {
                        refused[i] = 1;
                        break;
                    }
                    if (++s == end) {
                        waiting[r].push_back(i);
                        break;
                    }
                }
            }
        }
    });
    order.reset();
    std::vector<std::uint32_t> late;
    for (const std::vector<std::uint32_t>& w : waiting) late.insert(late.end(), w.begin(), w.end());
    waiting.clear();
    std::sort(late.begin(), late.end());
    for (const std::uint32_t i : late) {
        const std::uint32_t nHash = hashes[i];
        if (findSlot(foldAt(i), nHash) != std::string::npos) {
            refused[i] = 1;
            continue;
        }
        insertSlot(PackSlot(i, nHash));
    }

    std::vector<std::size_t> refusedAt;
    for (std::size_t i = 0; i < n; ++i)
        if (refused[i]) refusedAt.push_back(i);
    keyed_ = n - refusedAt.size();
    if (refusedAt.empty()) return refusedAt;

    // The refused records leave, closing the gaps in order, and the key table follows them.
    std::vector<std::uint32_t> newIndex(n);
    std::size_t w = 0;
    std::uint32_t foldBegin = 0, kept = 0;  // kept: the stored folds' bytes so far
    for (std::size_t i = 0; i < n; ++i) {
        newIndex[i] = static_cast<std::uint32_t>(w);
        const std::uint32_t foldEnd = foldEnds_.empty() ? 0 : foldEnds_[i] & ~kStored;
        if (!refused[i]) {
            items_[w] = items_[i];
            if (!foldEnds_.empty()) {
                std::memmove(folds_.data() + kept, folds_.data() + foldBegin, foldEnd - foldBegin);
                kept += foldEnd - foldBegin;
                foldEnds_[w] = kept | (foldEnds_[i] & kStored);
            }
            ++w;
        }
        foldBegin = foldEnd;
    }
    items_.resize(w);
    items_.shrink_to_fit();
    if (!foldEnds_.empty()) {
        foldEnds_.resize(w);
        foldEnds_.shrink_to_fit();
        folds_.resize(kept);
        folds_.shrink_to_fit();
    }
    RunShares(static_cast<unsigned>(nParts), {}, [&](unsigned t, const std::stop_token&) {
        const ShareRange range = RangeOf(size, t, static_cast<unsigned>(nParts));
        const std::size_t first = range.begin, last = range.end;
        for (std::size_t s = first; s < last; ++s)
            if (slots_[s] != kFree)
                slots_[s] = PackSlot(newIndex[SlotIndex(slots_[s])], SlotHash(slots_[s]));
    });
    return refusedAt;
}

}  // namespace pairsift
