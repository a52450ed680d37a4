// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every window test: its settings file lies where none can be made (below /dev/null),
// so each test starts from the window's defaults whatever another one chose, and no test reads or
// writes the user's own settings, however it is run. Tests of remembering set a place of their own
// (see private_settings.h).
#include <QtGlobal>

#include "tests/ui/private_settings.h"

namespace {

void RememberNothing() {
    qputenv("XDG_CONFIG_HOME", pairsift::testing::kNoSettingsHome);
}

}  // namespace

Q_CONSTRUCTOR_FUNCTION(RememberNothing)
