// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace pairsift::bench {

// Makes (once) a directory of nFiles plain files with realistic names and sparse sizes under sBase,
// and returns its path. A finished directory is marked by a file beside it, so later runs reuse it.
std::string MakeFixture(const std::string& sBase, std::size_t nFiles);

// The name of the i-th fixture file: 12 to 30 characters, like camera images, reports and backups.
std::string FixtureName(std::size_t i);

}  // namespace pairsift::bench
