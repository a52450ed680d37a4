// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which process left something behind (a hidden temporary, an aside area), told by its process id
// and start time, and whether that process still runs. Process ids are reused; an id together with
// its start time names one process. POSIX only (Linux's /proc gives the start times).

#include <sys/types.h>

#include <cstdint>

namespace pairsift {

struct ProcessOwner {
    std::uint32_t host = 0;  // HostTag() of the machine it ran on
    pid_t pid = 0;
    unsigned long long start = 0;  // StartTimeOf(pid) when it ran
};

// Ticks since boot at which process nPid started; 0 when it cannot be read (no such process,
// another user's process hidden from this one, or no /proc).
unsigned long long StartTimeOf(pid_t nPid);

// A short tag of this machine's name: a directory on a share may hold what processes of other
// machines left, whose process ids mean nothing here.
std::uint32_t HostTag();

// This process; looked up again after a fork, whose child is another process.
ProcessOwner ThisProcess();

// Whether owner may still run: another machine's always may (nothing here can tell); on this one,
// its id must lead to a process of its start time. Where no start time can be read, only an id
// that no process has proves it gone.
bool IsAlive(const ProcessOwner& owner);

}  // namespace pairsift
