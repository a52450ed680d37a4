// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/fold_order.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/case_fold.h"
#include "core/parallel.h"
#include "core/platform.h"

namespace pairsift {

namespace {

// One place while sorting: the first bytes of its fold, big-endian so that comparing the numbers
// compares those bytes, and the index of its record. Names of one directory often share long
// beginnings (IMG_2024..., backup-copy-of-...), so enough bytes are kept for most comparisons to
// end here without touching the names, which lie all over memory.
struct SortEntry {
    static constexpr std::size_t kWords = 3;
    std::uint64_t key[kWords];
    std::uint32_t index;

    bool KeyLess(const SortEntry& b, bool& bTie) const {
        for (std::size_t w = 0; w < kWords; ++w)
            if (key[w] != b.key[w]) return key[w] < b.key[w];
        bTie = true;
        return false;
    }
};

constexpr std::size_t kKeyBytes = 8 * SortEntry::kWords;

// The key of the fold's bytes from nFrom on, zeros past its end (a fold holds no zero byte, so
// a fold that ends sorts before every longer one that begins like it): read eight bytes at a
// time, an ASCII fold's letters raised as they are read.
void SetKey(SortEntry& e, FoldedView fold, std::size_t nFrom) {
    char bytes[kKeyBytes] = {};
    (void)fold.copy(bytes, kKeyBytes, nFrom);
    for (std::size_t w = 0; w < SortEntry::kWords; ++w) {
        std::uint64_t v;
        std::memcpy(&v, bytes + 8 * w, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        e.key[w] = fold.bRaise ? FoldAsciiWord(v) : v;
    }
}

SortEntry EntryOf(FoldedView fold, std::uint32_t index) {
    SortEntry e{};
    e.index = index;
    SetKey(e, fold, 0);
    return e;
}

bool SameKey(const SortEntry& a, const SortEntry& b) {
    return std::equal(std::begin(a.key), std::end(a.key), std::begin(b.key));
}

bool KeyOnlyLess(const SortEntry& a, const SortEntry& b) {
    bool bTie = false;
    return a.KeyLess(b, bTie);
}

// The byte of an entry's key at nByte, 0 the first.
unsigned KeyByte(const SortEntry& e, std::size_t nByte) {
    return static_cast<unsigned>(e.key[nByte / 8] >> (56 - 8 * (nByte % 8))) & 0xFFu;
}

// Below this many entries a range is sorted by comparing.
constexpr std::size_t kRadixAtLeast = 256;

// The first byte, from nFrom on, at which keys whose bits differ where differ is set differ;
// kKeyBytes where they do not.
std::size_t FirstDifferingByte(const std::uint64_t (&differ)[SortEntry::kWords],
                               std::size_t nFrom) {
    for (std::size_t w = nFrom / 8; w < SortEntry::kWords; ++w)
        if (differ[w] != 0)
            return std::max(nFrom,
                            8 * w + static_cast<std::size_t>(std::countl_zero(differ[w])) / 8);
    return kKeyBytes;
}

// Sorts entries by key alone, byte by byte from the first: each range is cut in place into a
// bucket per value of the first byte that tells its keys apart, then each bucket likewise. The
// bytes a bucket's keys all share (a directory's common beginnings) are found as it is counted,
// and passed over. Fewer passes over a large list than comparing, and no second buffer as large
// as it.
void SortByKey(SortEntry* first, SortEntry* last) {
    struct Range {
        SortEntry* first;
        SortEntry* last;
        std::size_t nByte;  // the first byte at which its keys differ: all before it are shared
    };
    std::vector<Range> ranges;
    const auto push = [&](SortEntry* a, SortEntry* b, std::size_t nByte) {
        if (nByte == kKeyBytes || b - a < 2) return;  // every key the same
        if (static_cast<std::size_t>(b - a) < kRadixAtLeast)
            std::sort(a, b, KeyOnlyLess);
        else
            ranges.push_back({a, b, nByte});
    };
    {
        std::uint64_t differ[SortEntry::kWords] = {};
        for (const SortEntry* e = first; e != last; ++e)
            for (std::size_t w = 0; w < SortEntry::kWords; ++w)
                differ[w] |= e->key[w] ^ first->key[w];
        push(first, last, FirstDifferingByte(differ, 0));
    }
    std::array<std::size_t, 256> count;
    std::array<SortEntry*, 256> head, end;
    // Per bucket: its first key met, and the bits where any other of its keys differs from it.
    std::uint64_t seen[256][SortEntry::kWords];
    std::uint64_t differ[256][SortEntry::kWords];
    while (!ranges.empty()) {
        const auto [a, b, nByte] = ranges.back();
        ranges.pop_back();
        count.fill(0);
        std::memset(differ, 0, sizeof differ);
        for (const SortEntry* e = a; e != b; ++e) {
            const unsigned v = KeyByte(*e, nByte);
            if (count[v]++ == 0) {
                std::copy(std::begin(e->key), std::end(e->key), seen[v]);
            } else {
                for (std::size_t w = nByte / 8; w < SortEntry::kWords; ++w)
                    differ[v][w] |= e->key[w] ^ seen[v][w];
            }
        }
        SortEntry* at = a;
        for (std::size_t v = 0; v < 256; ++v) {
            head[v] = at;
            at += count[v];
            end[v] = at;
        }
        // Each swap puts one entry into its bucket for good.
        for (std::size_t v = 0; v < 256; ++v) {
            while (head[v] != end[v]) {
                const unsigned d = KeyByte(*head[v], nByte);
                if (d == v)
                    ++head[v];
                else
                    std::swap(*head[v], *head[d]++);
            }
        }
        at = a;
        for (std::size_t v = 0; v < 256; ++v) {
            if (count[v] > 1) push(at, at + count[v], FirstDifferingByte(differ[v], nByte + 1));
            at += count[v];
        }
    }
}

// Sorts entries by key, and each run of entries whose keys tie by the rest of their folds, then
// by their names (nameLess of two records' indices): the order of comparing whole folds, without
// reading a fold for each comparison. Names of one folder in a tree share their folder's path,
// often longer than a key: such a run is keyed again from the next bytes of its folds, once per
// entry, and sorted by those, deeper while ties remain. Every entry leaves with the key it came
// with (a run's is one key), so runs sorted apart still merge by key. The keys start at fold byte
// nFrom, all before it shared.
template <typename FoldOf, typename NameLess>
void SortByFolds(SortEntry* first, SortEntry* last, const FoldOf& foldOf, const NameLess& nameLess,
                 std::size_t nFrom = 0) {
    SortByKey(first, last);
    struct Run {
        SortEntry* first;
        SortEntry* last;
        std::size_t nDepth;  // the fold bytes its key starts at; all before them are shared
    };
    std::vector<Run> runs;
    // Pushes each run of tied keys among [from, to); a run keyed past its folds' ends holds
    // equal folds, and is put in the order of its names at once.
    const auto pushTies = [&](SortEntry* from, SortEntry* to, std::size_t nDepth) {
        for (SortEntry* a = from; a != to;) {
            SortEntry* b = a + 1;
            while (b != to && SameKey(*a, *b)) ++b;
            if (b - a > 1) {
                if (a->key[0] == 0) {  // zeros from the first byte: every fold ended before
                    std::sort(a, b, [&](const SortEntry& x, const SortEntry& y) {
                        return nameLess(x.index, y.index);
                    });
                } else {
                    runs.push_back({a, b, nDepth});
                }
            }
            a = b;
        }
    };
    for (SortEntry* a = first; a != last;) {
        SortEntry* b = a + 1;
        while (b != last && SameKey(*a, *b)) ++b;
        if (b - a > 1) {
            const SortEntry shared = *a;
            pushTies(a, b, nFrom);
            while (!runs.empty()) {
                const Run run = runs.back();
                runs.pop_back();
                const std::size_t nDepth = run.nDepth + kKeyBytes;
                for (SortEntry* e = run.first; e != run.last; ++e)
                    SetKey(*e, foldOf(e->index), nDepth);
                SortByKey(run.first, run.last);
                pushTies(run.first, run.last, nDepth);
            }
            for (SortEntry* e = a; e != b; ++e)
                std::copy(std::begin(shared.key), std::end(shared.key), e->key);
        }
        a = b;
    }
}

// The bytes of a name before its last separator, the separator included: a tree's file's folder,
// nothing for a bare name.
std::string_view FolderOf(std::string_view name) {
    const std::size_t at = name.rfind(platform::kSeparator);
    return at == std::string_view::npos ? std::string_view() : name.substr(0, at + 1);
}

// The folders of a record's relative path, in whichever form the record keeps them.
std::string_view RelativeFolderOf(const clsFile& oFile) {
    return oFile.SubfolderBytes != 0 ? SubfolderOf(oFile) : FolderOf(oFile.FileName.view());
}

// A record's relative path as the bytes it holds.
FoldedView PathOf(const clsFile& oFile) {
    return {oFile.FileName.view(), false, SubfolderOf(oFile)};
}

// A tree's scan hands its records over folder by folder, and a folder's names share all before
// their last separator. So a tree's list sorts folder by folder: each folder's entries keyed from
// the fold's bytes after the folder's (a beginning often longer than a key) and sorted alone,
// while they are in the cache; then the folders fall in order by their least entries, since their
// ranges seldom overlap. Where they do (a folder's own files whose names fall among its
// subfolders'), the entries of the folders that overlap are keyed from the start again and sorted
// together.
//
// One folder's run of consecutive entries.
struct FolderRun {
    std::uint32_t start = 0;  // its first entry
    std::uint32_t nFrom = 0;  // fold bytes of its folder, where its entries' keys start
    bool bShared = true;      // every entry's folder fold is nFrom long, and keyed from there
    bool bContinued = false;  // begun before the share that found it
    bool bSorted = false;
    SortEntry least, greatest;  // once sorted: its least and greatest entries, keyed from 0
};

// As many entries as one part of the sort of the whole: more is sorted that way.
constexpr std::size_t kMostInOneFolder = 1 << 16;

// Sorts the run's entries, end its end, and notes its least and greatest.
template <typename FoldOf, typename NameLess>
void SortFolderRun(FolderRun& run, SortEntry* entries, std::size_t end, const FoldOf& foldOf,
                   const NameLess& nameLess) {
    SortEntry* const first = entries + run.start;
    SortEntry* const last = entries + end;
    if (!run.bShared)
        for (SortEntry* e = first; e != last; ++e) SetKey(*e, foldOf(e->index), 0);
    SortByFolds(first, last, foldOf, nameLess, run.bShared ? run.nFrom : 0);
    run.least = EntryOf(foldOf(first->index), first->index);
    run.greatest = EntryOf(foldOf((last - 1)->index), (last - 1)->index);
    run.bSorted = true;
}

// With every run sorted, the entries' places in sorted order into order, or false (order
// untouched) where overlapping folders make a group too large for one thread.
template <typename Less, typename FoldOf>
bool OrderByFolders(SortEntry* entries, std::uint32_t* order, std::size_t n,
                    const std::vector<FolderRun>& runs, const Less& less, const FoldOf& foldOf,
                    const std::stop_token& stop) {
    const std::size_t nRuns = runs.size();
    const auto endOf = [&](std::size_t r) -> std::size_t {
        return r + 1 < nRuns ? runs[r + 1].start : n;
    };
    std::vector<std::uint32_t> byLeast(nRuns);
    for (std::size_t r = 0; r < nRuns; ++r) byLeast[r] = static_cast<std::uint32_t>(r);
    std::sort(byLeast.begin(), byLeast.end(),
              [&](std::uint32_t a, std::uint32_t b) { return less(runs[a].least, runs[b].least); });
    // The folders, in that order, in groups that do not overlap: a group ends where the next
    // folder's least entry comes after the greatest of the group's.
    struct Group {
        std::size_t firstRun, nRuns, size, at;  // runs: in byLeast; at: in order
    };
    std::vector<Group> groups;
    for (std::size_t k = 0, at = 0; k < nRuns;) {
        const SortEntry* top = &runs[byLeast[k]].greatest;
        std::size_t size = endOf(byLeast[k]) - runs[byLeast[k]].start;
        std::size_t j = k + 1;
        for (; j < nRuns && !less(*top, runs[byLeast[j]].least); ++j) {
            if (less(*top, runs[byLeast[j]].greatest)) top = &runs[byLeast[j]].greatest;
            size += endOf(byLeast[j]) - runs[byLeast[j]].start;
        }
        if (j - k > 1 && size > kMostInOneFolder) return false;
        groups.push_back({k, j - k, size, at});
        at += size;
        k = j;
    }
    const auto nThreads =
        static_cast<unsigned>(std::min<std::size_t>(platform::UsableCores(), groups.size()));
    std::atomic<std::size_t> nextGroup{0};
    RunShares(nThreads, stop, [&](unsigned, const std::stop_token& token) {
        for (std::size_t g;
             (g = nextGroup.fetch_add(1)) < groups.size() && !token.stop_requested();) {
            const Group& group = groups[g];
            std::uint32_t* out = order + group.at;
            for (std::size_t k = group.firstRun; k < group.firstRun + group.nRuns; ++k)
                for (std::size_t e = runs[byLeast[k]].start; e < endOf(byLeast[k]); ++e) {
                    if (group.nRuns > 1) SetKey(entries[e], foldOf(entries[e].index), 0);
                    *out++ = static_cast<std::uint32_t>(e);
                }
            if (group.nRuns > 1)
                std::sort(order + group.at, out, [&](std::uint32_t x, std::uint32_t y) {
                    return less(entries[x], entries[y]);
                });
        }
    });
    return true;
}

// Runs work(part) for part 0..nParts-1 at once, as RunShares runs shares.
template <typename Work>
void ForEachPart(std::size_t nParts, Work&& work) {
    RunShares(static_cast<unsigned>(nParts), {},
              [&](unsigned part, const std::stop_token&) { work(std::size_t{part}); });
}

// The range of part `part` of n things cut into nParts.
std::pair<std::size_t, std::size_t> PartOf(std::size_t n, std::size_t nParts, std::size_t part) {
    const ShareRange range = RangeOf(n, static_cast<unsigned>(part), static_cast<unsigned>(nParts));
    return {range.begin, range.end};
}

}  // namespace

BulkVector<std::uint32_t> FoldOrder(const FileSet& oSet, std::stop_token stop) {
    const std::size_t n = oSet.count();
    if (n == 0) return {};
    if (n >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many names for one list");
    const FileSet::Records& records = oSet.records();
    // Big lists are sorted in parts on several threads, then merged.
    constexpr std::size_t kPerPart = 1 << 16;
    const std::size_t nParts = std::clamp<std::size_t>(n / kPerPart, 1, platform::UsableCores());
    // Making the entries, and the positions at the end, reads every record; a class's records lie
    // all over memory, so those steps go in shares on every core even where the sort has few parts.
    constexpr std::size_t kPerShare = 1 << 12;
    const std::size_t nShares = std::max<std::size_t>(nParts, SharesFor(n, kPerShare));

    // A set that keeps every name's fold (a scan's, or a class the comparison made): use it.
    // Otherwise an ASCII name is its own fold, raised as it is read; only a name beyond ASCII is
    // folded here, and only such a name has an entry in ownAt (its share's fold's number, from 1),
    // so most names cost 4 bytes.
    const bool bOwnFolds = !oSet.everyRecordFolded();
    std::vector<std::string> ownFolds(bOwnFolds ? nShares : 0);
    std::vector<std::vector<FoldedView>> ownFold(bOwnFolds ? nShares : 0);
    std::vector<std::uint32_t> ownAt(bOwnFolds ? n : 0);
    // Where each share, and each part, begins, and n.
    const auto firsts = [n](std::size_t nOf) {
        std::vector<std::size_t> first;
        for (std::size_t k = 0; k <= nOf; ++k)
            first.push_back(k < nOf ? PartOf(n, nOf, k).first : n);
        return first;
    };
    const std::vector<std::size_t> shareFirst = firsts(nShares);
    const auto foldOf = [&](std::size_t i) -> FoldedView {
        if (!bOwnFolds) return oSet.FoldedKey(i + 1);
        if (ownAt[i] == 0) return {records[i]->FileName, true, SubfolderOf(*records[i])};
        const auto part = static_cast<std::size_t>(
            std::upper_bound(shareFirst.begin(), shareFirst.end(), i) - shareFirst.begin() - 1);
        return ownFold[part][ownAt[i] - 1];
    };
    const auto nameLess = [&](std::uint32_t a, std::uint32_t b) {
        return CompareFolds(PathOf(*records[a]), PathOf(*records[b])) < 0;
    };
    // Large buffers are left for the parts to write: each part's first touch of its pages then
    // runs beside the others' instead of one thread zeroing them all before.
    auto entries = std::make_unique_for_overwrite<SortEntry[]>(n);
    auto order = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    // A large list sorts folder by folder where its records come so (a tree's); each share notes
    // its folders' runs, and sorts those that begin and end within it while it has them at hand.
    const bool bByFolders = n > kPerPart;
    std::vector<std::vector<FolderRun>> shareRuns(nShares);
    ForEachPart(nShares, [&](std::size_t part) {
        const auto [first, last] = PartOf(n, nShares, part);
        if (bOwnFolds) {
            std::string& buffer = ownFolds[part];
            std::vector<std::pair<std::size_t, std::size_t>> folded;  // (index, end in buffer)
            std::string fold, path;
            for (std::size_t i = first; i < last; ++i) {
                const clsFile& record = *records[i];
                if (IsAscii(record.FileName) && IsAscii(SubfolderOf(record))) continue;
                FoldNameInto(RelativePathIn(record, path), fold);
                buffer += fold;
                folded.emplace_back(i, buffer.size());
            }
            std::size_t begin = 0;  // the views once the buffer no longer moves
            std::vector<FoldedView>& views = ownFold[part];
            views.reserve(folded.size());
            for (const auto& [i, end] : folded) {
                views.push_back({std::string_view(buffer).substr(begin, end - begin), false});
                ownAt[i] = static_cast<std::uint32_t>(views.size());
                begin = end;
            }
        }
        if (!bByFolders) {
            for (std::size_t i = first; i < last; ++i) {
                entries[i] = EntryOf(foldOf(i), static_cast<std::uint32_t>(i));
                order[i] = static_cast<std::uint32_t>(i);
            }
            return;
        }
        std::vector<FolderRun>& runs = shareRuns[part];
        std::string_view folder =
            first == 0 ? std::string_view() : RelativeFolderOf(*records[first - 1]);
        const auto closeRun = [&](std::size_t end) {
            FolderRun& run = runs.back();
            if (!run.bContinued && end - run.start <= kMostInOneFolder)
                SortFolderRun(run, entries.get(), end, foldOf, nameLess);
        };
        for (std::size_t i = first; i < last; ++i) {
            const FoldedView fold = foldOf(i);
            const std::string_view own = RelativeFolderOf(*records[i]);
            // A bare name has no folder in its fold either; an ASCII one's fold is its own text.
            const auto nFrom =
                static_cast<std::uint32_t>(own.empty()   ? 0
                                           : fold.bRaise ? own.size()
                                                         : FolderOf(fold.text).size());
            if (i == first || own != folder) {
                if (i != first) closeRun(i);
                FolderRun& run = runs.emplace_back();
                run.start = static_cast<std::uint32_t>(i);
                run.nFrom = nFrom;
                run.bContinued = i == first && i != 0 && own == folder;
            } else if (nFrom != runs.back().nFrom) {
                runs.back().bShared = false;
            }
            folder = own;
            SortEntry& e = entries[i];
            e.index = static_cast<std::uint32_t>(i);
            SetKey(e, fold, nFrom);
            order[i] = static_cast<std::uint32_t>(i);
        }
        if (last == n || RelativeFolderOf(*records[last]) != folder) closeRun(last);
    });
    if (stop.stop_requested()) return {};

    const auto less = [&](const SortEntry& a, const SortEntry& b) {
        bool bTie = false;
        const bool bLess = a.KeyLess(b, bTie);
        if (!bTie) return bLess;
        const int byFold = CompareFolds(foldOf(a.index), foldOf(b.index));
        if (byFold != 0) return byFold < 0;
        return nameLess(a.index, b.index);
    };
    // The runs of the whole list: a run continued from one share to the next is one, sorted now.
    std::vector<FolderRun> runs;
    for (std::vector<FolderRun>& share : shareRuns) {
        for (const FolderRun& run : share) {
            if (!run.bContinued) {
                runs.push_back(run);
                continue;
            }
            FolderRun& joined = runs.back();
            joined.bShared = joined.bShared && run.bShared && run.nFrom == joined.nFrom;
            joined.bSorted = false;
        }
        std::vector<FolderRun>().swap(share);
    }
    const auto endOf = [&](std::size_t r) -> std::size_t {
        return r + 1 < runs.size() ? runs[r + 1].start : n;
    };
    // Folders of a few names each, or one large one, gain nothing from it.
    bool bSorted = bByFolders && runs.size() > 1 && runs.size() <= n / 16;
    for (std::size_t r = 0; bSorted && r < runs.size(); ++r)
        bSorted = endOf(r) - runs[r].start <= kMostInOneFolder;
    if (bSorted) {
        std::vector<std::size_t> unsorted;
        for (std::size_t r = 0; r < runs.size(); ++r)
            if (!runs[r].bSorted) unsorted.push_back(r);
        const auto nUnsorted =
            static_cast<unsigned>(std::min<std::size_t>(nParts, unsorted.size()));
        RunShares(nUnsorted, stop, [&](unsigned share, const std::stop_token&) {
            const ShareRange range = RangeOf(unsorted.size(), share, nUnsorted);
            for (std::size_t k = range.begin; k < range.end; ++k)
                SortFolderRun(runs[unsorted[k]], entries.get(), endOf(unsorted[k]), foldOf,
                              nameLess);
        });
        if (stop.stop_requested()) return {};
        bSorted = OrderByFolders(entries.get(), order.get(), n, runs, less, foldOf, stop);
        if (stop.stop_requested()) return {};
    }
    if (bByFolders && !bSorted) {
        // Sorted as a whole after all: every entry keyed from the start, as most already are.
        RunShares(static_cast<unsigned>(nParts), {}, [&](unsigned share, const std::stop_token&) {
            const ShareRange range = RangeOf(runs.size(), share, static_cast<unsigned>(nParts));
            for (std::size_t r = range.begin; r < range.end; ++r) {
                if (runs[r].nFrom == 0 && runs[r].bShared) continue;
                for (std::size_t e = runs[r].start; e < endOf(r); ++e)
                    SetKey(entries[e], foldOf(entries[e].index), 0);
            }
        });
    }
    std::vector<FolderRun>().swap(runs);
    if (!bSorted) {
        ForEachPart(nParts, [&](std::size_t part) {
            const auto [first, last] = PartOf(n, nParts, part);
            SortByFolds(entries.get() + first, entries.get() + last, foldOf, nameLess);
        });
        // Merge neighbouring sorted runs, pairs side by side, until one run is left. What is merged
        // is where each entry lies (4 bytes), not the entry (32): the entries stay where their
        // part's sort put them, and a million names need no second copy of them.
        std::vector<std::size_t> bounds = firsts(nParts);
        std::unique_ptr<std::uint32_t[]> merged;
        if (nParts > 1) merged = std::make_unique_for_overwrite<std::uint32_t[]>(n);
        const auto lessAt = [&](std::uint32_t a, std::uint32_t b) {
            return less(entries[a], entries[b]);
        };
        // A round with fewer pairs than threads splits each pair's merge into pieces, each piece
        // starting where the merge would have taken that many entries (found by a binary search),
        // so that the last rounds, of few long runs, run on every thread too.
        const auto takenFromFirst = [&](std::size_t a, std::size_t la, std::size_t b,
                                        std::size_t lb, std::size_t k) {
            // The fewest entries of the first run among the merge's first k: std::merge takes the
            // first run's entry on a tie, so entry i of it comes after entry j of the second only
            // when that one is less.
            std::size_t lo = k > lb ? k - lb : 0, hi = std::min(k, la);
            while (lo < hi) {
                const std::size_t i = lo + (hi - lo) / 2;
                if (lessAt(order[b + (k - i - 1)], order[a + i]))
                    hi = i;
                else
                    lo = i + 1;
            }
            return lo;
        };
        while (bounds.size() > 2) {
            if (stop.stop_requested()) return {};
            const std::size_t nRuns = bounds.size() - 1;
            const std::size_t nPairs = (nRuns + 1) / 2;
            const std::size_t nPieces = std::max<std::size_t>(1, nParts / nPairs);
            ForEachPart(nPairs * nPieces, [&](std::size_t task) {
                const std::size_t pair = task / nPieces, piece = task % nPieces;
                const std::size_t a = bounds[2 * pair];
                const std::size_t b = bounds[std::min(2 * pair + 1, nRuns)];
                const std::size_t c = bounds[std::min(2 * pair + 2, nRuns)];
                const std::size_t la = b - a, lb = c - b, n2 = la + lb;
                const std::size_t k0 = n2 * piece / nPieces, k1 = n2 * (piece + 1) / nPieces;
                const std::size_t i0 = takenFromFirst(a, la, b, lb, k0);
                const std::size_t i1 = takenFromFirst(a, la, b, lb, k1);
                const std::uint32_t* at = order.get();
                std::merge(at + a + i0, at + a + i1, at + b + (k0 - i0), at + b + (k1 - i1),
                           merged.get() + a + k0, lessAt);
            });
            order.swap(merged);
            std::vector<std::size_t> next;
            for (std::size_t k = 0; k < bounds.size(); k += 2) next.push_back(bounds[k]);
            if (next.back() != n) next.push_back(n);
            bounds = std::move(next);
        }
    }
    if (stop.stop_requested()) return {};

    // The position of the record in each place; the entries go before the caller lays out its rows,
    // so the two are never held at once.
    BulkVector<std::uint32_t> positions(n);
    ForEachPart(nShares, [&](std::size_t part) {
        const auto [first, last] = PartOf(n, nShares, part);
        for (std::size_t r = first; r < last; ++r) positions[r] = entries[order[r]].index;
    });
    return positions;
}

}  // namespace pairsift
