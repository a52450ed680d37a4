// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace pairsift::bench {

struct SlowShareResult {
    std::string sSkipped;  // why the row could not be measured; empty when it was
    double rawSeconds = 0;
    double scanSeconds = 0;
};

// Mounts the slow FUSE share (every stat about 1 ms) with nFiles files under sBase, and measures
// the raw listing and the scan on it, median of nRuns each; then unmounts it.
SlowShareResult MeasureSlowShare(const std::string& sBase, std::size_t nFiles, int nRuns);

}  // namespace pairsift::bench
