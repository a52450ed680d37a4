// SPDX-License-Identifier: GPL-3.0-or-later
// One action on the fixture of crash_fixture.h, on mounted volumes, stopping at every system call
// that decides what a power cut leaves (crash_stops.h). The fixture itself is flushed first, so the
// disks start from it; what the action writes reaches them only as the action flushes it.
#pragma once

#include <string>
#include <vector>

#include "tests/crash/crash_fixture.h"

namespace pairsift::crash {

// Builds the fixture on the volumes' roots (one, or two for UsesTwoVolumes), runs the action with
// its stops and, after it returned, stops three times more: before anything else reaches the disk,
// after a journal commit such as the file system's timer makes on its own, and after a flush of
// each file system. Returns 0 when the action did everything it was given; otherwise says what it
// did not on stderr and returns 1.
int RunAction(Action eAction, unsigned nFiles, unsigned nSeed,
              const std::vector<std::string>& roots);

// The model's own proof on one volume: a file written without a flush (stop "probe: unflushed"),
// then flushed (stop "probe: flushed").
int RunProbe(const std::string& sRoot);

// The probe's file, as it should be found in the state of the one or the other stop.
inline constexpr const char* kProbeName = "probe.bin";
inline constexpr std::size_t kProbeSize = 1024 * 1024;

}  // namespace pairsift::crash
