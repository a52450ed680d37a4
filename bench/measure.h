// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every group of the benchmark measures with: wall time, the middle of several runs, and the
// heap in use.

#include <chrono>
#include <cstddef>
#include <vector>

namespace pairsift::bench {

// The wall-clock seconds that work() takes.
template <typename Work>
double Seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value of v; of an even count, the mean of the two middle values. NaN for none, so
// that an empty measurement meets no target.
double Median(std::vector<double> v);

// The bytes the heap holds now, the large blocks it maps apart included.
std::size_t HeapInUse();

}  // namespace pairsift::bench
