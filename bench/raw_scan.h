// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace pairsift::bench {

// The reference for the physical limit of reading one directory on one thread: one getdents64
// stream and one fstatat per entry, nothing kept. Returns how many entries were statted.
std::size_t RawScan(const std::string& sDirectory);

}  // namespace pairsift::bench
