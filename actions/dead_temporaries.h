// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The hidden temporary files that a copy or a list file is written into before it takes its name
// (PendingFile), as a clean-up sees them. On every platform their name says which process writes
// them, ".pairsift-HOST-PID-START-RANDOM.tmp" (the owner of process_owner.h), and a writer that is
// still writing keeps others from taking the file away (POSIX: a lock; Windows: a handle that
// shares nothing). A pending file that its writer has closed, waiting to be named, is protected by
// its name alone: its owner still runs.
//
// RemoveDeadTemporaries is written once (dead_temporaries.cpp) over the two primitives below, which
// each platform gives (dead_temporaries_posix.cpp, dead_temporaries_win.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "actions/process_owner.h"

namespace pairsift {

// The hidden name of a temporary that owner writes; nRandom tells apart one process's files.
std::string TemporaryName(const ProcessOwner& owner, std::uint64_t nRandom);

// The owner that a hidden temporary's name tells; false for any other name, also for a name in
// the temporary's form that carries no owner (nothing can prove such a writer gone).
[[nodiscard]] bool ParseTemporaryName(std::string_view sName, ProcessOwner& owner);

// Removes from sDir the hidden temporaries whose writer is no longer alive on this machine (not
// running, or its process id now belongs to a later process) and that no one holds open. A file
// that a running process writes, or has written and not yet named, is never touched. Best effort:
// a directory that cannot be listed (a write-only drop box) is left as it is. Returns how many
// files were removed.
std::size_t RemoveDeadTemporaries(const std::string& sDir);

// The platform's primitives.
namespace temporaries {

// Calls onName with each name in sDir that starts with sPrefix. False when sDir cannot be listed.
[[nodiscard]] bool ForEachName(const std::string& sDir, std::string_view sPrefix,
                               const std::function<void(const std::string&)>& onName);

// Removes the entry sName of sDir if it is a regular file that no one holds: it is opened first so
// that a live writer's file is refused (POSIX: its lock is taken; Windows: it shares nothing), and
// a file that cannot be opened, one that cannot be proved free, stays. Returns whether it was
// removed.
[[nodiscard]] bool RemoveUnheld(const std::string& sDir, const std::string& sName);

}  // namespace temporaries
}  // namespace pairsift
