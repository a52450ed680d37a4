// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace pairsift {

// The icon that every window carries: the 16, 32 and 48 px images built into the program, so it
// shows even when the program runs from its build directory, uninstalled.
QIcon AppIcon();

}  // namespace pairsift
