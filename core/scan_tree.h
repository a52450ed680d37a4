// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "core/scan.h"
#include "core/tree_walk.h"

namespace pairsift {

// Reads the plain files of a whole tree (WalkTree's rules) into a new set, as ScanDirectory reads
// one directory: one record per file, keyed by its name, where the name is the file's path
// relative to sDirectory (components joined by the platform's separator, "Photos/2019/a.jpg"),
// so that files are matched by where they lie in the tree, with the fold applied to every
// component. A record keeps its folder in FilePath, FixPath(sDirectory) followed by the relative
// folder, shared by the folder's files, and its bare name in FileName (see clsFile), so FullPath is
// the file's own path and RelativePath its key.
// The records come in the walk's order (directory by directory, depth first).
//
// pLeftOut receives the files whose relative path equals a kept file's under the fold, as for
// ScanDirectory. pSkipped, when given, receives the directories the walk did not read (another
// file system, reached twice, unreadable, vanished), for the caller to tell the user once.
//
// A root that cannot be opened gives an empty set, as for ScanDirectory (and is the one entry of
// pSkipped, with path ""). A requested stop gives no set (null) and nothing in the lists.
FileSetPtr ScanTree(const std::string& sDirectory, std::stop_token stop = {},
                    tree::WalkProgress* pProgress = nullptr,
                    std::vector<LeftOutFile>* pLeftOut = nullptr,
                    std::vector<tree::SkippedDirectory>* pSkipped = nullptr);

}  // namespace pairsift
