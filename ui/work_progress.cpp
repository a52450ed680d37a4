// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/work_progress.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/native_text.h"

namespace pairsift {

namespace {

// How often the dialog's text is refreshed while it is up.
constexpr int kDescribeEveryMs = 100;
constexpr int kPathWidthPx = 420;

}  // namespace

// What the window's thread and the step's thread share while Run runs.
struct WorkProgress::Sync {
    std::mutex mutex;
    std::condition_variable changed;
    bool bDone = false;      // the step has ended
    bool bWantShow = false;  // a report came once the delay had passed: show the dialog
    bool bShown = false;     // the dialog is up, or will not be: the step need not wait for it
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

WorkProgress::WorkProgress(QWidget* owner, QString sTitle, int nDelayMs)
    : owner_(owner), sTitle_(std::move(sTitle)), nDelayMs_(nDelayMs) {}

void WorkProgress::Reported() {
    Sync* sync = sync_;
    if (!bShowAtReport || !sync) return;
    std::unique_lock lock(sync->mutex);
    if (sync->bShown ||
        std::chrono::steady_clock::now() - sync->started < std::chrono::milliseconds(nDelayMs_))
        return;
    sync->bWantShow = true;
    sync->changed.notify_all();
    sync->changed.wait(lock, [sync] { return sync->bShown; });
}

WorkEnd WorkProgress::Run(const std::function<void(std::stop_token)>& step) {
    Sync sync;
    sync_ = &sync;
    std::exception_ptr error;
    QEventLoop loop;
    std::stop_source stopper;  // the step's own, so a Cancel before it starts reaches it too

    std::unique_ptr<QProgressDialog> dialog;
    QTimer describer;
    bool bCancelled = false;
    const auto cancel = [&] {
        if (bCancelled) return;
        bCancelled = true;
        stopper.request_stop();
        if (dialog) dialog->setLabelText(QObject::tr("Cancelling..."));
        loop.quit();
    };
    const auto refresh = [&] {
        if (describe) dialog->setLabelText(describe());
        if (nSteps > 0 && value) dialog->setValue(value());
    };
    const auto showDialog = [&] {
        dialog = std::make_unique<QProgressDialog>(owner_);
        dialog->setObjectName(sDialogName);
        dialog->setWindowTitle(sTitle_);
        dialog->setWindowModality(eModality);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        // Without steps, how long the step takes is not known ahead: a busy bar.
        dialog->setRange(0, nSteps > 0 ? nSteps : 0);
        refresh();
        // Esc rejects the dialog, which would only hide it: make it the Cancel it means, at once
        // (QProgressDialog::cancel does not signal canceled).
        QObject::connect(dialog.get(), &QDialog::rejected, dialog.get(), &QProgressDialog::cancel);
        QObject::connect(dialog.get(), &QDialog::rejected, &loop, cancel);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, cancel);
        QObject::connect(&describer, &QTimer::timeout, &loop, [&] {
            if (!dialog->isVisible()) cancel();  // hidden by other means: it guards nothing
            if (!bCancelled) refresh();
        });
        dialog->show();
        describer.start(kDescribeEveryMs);
        if (dialog->wasCanceled()) cancel();
    };
    // Lets a step waiting at its report go on; from then on Reported only looks.
    const auto release = [&sync] {
        {
            const std::lock_guard lock(sync.mutex);
            sync.bShown = true;
        }
        sync.changed.notify_all();
    };
    // With no delay the dialog is up before the step starts.
    if (nDelayMs_ <= 0 && !bShowAtReport) showDialog();

    std::jthread worker([&, stop = stopper.get_token()] {
        try {
            step(stop);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(sync.mutex);
            sync.bDone = true;
        }
        sync.changed.notify_all();
        // Posted, so it is safe from this thread; a loop that has gone drops it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Whatever ends Run, the step must not wait for a dialog that will not come: this runs before
    // the worker is joined, on the way out by an exception too.
    const auto releaseOnExit = qScopeGuard(release);
    const auto finish = [&](WorkEnd end) {
        release();
        worker.join();
        sync_ = nullptr;
        if (error) std::rethrow_exception(error);
        return end;
    };

    if (!dialog) {
        std::unique_lock lock(sync.mutex);
        if (bShowAtReport)
            sync.changed.wait(lock, [&] { return sync.bDone || sync.bWantShow; });
        else
            sync.changed.wait_for(lock, std::chrono::milliseconds(nDelayMs_),
                                  [&] { return sync.bDone; });
        const bool bEnded = sync.bDone;
        lock.unlock();
        if (bEnded) return finish(WorkEnd::Done);
        showDialog();
        if (bShowAtReport) {
            // The step waits at its report: what the dialog met as it showed is handled first.
            QCoreApplication::processEvents();
            release();
        }
    }

    const auto done = [&] {
        const std::lock_guard lock(sync.mutex);
        return sync.bDone;
    };
    while (!bCancelled && !done()) loop.exec();
    describer.stop();
    // A stop is noticed soon; until then the dialog stays up, saying so.
    if (bCancelled && !done()) dialog->repaint();
    return finish(bCancelled ? WorkEnd::Cancelled : WorkEnd::Done);
}

QString ShownPath(const std::string& sNative) {
    return QFontMetrics(QApplication::font())
        .elidedText(ShownText(sNative), Qt::ElideMiddle, kPathWidthPx);
}

WorkEnd RunWithProgress(QWidget* owner, const QString& sTitle, int nDelayMs,
                        const std::function<QString()>& describe,
                        const std::function<void(std::stop_token)>& step) {
    WorkProgress work(owner, sTitle, nDelayMs);
    work.describe = describe;
    return work.Run(step);
}

}  // namespace pairsift
