// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/parallel.h"

#include <algorithm>

#include "core/platform.h"

namespace pairsift {

unsigned SharesFor(std::size_t nItems, std::size_t nPerShare) {
    const std::size_t nWorth = nItems / std::max<std::size_t>(nPerShare, 1);
    if (nWorth <= 1) return 1;
    return static_cast<unsigned>(std::min<std::size_t>(nWorth, platform::UsableCores()));
}

}  // namespace pairsift
