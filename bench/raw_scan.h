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

// A whole tree on nThreads threads (0 is taken as 1): directories taken from one shared stack,
// each opened below the root, listed with getdents64 and every entry but a directory statted
// with fstatat, nothing kept. Returns how many plain files were found.
std::size_t RawTreeWalk(const std::string& sRoot, unsigned nThreads);

}  // namespace pairsift::bench
