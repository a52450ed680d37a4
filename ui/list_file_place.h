// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where Save List proposes to write its list file.

#include <string>

namespace pairsift {

// sProgramDir (the program's own directory) when a file can be made there, as in a copy of the
// program kept where its user may write; otherwise the user's documents directory, or the home
// directory where that has none. A native path; never empty.
[[nodiscard]] std::string ListFileDirectory(const std::string& sProgramDir);

}  // namespace pairsift
