// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs one long step of a command (reading a directory, comparing, sorting the lists) on a worker
// thread while the command's handler waits for it, so that the window never freezes unseen.
//
// For the first nDelayMs nothing is shown and no event is processed: a quick step does not flash a
// dialog, and the window takes no input meanwhile, as during any handler. With nDelayMs 0 the
// dialog shows before the step starts, however quick the step: a Cancel pressed as it shows
// reaches the step before it begins. After that an
// application-modal progress dialog with Cancel shows what the step is doing; the window repaints
// under it and still takes no input. Cancel (or Esc) asks the step to stop through its stop_token
// and waits until it has ended; the step's outcome is then Cancelled even where it had already
// finished, so the caller can throw its results away and change nothing. Either way Run returns
// only once the step's thread has ended, so the handler still ends before the next command starts.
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
    // read counters the step updates (atomics).
    std::function<QString()> describe;

    WorkEnd Run(const std::function<void(std::stop_token)>& step);

  private:
    QPointer<QWidget> owner_;
    QString sTitle_;
    int nDelayMs_;
};

// A native path as a progress dialog shows it: decoded, and shortened in its middle, where it says
// least, so that a long one keeps the dialog's size.
QString ShownPath(const std::string& sNative);

// The same for one step: WorkProgress(owner, sTitle, nDelayMs) with describe, then Run(step).
WorkEnd RunWithProgress(QWidget* owner, const QString& sTitle, int nDelayMs,
                        const std::function<QString()>& describe,
                        const std::function<void(std::stop_token)>& step);

}  // namespace pairsift
