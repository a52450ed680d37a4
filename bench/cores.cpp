// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/cores.h"

#include <filesystem>
#include <string>

namespace pairsift::bench {

namespace {

// Sets the processors of every thread of this process; false if any refused.
bool SetForEveryThread(const cpu_set_t& set) {
    bool bOk = true;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        // A thread that ended since the listing has nothing left to limit.
        if (sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH) bOk = false;
    }
    return bOk && !ec;
}

}  // namespace

CoresLimit::CoresLimit(int nCores) {
    CPU_ZERO(&before_);
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t limited;
    CPU_ZERO(&limited);
    for (int cpu = 0, nTaken = 0; cpu < CPU_SETSIZE && nTaken < nCores; ++cpu) {
        if (CPU_ISSET(cpu, &before_)) {
            CPU_SET(cpu, &limited);
            ++nTaken;
        }
    }
    bOk_ = SetForEveryThread(limited);
}

CoresLimit::~CoresLimit() {
    if (CPU_COUNT(&before_) > 0) (void)SetForEveryThread(before_);
}

}  // namespace pairsift::bench
