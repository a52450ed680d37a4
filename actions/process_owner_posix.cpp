// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "actions/process_owner.h"

namespace pairsift {

// Identifies processes through /proc, the host name and kill. StartTimeOf is the base: ThisProcess
// stores its ticks for IsAlive to compare, and StartedAtNs adds them to the boot time. A start of
// 0 means unknown throughout.
unsigned long long StartTimeOf(ProcessId nPid) {
    if (nPid > INT_MAX) return 0;
    std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
    std::string sLine;
    if (!std::getline(in, sLine)) return 0;
    // The command name in parentheses may hold spaces and parentheses: count fields after the last.
    const std::size_t nClose = sLine.rfind(')');
    if (nClose == std::string::npos) return 0;
    unsigned long long nStart = 0;
    // For "7 (a) b) S 1 ...", p starts at " S 1 ...".
    const char* p = sLine.c_str() + nClose + 1;
    // Field 22 of the line is the start time; the text after ')' begins with field 3.
    for (int nField = 3; nField < 22 && *p; ++nField) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    // The loop skipped fields 3 to 21. On a shorter line p is at the end, nothing parses and the
    // result is 0.
    if (std::sscanf(p, " %llu", &nStart) != 1) return 0;
    return nStart;
}

std::uint32_t HostTag() {
    char sHost[256] = {};
    if (::gethostname(sHost, sizeof sHost - 1) != 0) return 0;
    // IsAlive compares stored tags with a fresh one, so a changed formula makes older owners look
    // like another machine's, which always count as alive.
    std::uint32_t nHash = 2166136261u;
    for (const char* p = sHost; *p; ++p)
        nHash = (nHash ^ static_cast<unsigned char>(*p)) * 16777619u;
    return nHash;
}

ProcessOwner ThisProcess() {
    static std::mutex mutex;
    static ProcessOwner us;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto nPid = static_cast<ProcessId>(::getpid());
    // us.pid starts at 0, which getpid does not return here, so the first call fills it; a forked
    // child sees a different id and refills it.
    if (us.pid != nPid) us = {HostTag(), nPid, StartTimeOf(nPid)};
    return us;
}

std::optional<std::int64_t> StartedAtNs(ProcessId nPid) {
    const unsigned long long nTicks = StartTimeOf(nPid);
    const long nPerSecond = ::sysconf(_SC_CLK_TCK);
    std::ifstream in("/proc/stat");
    long long nBoot = 0;
    for (std::string sKey; nTicks != 0 && nPerSecond > 0 && in >> sKey;) {
        if (sKey == "btime" && in >> nBoot) {
            const auto nSeconds =
                nBoot + static_cast<long long>(nTicks / static_cast<unsigned long>(nPerSecond));
            // Whole seconds only: boot at 1700000000 and 250 ticks at 100 per second give
            // 1700000002 s.
            return static_cast<std::int64_t>(nSeconds) * 1000000000;
        }
        // Skips the line's values, so that the next word read is a key.
        in.ignore(1 << 20, '\n');
    }
    return std::nullopt;
}

ProcessLook LookUpProcess(ProcessId nPid) {
    // An id beyond pid_t would turn negative and name a process group.
    if (nPid == 0 || nPid > INT_MAX) return ProcessLook::None;
    // Signal 0 only checks that the process exists and may be signalled; nothing is sent.
    if (::kill(static_cast<pid_t>(nPid), 0) == 0) return ProcessLook::Running;
    return errno == EPERM ? ProcessLook::Hidden : ProcessLook::None;
}

}  // namespace pairsift
