// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scan.h"

#include <new>
#include <span>

#include "core/fix_path.h"
#include "core/record_store.h"

namespace pairsift {

FileSetPtr ScanDirectory(const std::string& sDirectory, std::stop_token stop,
                         platform::ListProgress* pProgress, std::vector<LeftOutFile>* pLeftOut) {
    if (pLeftOut) pLeftOut->clear();
    auto store = std::make_shared<RecordStore>();
    const std::string sPath = FixPath(sDirectory);
    const SharedText strPath(sPath);  // counted: the store keeps it for every record
    // The records in listing order; the n-th is store->records[n]. Their names' key hashes are
    // found here too, while this thread waits for the next batch, not after the listing.
    FileSet::Records listed;
    BulkVector<std::uint32_t> hashes;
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
                    record.Identity = file.identity;
                    listed.push_back(&record);
                    hashes.push_back(FileSet::KeyHash(file.name, sFolded, &bBeyondAscii));
                }
            },
            stop, pProgress);
    } catch (const std::bad_alloc&) {
        // Out of memory part-way: keep what was gathered, as for a listing that breaks off. A
        // record made but not listed is harmless: it only waits in the store.
        if (hashes.size() != listed.size()) hashes = {};  // the set's build then makes them
    }
    if (end == platform::ListEnd::Stopped || stop.stop_requested()) return nullptr;

    return KeyedSetOf(store, std::move(listed), pLeftOut, {std::move(hashes), !bBeyondAscii});
}

}  // namespace pairsift
