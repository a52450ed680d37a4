// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scan_tree.h"

#include <new>

#include "core/fix_path.h"
#include "core/platform.h"
#include "core/record_store.h"

namespace pairsift {

FileSetPtr ScanTree(const std::string& sDirectory, std::stop_token stop,
                    tree::WalkProgress* pProgress, std::vector<LeftOutFile>* pLeftOut,
                    std::vector<tree::SkippedDirectory>* pSkipped) {
    if (pLeftOut) pLeftOut->clear();
    if (pSkipped) pSkipped->clear();
    tree::TreeWalk walk = tree::WalkTree(sDirectory, stop, pProgress);
    if (walk.stopped || stop.stop_requested()) return nullptr;
    if (walk.rootError) {
        if (pSkipped)
            pSkipped->push_back({std::string(), tree::SkipReason::Unreadable, walk.rootError});
        return FileSet::create();
    }
    if (pSkipped) *pSkipped = std::move(walk.skipped);
    auto store = std::make_shared<RecordStore>();
    const SharedText strPath(FixPath(sDirectory));  // counted: the store keeps it for every record
    std::size_t nFiles = 0;
    for (const tree::TreeDirectory& dir : walk.directories) nFiles += dir.files.size();
    // The records in the walk's order, each named by its path below the directory.
    std::vector<const clsFile*> listed;
    std::string sName;
    try {
        listed.reserve(nFiles);
        for (tree::TreeDirectory& dir : walk.directories) {
            for (std::size_t i = 0; i < dir.files.size(); ++i) {
                const tree::TreeFile file = dir.files[i];
                sName.clear();
                if (!dir.path.empty()) sName.append(dir.path).push_back(platform::kSeparator);
                sName.append(file.name);
                clsFile& record = store->records.emplace_back();
                record.FileName = store->texts.add(sName);
                record.FileSize = file.size;
                record.FilePath = store->texts.borrow(strPath);
                record.Identity = file.identity;
                listed.push_back(&record);
            }
            dir.files = {};  // what the walk held for this folder is no longer needed
        }
    } catch (const std::bad_alloc&) {
        // As for a directory: keep what was gathered.
    }
    return KeyedSetOf(store, std::move(listed), pLeftOut);
}

}  // namespace pairsift
