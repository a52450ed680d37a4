// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "core/tree_walk.h"

namespace pairsift {

// Why a folder of a tree was not read, as the window and the command line tell it.
[[nodiscard]] QString SkipReasonText(const tree::SkippedDirectory& oDir);

}  // namespace pairsift
