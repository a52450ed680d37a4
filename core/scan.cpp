// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scan.h"

#include <algorithm>
#include <new>
#include <span>
#include <vector>

#include "core/bulk_vector.h"
#include "core/fix_path.h"
#include "core/parallel.h"
#include "core/record_store.h"

namespace pairsift {

FileSetPtr ScanDirectory(const std::string& sDirectory, std::stop_token stop,
                         platform::ListProgress* pProgress, std::vector<LeftOutFile>* pLeftOut) {
    if (pLeftOut) pLeftOut->clear();
    auto store = std::make_shared<RecordStore>();
    const std::string sPath = FixPath(sDirectory);
    const SharedText strPath(sPath);  // counted: the store keeps it for every record
    // The records in listing order: the n-th is store->records[n]. Their names' key hashes are
    // found here too, while this thread waits for the next batch, not after the listing; each
    // batch's apart, so that no list of millions is copied here as it grows.
    std::vector<std::vector<std::uint32_t>> batchHashes;
    std::size_t nMade = 0;  // records made whole, each with its hash
    bool bBeyondAscii = false;
    std::string sFolded;
    platform::ListEnd end = platform::ListEnd::Complete;
    try {
        // Batch by batch while the rest is still listed and examined on other threads.
        end = platform::ListPlainFileBatches(
            sPath,
            [&](std::span<const platform::PlainFile> batch) {
                std::vector<std::uint32_t>& hashes = batchHashes.emplace_back();
                hashes.reserve(batch.size());
                for (const platform::PlainFile& file : batch) {
                    clsFile& record = store->records.emplace_back();
                    record.FileName = store->texts.add(file.name);
                    record.FileSize = file.size;
                    record.FilePath = store->texts.borrow(strPath);
                    record.Identity = file.identity;
                    hashes.push_back(FileSet::KeyHash(file.name, sFolded, &bBeyondAscii));
                    ++nMade;
                }
            },
            stop, pProgress);
    } catch (const std::bad_alloc&) {
        // Out of memory part-way: keep what was made whole, as for a listing that breaks off.
        store->records.resize(nMade);
    }
    if (end == platform::ListEnd::Stopped || stop.stop_requested()) return nullptr;

    // The list and the hashes the set is built of, filled on every core.
    FileSet::Records listed;
    BulkVector<std::uint32_t> hashes;
    try {
        listed.resize(nMade);
        hashes.resize(nMade);
    } catch (const std::bad_alloc&) {
        // No room to list them: as a listing that breaks off at once.
        listed = {};
        hashes = {};
        nMade = 0;
    }
    std::vector<std::size_t> batchFirst;  // each batch's first record
    for (std::size_t n = 0; const std::vector<std::uint32_t>& batch : batchHashes) {
        if (n >= nMade) break;
        batchFirst.push_back(n);
        n += batch.size();
    }
    const auto nShares = static_cast<unsigned>(std::clamp<std::size_t>(
        batchFirst.size(), 1, SharesFor(nMade, std::size_t{1} << 15)));
    RunShares(nShares, {}, [&](unsigned share, const std::stop_token&) {
        const ShareRange range = RangeOf(batchFirst.size(), share, nShares);
        for (std::size_t b = range.begin; b < range.end; ++b) {
            const std::size_t first = batchFirst[b];
            const std::size_t count = std::min(batchHashes[b].size(), nMade - first);
            std::copy_n(batchHashes[b].begin(), count, hashes.begin() + first);
            auto record = store->records.begin() + static_cast<std::ptrdiff_t>(first);
            for (std::size_t i = first; i < first + count; ++i, ++record) listed[i] = &*record;
        }
    });
    std::vector<std::vector<std::uint32_t>>().swap(batchHashes);
    return KeyedSetOf(store, std::move(listed), pLeftOut, {std::move(hashes), !bBeyondAscii});
}

}  // namespace pairsift
