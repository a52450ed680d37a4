// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which process left something behind (a hidden temporary, an aside area), told by its process id
// and start time, and whether that process still runs. Process ids are reused; an id together with
// its start time names one process. The look-ups of one process are the platform's
// (process_owner_posix.cpp: Linux's /proc and kill(2); process_owner_win.cpp: OpenProcess and
// GetProcessTimes); IsAlive is written once over them (process_owner.cpp).

#include <cstdint>
#include <optional>

namespace pairsift {

using ProcessId = std::uint32_t;

struct ProcessOwner {
    std::uint32_t host = 0;  // HostTag() of the machine it ran on
    ProcessId pid = 0;
    unsigned long long start = 0;  // StartTimeOf(pid) when it ran
};

// When process nPid started, in the platform's own unit (POSIX: clock ticks since boot; Windows:
// 100 ns ticks since 1601); 0 when it cannot be read (no such process, another user's process
// hidden from this one, or no /proc).
unsigned long long StartTimeOf(ProcessId nPid);

// The same start as nanoseconds since 1970, to compare with a file's times; nullopt when it
// cannot be read.
std::optional<std::int64_t> StartedAtNs(ProcessId nPid);

// A short tag of this machine's name: a directory on a share may hold what processes of other
// machines left, whose process ids mean nothing here.
std::uint32_t HostTag();

// This process; looked up again after a fork, whose child is another process.
ProcessOwner ThisProcess();

// What this user can tell of process nPid right now.
enum class ProcessLook {
    None,     // no process has that id
    Running,  // a process of that id runs, and this user may signal or open it
    Hidden,   // a process of that id runs, and belongs to someone this user may not reach
};
ProcessLook LookUpProcess(ProcessId nPid);

// Whether owner may still run: another machine's always may (nothing here can tell); on this one,
// its id must lead to a process of its start time. Where no start time can be read, only an id
// that no process has proves it gone.
[[nodiscard]] bool IsAlive(const ProcessOwner& owner);

}  // namespace pairsift
