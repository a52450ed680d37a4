// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scan.h"

#include <deque>

#include "core/fix_path.h"
#include "core/platform.h"

namespace pairsift {

namespace {

// The records of one scan live side by side in one block that every handed-out record keeps alive
// (aliasing shared_ptr): no allocation and no reference count per record.
using RecordStore = std::deque<clsFile>;

}  // namespace

FileSetPtr ScanDirectory(const std::string& sDirectory) {
    FileSetPtr oFiles;
    try {
        oFiles = FileSet::create();
        const SharedText strPath(FixPath(sDirectory));
        auto store = std::make_shared<RecordStore>();
        platform::ListPlainFiles(strPath, [&](const platform::PlainFile& file) {
            if (oFiles->empty()) oFiles->reserve(file.listed, true);
            clsFile& record = store->emplace_back();
            record.FileName.assign(file.name);
            record.FileSize = file.size;
            record.FilePath = strPath;
            record.Identity = file.identity;
            // Of two names equal under the fold only the first is kept.
            if (!oFiles->append(std::shared_ptr<clsFile>(store, &record), record.FileName))
                store->pop_back();
        });
    } catch (...) {
        // Out of memory part-way: keep what was gathered, as for a listing that breaks off.
        if (!oFiles) {
            try {
                oFiles = FileSet::create();
            } catch (...) {
            }
        }
    }
    return oFiles;
}

}  // namespace pairsift
