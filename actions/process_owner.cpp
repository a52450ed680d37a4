// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/process_owner.h"

namespace pairsift {

bool IsAlive(const ProcessOwner& owner) {
    const ProcessOwner us = ThisProcess();
    if (owner.host != us.host) return true;  // another machine's: we cannot tell
    const unsigned long long nStart = StartTimeOf(owner.pid);
    if (nStart != 0) return nStart == owner.start;
    // No start time to compare (no /proc, or another user's process hidden from it): only a
    // process id that no process has proves the writer gone.
    return LookUpProcess(owner.pid) != ProcessLook::None;
}

}  // namespace pairsift
