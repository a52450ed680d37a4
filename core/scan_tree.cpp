// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scan_tree.h"

#include <algorithm>
#include <limits>
#include <new>

#include "core/fix_path.h"
#include "core/parallel.h"
#include "core/platform.h"
#include "core/record_store.h"

namespace pairsift {

namespace {

// One thread's key hashes, in blocks large enough for the allocator to map each on its own (see
// platform::ReleaseFreedMemoryPromptly): freed, a block goes back to the system whole, where a
// growing vector would leave its smaller copies behind among the records' blocks, room that
// nothing later of another size takes.
using HashBlocks = StableBlocks<std::uint32_t, std::size_t{1} << 20>;

// Makes the records of each part of a folder's files on the walk's thread that found them, into
// that thread's own part of the store, while the walk goes on, with their names' key hashes
// beside them so that the set's build need not find them after the walk. A part's tag tells
// where its records lie: the thread's number above, the first record's index in its part below.
class RecordMaker final : public tree::FileSink {
  public:
    static constexpr std::uint64_t kFailed = std::numeric_limits<std::uint64_t>::max();
    static constexpr int kThreadShift = 48;

    RecordMaker(RecordStore& store, const SharedText& path, unsigned nThreads)
        : store_(store),
          path_(path),
          names_(nThreads),
          folded_(nThreads),
          hashes_(nThreads),
          beyondAscii_(nThreads, 0) {
        // Smaller text blocks than one store's: every part leaves room unused in its last one.
        constexpr std::size_t kLastTextBlock = 32 * 1024;
        for (unsigned t = 0; t < nThreads; ++t)
            store_.parts.push_back(std::make_unique<RecordPart>(kLastTextBlock));
    }

    std::uint64_t Take(unsigned thread, const std::string& path,
                       const tree::TreeFiles& files) override {
        RecordPart& part = *store_.parts[thread];
        HashBlocks& hashes = hashes_[thread];
        const std::size_t first = part.records.size();
        bool bBeyondAscii = false;
        try {
            // The relative path of each name, for its key's hash.
            std::string& sName = names_[thread];
            sName.clear();
            if (!path.empty()) sName.append(path).push_back(platform::kSeparator);
            const std::size_t nPrefix = sName.size();
            // The folder's files share one text of their folder; a folder path too long to be
            // told in SubfolderBytes goes into each name instead.
            const bool bSplit = nPrefix != 0 && nPrefix <= kMostSubfolderBytes;
            // Counted, so that the part keeps it once for all of them (TextArena::borrow).
            const SharedText folder = bSplit ? SharedText(path_ + sName) : path_;
            for (std::size_t i = 0; i < files.size(); ++i) {
                const tree::TreeFile file = files[i];
                sName.resize(nPrefix);
                sName.append(file.name);
                clsFile& record = part.records.emplace_back();
                record.FileName = part.texts.add(bSplit ? std::string_view(file.name) : sName);
                record.FileSize = file.size;
                record.FilePath = part.texts.borrow(folder);
                record.Identity = file.identity & kIdentityBits;
                record.SubfolderBytes = bSplit ? nPrefix & kMostSubfolderBytes : 0;
                hashes.emplace_back() = FileSet::KeyHash(sName, folded_[thread], &bBeyondAscii);
            }
            if (bBeyondAscii) beyondAscii_[thread] = 1;
        } catch (const std::bad_alloc&) {
            // Records and hashes stay side by side; the names made only wait in the store.
            part.records.resize(first);
            hashes.resize(first);
            return kFailed;
        }
        return (std::uint64_t{thread} << kThreadShift) | first;
    }

    [[nodiscard]] const RecordBlocks& RecordsOf(std::uint64_t tag) const {
        return store_.parts[tag >> kThreadShift]->records;
    }
    [[nodiscard]] const HashBlocks& HashesOf(std::uint64_t tag) const {
        return hashes_[tag >> kThreadShift];
    }
    // No name of any part was beyond ASCII.
    [[nodiscard]] bool AllAscii() const {
        return std::find(beyondAscii_.begin(), beyondAscii_.end(), 1) == beyondAscii_.end();
    }
    [[nodiscard]] static std::size_t FirstOf(std::uint64_t tag) {
        return tag & ((std::uint64_t{1} << kThreadShift) - 1);
    }

