// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scan.h"

#include <deque>
#include <new>

#include "core/fix_path.h"

namespace pairsift {

namespace {

// The records of one scan live side by side in one block that every handed-out record keeps alive
// (aliasing shared_ptr): no allocation and no reference count per record.
using RecordStore = std::deque<clsFile>;

}  // namespace

FileSetPtr ScanDirectory(const std::string& sDirectory, std::stop_token stop,
                         platform::ListProgress* pProgress, std::vector<LeftOutFile>* pLeftOut) {
    if (pLeftOut) pLeftOut->clear();
    FileSetPtr oFiles = FileSet::create();
    const SharedText strPath(FixPath(sDirectory));
    auto store = std::make_shared<RecordStore>();
    platform::ListEnd end = platform::ListEnd::Complete;
    try {
        end = platform::ListPlainFiles(
            strPath,
            [&](const platform::PlainFile& file) {
                if (oFiles->empty()) oFiles->reserve(file.listed, true);
                clsFile& record = store->emplace_back();
                record.FileName.assign(file.name);
                record.FileSize = file.size;
                record.FilePath = strPath;
                record.Identity = file.identity;
                // Of two names equal under the fold only the first is kept; the others are
                // remembered for the caller, and only they are looked up again.
                if (oFiles->append(std::shared_ptr<clsFile>(store, &record), record.FileName))
                    return;
                if (pLeftOut) {
                    std::string sKept =
                        oFiles->item(oFiles->keyPosition(record.FileName))->FileName;
                    pLeftOut->push_back({std::move(record), std::move(sKept)});
                }
                store->pop_back();
            },
            stop, pProgress);
    } catch (const std::bad_alloc&) {
        // Out of memory part-way: keep what was gathered, as for a listing that breaks off. A
        // record made but not appended is harmless: it only waits in the store.
    }
    if (end == platform::ListEnd::Stopped || stop.stop_requested()) {
        if (pLeftOut) pLeftOut->clear();
        return nullptr;
    }
    return oFiles;
}

}  // namespace pairsift
