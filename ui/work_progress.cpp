// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/work_progress.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QProgressDialog>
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

WorkProgress::WorkProgress(QWidget* owner, QString sTitle, int nDelayMs)
    : owner_(owner), sTitle_(std::move(sTitle)), nDelayMs_(nDelayMs) {}

WorkEnd WorkProgress::Run(const std::function<void(std::stop_token)>& step) {
    std::mutex mutex;
    std::condition_variable finished;
    bool bDone = false;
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
    const auto showDialog = [&] {
        dialog = std::make_unique<QProgressDialog>(owner_);
        dialog->setObjectName(QStringLiteral("dlgWorkProgress"));
        dialog->setWindowTitle(sTitle_);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->setRange(0, 0);  // how long a step takes is not known ahead: a busy bar
        dialog->setLabelText(describe ? describe() : QString());
        // Esc rejects the dialog, which would only hide it: make it the Cancel it means.
        QObject::connect(dialog.get(), &QDialog::rejected, dialog.get(), &QProgressDialog::cancel);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, cancel);
        QObject::connect(&describer, &QTimer::timeout, &loop, [&] {
            if (!dialog->isVisible()) cancel();  // hidden by other means: it guards nothing
            if (!bCancelled && describe) dialog->setLabelText(describe());
        });
        dialog->show();
        describer.start(kDescribeEveryMs);
        if (dialog->wasCanceled()) cancel();
    };
    // With no delay the dialog is up before the step starts.
    if (nDelayMs_ <= 0) showDialog();

    std::jthread worker([&, stop = stopper.get_token()] {
        try {
            step(stop);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex);
            bDone = true;
        }
        finished.notify_all();
        // Posted, so it is safe from this thread; a loop that has gone drops it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const auto rethrow = [&] {
        if (error) std::rethrow_exception(error);
    };

    if (!dialog) {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::milliseconds(nDelayMs_), [&] { return bDone; })) {
            lock.unlock();
            worker.join();
            rethrow();
            return WorkEnd::Done;
        }
        lock.unlock();
        showDialog();
    }

    const auto done = [&] {
        const std::lock_guard lock(mutex);
        return bDone;
    };
    while (!bCancelled && !done()) loop.exec();
    describer.stop();
    // A stop is noticed soon; until then the dialog stays up, saying so.
    if (bCancelled && !done()) dialog->repaint();
    worker.join();
    rethrow();
    return bCancelled ? WorkEnd::Cancelled : WorkEnd::Done;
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
