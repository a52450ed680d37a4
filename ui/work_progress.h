// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs one long step of a command (reading a directory, comparing, sorting the lists, the file
// work of an action) on a worker thread, while the window's thread goes on handling events, so that
// the window never freezes and no command starts inside another.
//
// From the first millisecond the window's thread paints, lays out, answers the window manager (its
// ping, a resize, an expose), runs timers and answers accessibility queries; what it does not do
// while the step runs is take user input. Keys, mouse clicks and wheel turns, shortcuts, tooltips
// and close requests reach no widget but the progress dialog's. Before the dialog shows, input from
// the window system waits, in order, and is handled once the step has ended: keys typed ahead of a
// quick step work as if typed after it. Once the dialog is up, input belongs to it (Esc, Cancel),
// and what was aimed at any other window is dropped, as under any modal dialog. A click that
// reaches a button by another way than input (an accessibility action) is for the command's handler
// to refuse while StepRunning() says so.
//
// For the first nDelayMs nothing is shown: a quick step does not flash a dialog. With nDelayMs 0
// the dialog shows before the step starts, however quick the step: a Cancel pressed as it shows
// reaches the step before it begins. After that a modal progress dialog with Cancel shows what the
// step is doing. Cancel (or Esc, or the dialog hidden by any other means) asks the step to stop
// through its stop_token and waits until it has ended; the step's outcome is then Cancelled even
// where it had already finished, so the caller can throw its results away and change nothing.
// Either way Run returns only once the step's thread has ended, so the handler still ends before
// the next command starts.
//
// A step that reports as it goes (bShowAtReport) has nothing to show before its first report: its
// dialog shows at the first report once the delay has passed, and the step waits there until the
// dialog is up and the events pending then are handled. So the dialog shows that report, and a
// Cancel pressed as it shows is seen by the step at once.
//
// An exception thrown by the step is thrown again by Run, on the caller's thread.

#include <QPointer>
#include <QString>
#include <functional>
#include <stop_token>
#include <string>

class QProgressDialog;
class QWidget;

namespace pairsift {

enum class WorkEnd { Done, Cancelled };

class WorkProgress {
  public:
    WorkProgress(QWidget* owner, QString sTitle, int nDelayMs);

    // What the dialog says, asked now and then on the window's thread while the step runs; it may
    // read what the step updates (atomics, or data under a lock).
    std::function<QString()> describe;
    // The bar: busy while nSteps is 0; otherwise it runs from 0 to nSteps and stands at value(),
    // asked as describe is.
    int nSteps = 0;
    std::function<int()> value;
    // The dialog's objectName, and what it keeps from input while it is up.
    QString sDialogName = QStringLiteral("dlgWorkProgress");
    Qt::WindowModality eModality = Qt::ApplicationModal;
    // The dialog shows at a report of the step (Reported), not before.
    bool bShowAtReport = false;

    [[nodiscard]] WorkEnd Run(const std::function<void(std::stop_token)>& step);

    // Called by a step that reports, on its own thread, at each report (see bShowAtReport).
    void Reported();

    // True while a step runs, on the window's thread: a command's handler reached all the same
    // does nothing.
    [[nodiscard]] static bool StepRunning();

  private:
    struct Sync;

    QPointer<QWidget> owner_;
    QString sTitle_;
    int nDelayMs_;
    Sync* sync_ = nullptr;  // while Run runs
};

// A native path as a progress dialog shows it: decoded, and shortened in its middle, where it says
// least, so that a long one keeps the dialog's size.
QString ShownPath(const std::string& sNative);

// The same for one step: WorkProgress(owner, sTitle, nDelayMs) with describe, then Run(step).
[[nodiscard]] WorkEnd RunWithProgress(QWidget* owner, const QString& sTitle, int nDelayMs,
                                      const std::function<QString()>& describe,
                                      const std::function<void(std::stop_token)>& step);

}  // namespace pairsift
