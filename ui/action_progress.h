// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shows a file operation's progress in a window-modal QProgressDialog over the main window, and
// turns the dialog's Cancel into ProgressAnswer::Cancel.
//
// Nothing is shown, and no event is processed, until the operation has run for nDelayMs: a quick
// action does not flash a dialog, and the main window takes no input meanwhile. Once the dialog is
// up, events are processed now and then from within the callback, so it repaints and its Cancel
// (or Esc) can be pressed; being modal, it keeps the main window from taking input.

#include <QElapsedTimer>
#include <QString>
#include <memory>

#include "actions/progress.h"

class QProgressDialog;
class QWidget;

namespace pairsift {

class ActionProgressDialog {
  public:
    ActionProgressDialog(QWidget* owner, QString sTitle, int nDelayMs);
    ~ActionProgressDialog();
    ActionProgressDialog(const ActionProgressDialog&) = delete;
    ActionProgressDialog& operator=(const ActionProgressDialog&) = delete;

    // The callback to hand to DeleteFiles, CopyFilesTo or MoveFilesTo; valid while this lives.
    ProgressCallback Callback();

    // One report: shows the dialog once the delay has passed, updates it, and answers Cancel once
    // the user cancelled.
    ProgressAnswer Report(const ActionProgress& progress);

    // The dialog while shown; null before.
    QProgressDialog* Dialog() const { return dialog_.get(); }

  private:
    void Update(const ActionProgress& progress);

    QWidget* owner_;
    QString sTitle_;
    int nDelayMs_;
    QElapsedTimer started_;
    QElapsedTimer lastEvents_;
    std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace pairsift
