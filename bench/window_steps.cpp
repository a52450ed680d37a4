// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/window_steps.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "ui/dir_tree.h"
#include "ui/frm_compare.h"
#include "ui/frm_get_dir.h"
#include "ui/settings.h"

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

// How long the window's thread goes without handling events: a timer on that thread ticks every
// 5 ms in whatever event loop runs, and the longest time between two ticks (or between the start
// and the first tick, or the last tick and the end) is the longest a window-manager ping or a
// resize would have waited for an answer.
class TickWatch {
  public:
    TickWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    void Start() {
        bWatching_ = true;
        longest_ = 0;
        last_ = Clock::now();
    }
    // The longest gap since Start().
    double Stop() {
        Tick();
        bWatching_ = false;
        return longest_;
    }

  private:
    void Tick() {
        if (!bWatching_) return;
        const auto now = Clock::now();
        longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }
    QTimer timer_;
    bool bWatching_ = false;
    double longest_ = 0;
    Clock::time_point last_;
};

// Clicks a numbered button and answers its chooser as a user does: open sDir in the tree, then
// OK. Returns the time the tree took to open sDir; *pOk is set, and watch started, at the moment
// OK is pressed.
double ClickAndChoose(QPushButton* button, const std::string& sDir, Clock::time_point* pOk,
                      bool* pAnswered, TickWatch& watch) {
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
        watch.Start();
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

// The rows the lists show now.
int Rows(QListView* lst) {
    return lst->model() ? lst->model()->rowCount() : 0;
}

// Handles events until done() holds (for at most 10 minutes), waking at least at each tick of the
// watch. The window's steps end within the click that starts them today; should a step return to
// the event loop before its lists are filled, it is still timed to its end.
bool WaitUntil(const std::function<bool()>& done) {
    const auto start = Clock::now();
    while (!done()) {
        if (Since(start) > 600) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// What the user waits for before the lists are on screen: their layout and first paint.
void LayOut(frmCompare& frm) {
    for (QListView* lst : {frm.lstnew, frm.lstSame, frm.lstDiff}) lst->doItemsLayout();
    QCoreApplication::processEvents();
}

}  // namespace

WindowSteps RunWindowSteps(const std::string& sOriginal, const std::string& sOther,
                           bool bSubfolders) {
    WindowSteps steps;
    // The chooser's box starts as remembered; this run's settings are its own.
    if (!RememberSubfolders(bSubfolders)) return steps;
    frmCompare frm;
    frm.show();
    QCoreApplication::processEvents();
    TickWatch watch;

    Clock::time_point ok;
    bool bAnswered = false;
    steps.openSeconds = ClickAndChoose(frm.cmdGetDir, sOriginal, &ok, &bAnswered, watch);
    const bool bRead =
        bAnswered && WaitUntil([&] {
            return frm.oNew && Rows(frm.lstnew) == static_cast<int>(frm.oNew->count());
        });
    LayOut(frm);
    steps.getDirSeconds = Since(ok);
    steps.getDirLongestGap = watch.Stop();
    if (!bRead) return steps;

    // Compared, every file of the original is in one of the three lists, some of them Same.
    const int nOriginal = Rows(frm.lstnew);
    ClickAndChoose(frm.cmdCompare, sOther, &ok, &bAnswered, watch);
    const bool bCompared =
        bAnswered && WaitUntil([&] {
            return Rows(frm.lstSame) > 0 &&
                   Rows(frm.lstnew) + Rows(frm.lstSame) + Rows(frm.lstDiff) == nOriginal;
        });
    LayOut(frm);
    steps.compareSeconds = Since(ok);
    steps.compareLongestGap = watch.Stop();
    steps.peakBytes = PeakResidentBytes();
    steps.bOk = bCompared;
    return steps;
}

int WindowStepsMain(const std::string& sOriginal, const std::string& sOther, bool bSubfolders) {
    const WindowSteps steps = RunWindowSteps(sOriginal, sOther, bSubfolders);
    std::printf("%d %.6f %.6f %.6f %.0f %.6f %.6f\n", steps.bOk ? 1 : 0, steps.openSeconds,
                steps.getDirSeconds, steps.compareSeconds, steps.peakBytes, steps.getDirLongestGap,
                steps.compareLongestGap);
    return steps.bOk ? 0 : 1;
}

WindowSteps MeasureWindowSteps(const std::string& sOriginal, const std::string& sOther,
                               bool bSubfolders) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {bSubfolders ? QStringLiteral("--window-steps-tree") : QStringLiteral("--window-steps"),
                 QFile::decodeName(sOriginal.c_str()),
                 QFile::decodeName(sOther.c_str())});
    WindowSteps steps;
    if (!child.waitForFinished(10 * 60 * 1000)) return steps;
    std::istringstream out(child.readAllStandardOutput().toStdString());
    int ok = 0;
    out >> ok >> steps.openSeconds >> steps.getDirSeconds >> steps.compareSeconds >>
        steps.peakBytes >> steps.getDirLongestGap >> steps.compareLongestGap;
    steps.bOk = out && ok == 1;
    return steps;
}

}  // namespace pairsift::bench
