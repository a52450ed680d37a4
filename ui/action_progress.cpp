// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/action_progress.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>
#include <algorithm>

#include "ui/native_text.h"

namespace pairsift {
namespace {

// The dialog's bar runs in steps of a thousandth: a million files or many GiB fit an int.
constexpr int kSteps = 1000;
// How often, at most, events are processed and the label redrawn while the dialog is up: often
// enough to feel live, rare enough to cost nothing beside a million small deletes.
constexpr qint64 kEventsEveryMs = 30;
constexpr int kFileWidthPx = 420;

int Steps(std::int64_t nDone, std::int64_t nTotal) {
    if (nTotal <= 0) return 0;
    const double fraction = static_cast<double>(nDone) / static_cast<double>(nTotal);
    return static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kSteps);
}

}  // namespace

ActionProgressDialog::ActionProgressDialog(QWidget* owner, QString sTitle, int nDelayMs)
    : owner_(owner), sTitle_(std::move(sTitle)), nDelayMs_(nDelayMs) {
    started_.start();
}

ActionProgressDialog::~ActionProgressDialog() = default;

ProgressCallback ActionProgressDialog::Callback() {
    return [this](const ActionProgress& progress) { return Report(progress); };
}

ProgressAnswer ActionProgressDialog::Report(const ActionProgress& progress) {
    if (!dialog_) {
        if (started_.elapsed() < nDelayMs_) return ProgressAnswer::Continue;
        // Made only now: a dialog that exists but is hidden could show itself on its own timer.
        dialog_ = std::make_unique<QProgressDialog>(owner_);
        dialog_->setObjectName(QStringLiteral("dlgProgress"));
        dialog_->setWindowTitle(sTitle_);
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->setRange(0, kSteps);
        // Esc rejects the dialog, which only hides it: the action would go on unseen, with the
        // main window open to input. Make it the Cancel it means.
        QObject::connect(dialog_.get(), &QDialog::rejected, dialog_.get(),
                         &QProgressDialog::cancel);
        Update(progress);
        dialog_->show();
        lastEvents_.start();
        QCoreApplication::processEvents();
    } else if (lastEvents_.elapsed() >= kEventsEveryMs) {
        Update(progress);
        lastEvents_.start();
        QCoreApplication::processEvents();
    }
    // A dialog hidden by any other means no longer keeps the main window from input: stop too.
    const bool bStop = dialog_->wasCanceled() || !dialog_->isVisible();
    return bStop ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
}

void ActionProgressDialog::Update(const ActionProgress& progress) {
    const QLocale locale;
    const bool bCopying = progress.phase == ActionPhase::Copying;
    const std::size_t nCurrent = std::min(progress.filesDone + 1, progress.filesTotal);
    // A long path is shortened in its middle, where it says least, so the dialog keeps its size.
    const QString sFile =
        dialog_->fontMetrics().elidedText(ShownText(progress.file), Qt::ElideMiddle, kFileWidthPx);
    QString sText = QStringLiteral("%1 file %2 of %3:\n%4")
                        .arg(bCopying ? QStringLiteral("Copying") : QStringLiteral("Deleting"),
                             locale.toString(static_cast<qulonglong>(nCurrent)),
                             locale.toString(static_cast<qulonglong>(progress.filesTotal)), sFile);
    // Bytes are counted where they are what takes the time: a copy, or a Delete that compares.
    if (progress.bytesTotal > 0) {
        sText += QStringLiteral("\n%1 of %2")
                     .arg(locale.formattedDataSize(progress.bytesDone),
                          locale.formattedDataSize(progress.bytesTotal));
    }
    dialog_->setLabelText(sText);
    dialog_->setValue(progress.bytesTotal > 0
                          ? Steps(progress.bytesDone, progress.bytesTotal)
                          : Steps(static_cast<std::int64_t>(progress.filesDone),
                                  static_cast<std::int64_t>(progress.filesTotal)));
}

}  // namespace pairsift
