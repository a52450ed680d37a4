// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scan_tree.h"

#include <deque>
#include <new>

#include "core/fix_path.h"
#include "core/platform.h"

namespace pairsift {

FileSetPtr ScanTree(const std::string& sDirectory, std::stop_token stop,
                    tree::WalkProgress* pProgress, std::vector<LeftOutFile>* pLeftOut,
                    std::vector<tree::SkippedDirectory>* pSkipped) {
    if (pLeftOut) pLeftOut->clear();
    if (pSkipped) pSkipped->clear();
    tree::TreeWalk walk = tree::WalkTree(sDirectory, stop, pProgress);
    if (walk.stopped || stop.stop_requested()) return nullptr;
    FileSetPtr oFiles = FileSet::create();
    if (walk.rootError) {
        if (pSkipped)
            pSkipped->push_back({std::string(), tree::SkipReason::Unreadable, walk.rootError});
        return oFiles;
    }
    if (pSkipped) *pSkipped = std::move(walk.skipped);
    const SharedText strPath(FixPath(sDirectory));
    std::size_t nFiles = 0;
    for (const tree::TreeDirectory& dir : walk.directories) nFiles += dir.files.size();
    // The records of one scan live side by side in one block, as ScanDirectory keeps them.
    auto store = std::make_shared<std::deque<clsFile>>();
    try {
        oFiles->reserve(nFiles, true);
        for (tree::TreeDirectory& dir : walk.directories) {
            for (std::size_t i = 0; i < dir.files.size(); ++i) {
                const tree::TreeFile file = dir.files[i];
                clsFile& record = store->emplace_back();
                if (!dir.path.empty()) {
                    record.FileName.reserve(dir.path.size() + 1 + file.name.size());
                    record.FileName.append(dir.path).push_back(platform::kSeparator);
                }
                record.FileName.append(file.name);
                record.FileSize = file.size;
                record.FilePath = strPath;
                record.Identity = file.identity;
                if (oFiles->append(std::shared_ptr<clsFile>(store, &record), record.FileName))
                    continue;
                if (pLeftOut) {
                    std::string sKept =
                        oFiles->item(oFiles->keyPosition(record.FileName))->FileName;
                    pLeftOut->push_back({std::move(record), std::move(sKept)});
                }
                store->pop_back();
            }
            // What the walk held for this directory is no longer needed.
            dir.files = {};
        }
    } catch (const std::bad_alloc&) {
        // As for a directory: keep what was gathered.
    }
    return oFiles;
}

}  // namespace pairsift
