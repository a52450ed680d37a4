// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace pairsift::bench {

struct ContentCheckResult {
    std::size_t nPairs = 0;
    double ourSeconds = 0;  // CompareContents over every pair
    // This process reading both files of each pair and comparing them with memcmp, one pair after
    // another: the reference, timed in turns with ours and with the Delete.
    double referenceSeconds = 0;
    double cmpSeconds = 0;     // `cmp -s` over every pair, one process each: for information
    double deleteSeconds = 0;  // DeleteFiles of the Same class with the byte-for-byte check
    bool bAllEqual = false;    // and every file was deleted
};

// Makes (once) under sBase nPairs files of nBytes and a true copy of each in another directory,
// then compares every pair from a warm cache, `runs` times each: the reference, ours and the Delete
// take turns, and cmp runs after them. The figures are medians. The Delete runs on hard links of
// the files, made afresh for each run, after a scan and a comparison as the window makes them.
ContentCheckResult MeasureContentCheck(const std::string& sBase, std::size_t nPairs,
                                       std::size_t nBytes, int runs);

}  // namespace pairsift::bench
