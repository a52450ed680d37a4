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
    // found here too, while this thread waits for the next batch, not after the listing. They
    // grow in a plain vector, which moves its memory at once as it grows and, large, lies apart
    // from the records: small blocks among the records' would stay in the heap once freed.
    std::vector<std::uint32_t> hashesMade;
    bool bBeyondAscii = false;
    std::string sFolded;
    platform::ListEnd end = platform::ListEnd::Complete;
    try {
        // Batch by batch while the rest is still listed and examined on other threads.
        end = platform::ListPlainFileBatches(
            sPath,
            [&](std::span<const platform::PlainFile> batch) {
                for (const platform::PlainFile& file : batch) {
                    clsFile& record = store->records.emplace_back();
                    record.FileName = store->texts.add(file.name);
                    record.FileSize = file.size;
                    record.FilePath = store->texts.borrow(strPath);
                    record.Identity = file.identity & kIdentityBits;
                    hashesMade.push_back(FileSet::KeyHash(file.name, sFolded, &bBeyondAscii));
                }
            },
            stop, pProgress);
    } catch (const std::bad_alloc&) {
        // Out of memory part-way: keep the records made whole, each with its hash, as for a
        // listing that breaks off.
        store->records.resize(hashesMade.size());
    }
    if (end == platform::ListEnd::Stopped || stop.stop_requested()) return nullptr;

    // The list and the hashes the set is built of, filled on every core.
    std::size_t nMade = hashesMade.size();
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
    const unsigned nShares = SharesFor(nMade, std::size_t{1} << 15);
    RunShares(nShares, {}, [&](unsigned share, const std::stop_token&) {
        const ShareRange range = RangeOf(nMade, share, nShares);
        std::copy(hashesMade.begin() + static_cast<std::ptrdiff_t>(range.begin),
                  hashesMade.begin() + static_cast<std::ptrdiff_t>(range.end),
                  hashes.begin() + static_cast<std::ptrdiff_t>(range.begin));
        for (std::size_t i = range.begin; i < range.end; ++i) listed[i] = &store->records[i];
    });
    std::vector<std::uint32_t>().swap(hashesMade);
    return KeyedSetOf(store, std::move(listed), pLeftOut, {std::move(hashes), !bBeyondAscii});
}

}  // namespace pairsift
