// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <mutex>

#include "actions/process_owner.h"
#include "core/win_handle.h"

namespace pairsift {
namespace {

// Identifies processes by their creation time and the computer's name, using short-lived handles.
// StartTimeOf and LookUpProcess open the process and wait on it for 0 ms to see whether it still
// runs. ThisProcess caches this process's identity under a mutex.
std::uint64_t Ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// When a process was created, in 100 ns ticks since 1601; 0 when that cannot be told.
std::uint64_t CreatedAt(HANDLE hProcess) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(hProcess, &created, &exited, &kernel, &user)) return 0;
    return Ticks(created);
}

win::UniqueHandle OpenToLookAt(ProcessId nPid) {
    // Waiting on the handle needs SYNCHRONIZE; GetProcessTimes needs the query right.
    return win::UniqueHandle(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, nPid));
}

}  // namespace

unsigned long long StartTimeOf(ProcessId nPid) {
    if (nPid == GetCurrentProcessId()) return CreatedAt(GetCurrentProcess());
    const win::UniqueHandle h = OpenToLookAt(nPid);
    // A process that has ended can still be opened while someone holds a handle to it. Its handle
    // is then signalled, so only WAIT_TIMEOUT means it runs.
    if (!h || WaitForSingleObject(h.get(), 0) != WAIT_TIMEOUT) return 0;
    return CreatedAt(h.get());
}

std::optional<std::int64_t> StartedAtNs(ProcessId nPid) {
    constexpr std::int64_t kTicksTo1970 = 116444736000000000;
    const unsigned long long nTicks = StartTimeOf(nPid);
    if (nTicks == 0) return std::nullopt;
    // 116444736010000000 ticks leave 10000000 after the subtraction, which is 1000000000 ns, one
    // second into 1970.
    return (static_cast<std::int64_t>(nTicks) - kTicksTo1970) * 100;
}

std::uint32_t HostTag() {
    wchar_t sHost[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD nLength = MAX_COMPUTERNAME_LENGTH + 1;
    // nLength goes in as the buffer size and comes back as the length without the terminator,
    // which bounds the loop below.
    if (!GetComputerNameW(sHost, &nLength)) return 0;
    std::uint32_t nHash = 2166136261u;
    for (DWORD i = 0; i < nLength; ++i) nHash = (nHash ^ sHost[i]) * 16777619u;
    return nHash;
}

ProcessOwner ThisProcess() {
    static std::mutex mutex;
    static ProcessOwner us;
    const std::lock_guard<std::mutex> lock(mutex);
    if (us.pid != GetCurrentProcessId())
        us = {HostTag(), GetCurrentProcessId(), StartTimeOf(GetCurrentProcessId())};
    return us;
}

ProcessLook LookUpProcess(ProcessId nPid) {
    const win::UniqueHandle h = OpenToLookAt(nPid);
    // Denied access proves that a process has the id; other errors count as no process.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED ? ProcessLook::Hidden : ProcessLook::None;
    return WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT ? ProcessLook::Running
                                                           : ProcessLook::None;
}

}  // namespace pairsift
