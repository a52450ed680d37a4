// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "core/platform.h"
#include "ui/app_icon.h"
#include "ui/frm_compare.h"

int main(int argc, char* argv[]) {
    pairsift::platform::ReleaseFreedMemoryPromptly();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(pairsift::AppIcon());
    pairsift::frmCompare frm;
    frm.show();
    // Closing the main window, the last visible one, ends the loop; a hidden chooser does not
    // count.
    return QApplication::exec();
}
