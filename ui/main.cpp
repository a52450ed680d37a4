// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QTimer>
#include <iostream>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

#include "core/platform.h"
#include "ui/app_icon.h"
#include "ui/command_line.h"
#include "ui/frm_compare.h"
#include "ui/translations.h"

int main(int argc, char* argv[]) {
    pairsift::platform::ReleaseFreedMemoryPromptly();
    pairsift::SetApplicationIdentity();
    // Help, version and the list for scripts need no display.
    if (pairsift::NeedsNoWindow(argc, argv)) {
        const pairsift::CommandLine oLine = pairsift::ParseCommandLine(argc, argv);
        if (oLine.mode == pairsift::CommandLine::Mode::Exit) return oLine.exitStatus;
        if (oLine.mode == pairsift::CommandLine::Mode::List) {
#ifdef _WIN32
            // The paths go out as the list file holds them: no CR added before their LF.
            (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
            std::ios::sync_with_stdio(false);
            return pairsift::RunList(oLine, std::cout, std::cerr);
        }
    }
    QApplication app(argc, argv);
    // Before anything shows a text: the user's language where the program has it.
    (void)pairsift::InstallTranslations();
    // What is left once Qt has taken its own options.
    const pairsift::CommandLine oLine = pairsift::ParseCommandLine(argc, argv);
    if (oLine.mode != pairsift::CommandLine::Mode::Window) return oLine.exitStatus;
    QApplication::setWindowIcon(pairsift::AppIcon());
    pairsift::frmCompare frm;
    frm.show();
    // The keyboard is the window's from the start: a window manager gives it, a bare display
    // would not.
    frm.activateWindow();
    // Directories given on the command line are read once the window is there to show them.
    if (!oLine.directories.empty()) {
        QTimer::singleShot(0, &frm, [&frm, &oLine] { (void)frm.StartWith(oLine.directories, oLine.subfolders);
        });
    }
    // Closing the main window, the last visible one, ends the loop; a hidden chooser does not
    // count.
    return QApplication::exec();
}
