// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/record_store.h"

#include <new>

#include "core/platform.h"

namespace pairsift {

FileSetPtr KeyedSetOf(const std::shared_ptr<RecordStore>& store, FileSet::Records listed,
                      std::vector<LeftOutFile>* pLeftOut, KeyHashes hashes) {
    return KeyedSetOf(store, std::move(listed), pLeftOut, std::move(hashes),
                      [&](std::size_t i) -> const clsFile& { return store->records[i]; });
}

FileSetPtr KeyedSetOf(const std::shared_ptr<RecordStore>& store, FileSet::Records listed,
                      std::vector<LeftOutFile>* pLeftOut, KeyHashes hashes,
                      const std::function<const clsFile&(std::size_t)>& recordAt) {
    FileSetPtr oFiles = FileSet::create();
    // Of two names equal under the fold only the first is kept; the others are remembered for
    // the caller, and only they are looked up again.
    std::vector<std::size_t> refused;
    const std::size_t nListed = listed.size();
    try {
        refused = oFiles->appendAllKeyed(std::move(listed), store, platform::UsableCores(),
                                         std::move(hashes));
    } catch (const std::bad_alloc&) {
        // No room to build the set at once: one record after another, as far as they go.
        refused.clear();
        for (std::size_t i = 0; i < nListed; ++i) {
            const clsFile& record = recordAt(i);
            try {
                if (!oFiles->append(FileSet::Record(store, &record), RelativePath(record)))
                    refused.push_back(i);
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    if (pLeftOut) {
        try {
            for (const std::size_t i : refused) {
                const clsFile& record = recordAt(i);
                std::string sKept =
                    RelativePath(*oFiles->item(oFiles->keyPosition(RelativePath(record))));
                pLeftOut->push_back({record, std::move(sKept)});
            }
        } catch (const std::bad_alloc&) {
            // The set stands; only the account of what it left out is cut short.
        }
    }
    return oFiles;
}

}  // namespace pairsift
