// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/measure.h"

#include <malloc.h>

#include <algorithm>
#include <limits>

namespace pairsift::bench {

double Median(std::vector<double> v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    if (v.size() % 2) return v[mid];
    const double below = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return (below + v[mid]) / 2;
}

std::size_t HeapInUse() {
    // Large blocks are mapped apart from the heap (the program asks for that): count them too.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace pairsift::bench
