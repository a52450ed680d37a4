// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's texts in the user's language. Its own translations (pairsift_<language>.qm) are
// looked for where the package installs them (share/pairsift/translations beside the program's
// bin directory), then beside the program (the Windows zip, a build tree). Qt's own texts (the
// standard buttons) come from Qt's translations (qtbase_<language>.qm), from Qt's directory or
// beside the program. Where nothing is found the English texts stay.

#include <QLocale>
#include <QStringList>

namespace pairsift {

// Where the program's own translations are looked for, in order.
QStringList TranslationDirs();

// Installs, on the application, the translations of `locale` found in `dirs` (the program's) and
// in Qt's directory or `dirs` (Qt's); true when the program's own was found. Call once, after the
// application object is made and before any window is built.
bool InstallTranslations(const QLocale& locale = QLocale::system(),
                         const QStringList& dirs = TranslationDirs());

}  // namespace pairsift
