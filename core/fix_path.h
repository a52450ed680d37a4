// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pairsift {

// Returns sText ending with the platform's directory separator ('/' here, '\' on Windows), adding
// one when the last character is not already a separator. FixPath("") is the separator alone.
std::string FixPath(std::string sText);

}  // namespace pairsift
