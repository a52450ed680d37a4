// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pairsift::bench {

// One file action timed beside the command that does the same work, in the same run: each figure
// is the median of the runs, each run on fresh files of its own, the two taking turns.
struct ActionTiming {
    double ours = 0;      // seconds
    double baseline = 0;  // seconds
};

// Copy of 10,000 files of 100 KB into an empty directory, beside `cp -p -r` followed by syncfs(2)
// of the target's file system (what Copy flushes; not a machine-wide sync).
ActionTiming CopySmallFiles(const std::string& sBase, int nRuns);

// Copy of 20 files of 50 MB, beside `cp -p -r` followed by syncfs(2) of the target's file system.
ActionTiming CopyLargeFiles(const std::string& sBase, int nRuns);

// Move of 10,000 small files to another directory of the same file system, beside `mv`.
ActionTiming MoveSmallFiles(const std::string& sBase, int nRuns);

// Delete of 100,000 empty files as the New class (no other copies to prove), beside `rm -rf` of
// the same files, each on a fresh directory of them.
ActionTiming DeleteManyFiles(const std::string& sBase, int nRuns);

}  // namespace pairsift::bench
