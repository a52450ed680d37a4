// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "actions/process_owner.h"

namespace pairsift {

unsigned long long StartTimeOf(pid_t nPid) {
    std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
    std::string sLine;
    if (!std::getline(in, sLine)) return 0;
    // The command name in parentheses may hold spaces and parentheses: count fields after the last.
    const std::size_t nClose = sLine.rfind(')');
    if (nClose == std::string::npos) return 0;
    unsigned long long nStart = 0;
    const char* p = sLine.c_str() + nClose + 1;
    // Field 22 of the line is the start time; the text after ')' begins with field 3.
    for (int nField = 3; nField < 22 && *p; ++nField) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    if (std::sscanf(p, " %llu", &nStart) != 1) return 0;
    return nStart;
}

std::uint32_t HostTag() {
    char sHost[256] = {};
    if (::gethostname(sHost, sizeof sHost - 1) != 0) return 0;
    std::uint32_t nHash = 2166136261u;
    for (const char* p = sHost; *p; ++p)
        nHash = (nHash ^ static_cast<unsigned char>(*p)) * 16777619u;
    return nHash;
}

ProcessOwner ThisProcess() {
    static std::mutex mutex;
    static ProcessOwner us;
    const std::lock_guard<std::mutex> lock(mutex);
    if (us.pid != ::getpid()) us = {HostTag(), ::getpid(), StartTimeOf(::getpid())};
    return us;
}

bool IsAlive(const ProcessOwner& owner) {
    const ProcessOwner us = ThisProcess();
    if (owner.host != us.host) return true;  // another machine's: we cannot tell
    const unsigned long long nStart = StartTimeOf(owner.pid);
    if (nStart != 0) return nStart == owner.start;
    // No start time to compare (no /proc, or another user's process hidden from it): only a
    // process id that no process has proves the writer gone.
    return ::kill(owner.pid, 0) == 0 || errno == EPERM;
}

}  // namespace pairsift
