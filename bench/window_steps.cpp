// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/window_steps.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ui/dir_tree.h"
#include "ui/frm_compare.h"
#include "ui/frm_get_dir.h"

namespace pairsift::bench {

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// VmHWM: the most memory this process has ever had resident.
double PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    }
    return 0;
}

// Clicks a numbered button and answers its chooser as a user does: open sDir in the tree, then
// OK. Returns the time the tree took to open sDir; *pOk is set at the moment OK is pressed.
double ClickAndChoose(QPushButton* button, const std::string& sDir, Clock::time_point* pOk,
                      bool* pAnswered) {
    double open = 0;
    *pAnswered = false;
    // Answered once the chooser is up: opening its start directory may run events before it shows.
    // The chooser's modal loop ends before this function does, so a retry never outlives it.
    auto bWaiting = std::make_shared<bool>(true);
    std::function<void()> answer = [&, bWaiting] {
        if (!*bWaiting) return;
        QDialog* dialog = Chooser().Window();
        auto* tree = dialog ? dialog->findChild<DirTree*>(QStringLiteral("Dir1")) : nullptr;
        auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("cmdOK")) : nullptr;
        if (!tree || !ok || !dialog->isVisible()) {
            QTimer::singleShot(10, qApp, [answer, bWaiting] {
                if (*bWaiting) answer();
            });
            return;
        }
        *bWaiting = false;
        const auto start = Clock::now();
        const bool bOpened = !tree->setPath(sDir);
        open = Since(start);
        *pAnswered = bOpened;
        *pOk = Clock::now();
        if (bOpened)
            ok->click();
        else
            dialog->reject();
    };
    QTimer::singleShot(0, qApp, answer);
    button->click();
    *bWaiting = false;
    return open;
}

// What the user waits for before the lists are on screen: their layout and first paint.
void LayOut(frmCompare& frm) {
    for (QListView* lst : {frm.lstnew, frm.lstSame, frm.lstDiff}) lst->doItemsLayout();
    QCoreApplication::processEvents();
}

}  // namespace

WindowSteps RunWindowSteps(const std::string& sOriginal, const std::string& sOther) {
    WindowSteps steps;
    frmCompare frm;
    frm.show();
    QCoreApplication::processEvents();

    Clock::time_point ok;
    bool bAnswered = false;
    steps.openSeconds = ClickAndChoose(frm.cmdGetDir, sOriginal, &ok, &bAnswered);
    LayOut(frm);
    steps.getDirSeconds = Since(ok);
    if (!bAnswered || !frm.oNew) return steps;

    ClickAndChoose(frm.cmdCompare, sOther, &ok, &bAnswered);
    LayOut(frm);
    steps.compareSeconds = Since(ok);
    steps.peakBytes = PeakResidentBytes();
    steps.bOk = bAnswered && frm.lstSame->model()->rowCount() > 0;
    return steps;
}

int WindowStepsMain(const std::string& sOriginal, const std::string& sOther) {
    const WindowSteps steps = RunWindowSteps(sOriginal, sOther);
    std::printf("%d %.6f %.6f %.6f %.0f\n", steps.bOk ? 1 : 0, steps.openSeconds,
                steps.getDirSeconds, steps.compareSeconds, steps.peakBytes);
    return steps.bOk ? 0 : 1;
}

WindowSteps MeasureWindowSteps(const std::string& sOriginal, const std::string& sOther) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--window-steps"), QFile::decodeName(sOriginal.c_str()),
                 QFile::decodeName(sOther.c_str())});
    WindowSteps steps;
    if (!child.waitForFinished(10 * 60 * 1000)) return steps;
    std::istringstream out(child.readAllStandardOutput().toStdString());
    int ok = 0;
    out >> ok >> steps.openSeconds >> steps.getDirSeconds >> steps.compareSeconds >>
        steps.peakBytes;
    steps.bOk = out && ok == 1;
    return steps;
}

}  // namespace pairsift::bench
