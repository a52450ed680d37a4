// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the file work of one class of the action command (DeleteFiles, CopyFilesTo, MoveFilesTo)
// on a worker thread through WorkProgress, with a window-modal progress dialog over the main
// window that follows the action's reports: which file of how many, and the bytes where they are
// what takes the time.
//
// Nothing is shown until the action has run for nDelayMs: a quick action does not flash a dialog,
// and the main window takes no input meanwhile. The dialog shows at the action's first report
// after that. Its Cancel (or Esc) stops the action through the worker's stop token: the callback
// answers ProgressAnswer::Cancel at the action's next report, and the action ends as it does for
// any Cancel, throwing ActionCancelled with what it had done counted. What the action itself
// reports is the outcome: a Cancel that comes after its last report changes nothing, as the work
// is done. Whatever the action throws is thrown again on the caller's thread, once the worker has
// ended.

#include <QString>
#include <functional>

#include "actions/progress.h"

class QWidget;

namespace pairsift {

// Runs work(onProgress) on the worker; onProgress is the callback to hand to the action.
void RunAction(QWidget* owner, const QString& sTitle, int nDelayMs,
               const std::function<void(const ProgressCallback& onProgress)>& work);

// What the dialog says of a report, and where its bar of nSteps stands.
QString ActionProgressText(const ActionProgress& progress);
int ActionProgressSteps(const ActionProgress& progress, int nSteps);

}  // namespace pairsift
