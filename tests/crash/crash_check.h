// SPDX-License-Identifier: GPL-3.0-or-later
// What a crash state of an action must hold, checked on its volumes once mounted again (their
// journals replayed): no file of the user is lost or left incomplete under its name.
#pragma once

#include <string>
#include <vector>

#include "tests/crash/crash_fixture.h"

namespace pairsift::crash {

struct Violation {
    std::string file;      // relative to its volume's root
    std::string found;     // what the name held
    std::string expected;  // what it could have held
};

struct StateCheck {
    // The current sentinel's data is on disk: a flush from outside (a machine-wide sync) touched
    // the state, which then proves nothing about the action's own flushes.
    bool discarded = false;
    std::vector<Violation> violations;
};

// roots and sentinels per volume, as the stop that took the state named them.
StateCheck CheckState(Action eAction, unsigned nFiles, unsigned nSeed,
                      const std::vector<std::string>& roots,
                      const std::vector<std::string>& sentinels);

// The probe's file in a state: an unflushed one must be missing or empty, a flushed one complete.
// Empty when it is as it must be; otherwise what was found.
std::string CheckProbe(const std::string& sRoot, bool bFlushed);

}  // namespace pairsift::crash
