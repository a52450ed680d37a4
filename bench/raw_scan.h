// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The references a scan is measured against: what reading one directory costs with nothing kept
// and nothing decided, on one thread or on several.

#include <cstddef>
#include <string>

namespace pairsift::bench {

// One getdents64 stream and one fstatat per entry, on one thread, nothing kept. Returns how many
// entries were statted.
std::size_t RawScan(const std::string& sDirectory);

// The same on nThreads threads: one getdents64 stream on the calling thread, whose buffers are
// handed as they come to the threads that stat them, and the calling thread stats too once the
// listing is done. nThreads counts the calling thread; 0 is taken as 1. Returns how many entries
// were statted.
std::size_t RawScanThreads(const std::string& sDirectory, unsigned nThreads);

// The getdents64 stream alone, no stat: the floor of listing a directory whose entries' types are
// told by the listing. Returns how many entries were listed.
std::size_t RawList(const std::string& sDirectory);

}  // namespace pairsift::bench
