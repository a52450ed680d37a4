// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/fix_path.h"

#include "core/platform.h"

namespace pairsift {

std::string FixPath(std::string sText) {
    // The empty test must come first, since back() on an empty string is undefined.
    if (sText.empty() || sText.back() != platform::kSeparator)
        sText.push_back(platform::kSeparator);
    return sText;
}

}  // namespace pairsift