  private:
    RecordStore& store_;
    const SharedText& path_;
    std::vector<std::string> names_;  // each thread's own, reused for every name it makes
    std::vector<std::string> folded_;  // likewise, for each name's fold
    std::vector<HashBlocks> hashes_;   // each part's, record for record
    std::vector<char> beyondAscii_;  // each thread's: it made a name beyond ASCII
};

// Where the records of the set lie, part by part in the walk's order: listed[i] is found from i
// without a copy of listed.
struct ListedRun {
    std::size_t start = 0;  // index in listed of the run's first record
    const RecordBlocks* records = nullptr;
    const HashBlocks* hashes = nullptr;  // beside records
    std::size_t first = 0;  // its index in records
};

}  // namespace

FileSetPtr ScanTree(const std::string& sDirectory, std::stop_token stop,
                    tree::WalkProgress* pProgress, std::vector<LeftOutFile>* pLeftOut,
                    std::vector<tree::SkippedDirectory>* pSkipped) {
    if (pLeftOut) pLeftOut->clear();
    if (pSkipped) pSkipped->clear();
    auto store = std::make_shared<RecordStore>();
    const SharedText strPath(FixPath(sDirectory));  // counted: the store keeps it for every record
    const unsigned nThreads = platform::UsableCores();
    RecordMaker maker(*store, strPath, nThreads);
    tree::TreeWalk walk = tree::WalkTree(sDirectory, stop, pProgress, nThreads, &maker);
    if (walk.stopped || stop.stop_requested()) return nullptr;
    if (walk.rootError) {
        if (pSkipped)
            pSkipped->push_back({std::string(), tree::SkipReason::Unreadable, walk.rootError});
        return FileSet::create();
    }
    if (pSkipped) *pSkipped = std::move(walk.skipped);
    // The records in the walk's order. A part whose records could not all be made ends them, as
    // a listing that breaks off: what comes before it is kept.
    std::vector<ListedRun> runs;
    FileSet::Records listed;  // each place written by the share of its run
    BulkVector<std::uint32_t> hashes;  // listed's key hashes, for the set's build
    try {
        const std::size_t nFiles = [&] {
            std::size_t n = 0;
            for (const tree::TreeDirectory& dir : walk.directories) {
                for (const tree::TakenPart& part : dir.parts) {
                    if (part.tag == RecordMaker::kFailed) return n;
                    runs.push_back({n, &maker.RecordsOf(part.tag), &maker.HashesOf(part.tag),
                                    RecordMaker::FirstOf(part.tag)});
                    n += part.count;
                }
            }
            return n;
        }();
        walk.directories = {};
        listed.resize(nFiles);
        hashes.resize(nFiles);
        // Filled on every core: a run's records lie in its part, each run's place in listed known.
        const unsigned nShares = SharesFor(nFiles, std::size_t{1} << 15);
        RunShares(nShares, {}, [&](unsigned share, const std::stop_token&) {
            const ShareRange range = RangeOf(runs.size(), share, nShares);
            for (std::size_t r = range.begin; r < range.end; ++r) {
                const ListedRun& run = runs[r];
                const std::size_t end = r + 1 < runs.size() ? runs[r + 1].start : nFiles;
                for (std::size_t i = run.start; i < end; ++i) {
                    listed[i] = &(*run.records)[run.first + (i - run.start)];
                    hashes[i] = (*run.hashes)[run.first + (i - run.start)];
                }
            }
        });
    } catch (const std::bad_alloc&) {
        // No room to list them: as a listing that breaks off at once.
        runs.clear();
        listed.clear();
        hashes.clear();
    }
    const auto recordAt = [&runs](std::size_t i) -> const clsFile& {
        const auto after = std::upper_bound(
            runs.begin(), runs.end(), i,
            [](std::size_t index, const ListedRun& run) { return index < run.start; });
        const ListedRun& run = *(after - 1);
        return (*run.records)[run.first + (i - run.start)];
    };
    return KeyedSetOf(store, std::move(listed), pLeftOut, {std::move(hashes), maker.AllAscii()},
                      recordAt);
}

}  // namespace pairsift
