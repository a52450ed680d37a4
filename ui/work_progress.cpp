// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/work_progress.h"

#include <QApplication>
#include <QEvent>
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

// How many steps run now on the window's thread (one, unless a step's caller is itself a step's).
int nStepsRunning = 0;

// What a user does to a window, as opposed to what the window system does to it.
bool IsUserInput(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::ToolTip:  // a list's tooltip reads the sets the step may be changing
        case QEvent::WhatsThis:
        case QEvent::QueryWhatsThis:
            return true;
        case QEvent::Close:
            return event.spontaneous();  // the window manager's close, not a dialog's own
        default:
            return false;
    }
}

// The widget an event is for: the receiver, or the widget that owns it (a shortcut's window).
const QWidget* WidgetOf(const QObject* receiver) {
    for (const QObject* o = receiver; o; o = o->parent())
        if (o->isWidgetType()) return static_cast<const QWidget*>(o);
    return nullptr;
}

// While it lives, user input reaches no widget but those of the progress dialog, however it was
// sent: a command cannot start inside the step.
class InputGuard : public QObject {
  public:
    explicit InputGuard(const std::unique_ptr<QProgressDialog>& dialog) : dialog_(dialog) {
        qApp->installEventFilter(this);
    }
    ~InputGuard() override { qApp->removeEventFilter(this); }
    InputGuard(const InputGuard&) = delete;
    InputGuard& operator=(const InputGuard&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!IsUserInput(*event)) return false;
        // A window's own object (not a widget) passes its input on to a widget, met here next.
        const QWidget* widget = WidgetOf(watched);
        if (!widget || (dialog_ && widget->window() == dialog_.get())) return false;
        event->ignore();  // a close refused, not taken as done
        return true;
    }

  private:
    const std::unique_ptr<QProgressDialog>& dialog_;
};

}  // namespace

// What the window's thread and the step's thread share while Run runs.
struct WorkProgress::Sync {
    std::mutex mutex;
    std::condition_variable changed;
    bool bDone = false;      // the step has ended
    bool bWantShow = false;  // a report came once the delay had passed: show the dialog
    bool bShown = false;     // the dialog is up, or will not be: the step need not wait for it
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // On the window's thread: an event posted to it wakes the thread to look at the above.
    QObject waker;

    void Wake() {
        QMetaObject::invokeMethod(&waker, [] {}, Qt::QueuedConnection);
    }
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
    sync->Wake();
    sync->changed.wait(lock, [sync] { return sync->bShown; });
}

WorkEnd WorkProgress::Run(const std::function<void(std::stop_token)>& step) {
    Sync sync;
    sync_ = &sync;
    std::exception_ptr error;
    ++nStepsRunning;
    const auto countOnExit = qScopeGuard([] { --nStepsRunning; });
    std::stop_source stopper;  // the step's own, so a Cancel before it starts reaches it too

    std::unique_ptr<QProgressDialog> dialog;
    const InputGuard guard(dialog);
    QTimer describer;
    bool bCancelled = false;
    const auto cancel = [&] {
        if (bCancelled) return;
        bCancelled = true;
        stopper.request_stop();
        if (dialog) dialog->setLabelText(QObject::tr("Cancelling..."));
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
        QObject::connect(dialog.get(), &QDialog::rejected, &sync.waker, cancel);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, &sync.waker, cancel);
        QObject::connect(&describer, &QTimer::timeout, &sync.waker, [&] {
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
        sync.Wake();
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

    const auto done = [&] {
        const std::lock_guard lock(sync.mutex);
        return sync.bDone;
    };
    // Handles events until ready() says so; user input from the window system waits meanwhile
    // where bHoldInput, and is handled the next time events are handled without it.
    const auto handleEventsUntil = [](const auto& ready, bool bHoldInput) {
        const QEventLoop::ProcessEventsFlags flags =
            bHoldInput ? QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents
                       : QEventLoop::WaitForMoreEvents;
        while (!ready()) QCoreApplication::processEvents(flags);
    };

    if (!dialog) {
        bool bDelayPassed = false;
        QTimer delay;
        delay.setSingleShot(true);
        QObject::connect(&delay, &QTimer::timeout, &sync.waker, [&] { bDelayPassed = true; });
        if (!bShowAtReport) delay.start(nDelayMs_);
        handleEventsUntil(
            [&] {
                const std::lock_guard lock(sync.mutex);
                return sync.bDone || (bShowAtReport ? sync.bWantShow : bDelayPassed);
            },
            true);
        if (done()) return finish(WorkEnd::Done);
        showDialog();
        if (bShowAtReport) {
            // The step waits at its report: what the dialog met as it showed is handled first.
            QCoreApplication::processEvents();
            release();
        }
    }

    handleEventsUntil([&] { return bCancelled || done(); }, false);
    describer.stop();
    // A stop is noticed soon; until then the dialog stays up, saying so, and the window still
    // paints.
    handleEventsUntil(done, false);
    return finish(bCancelled ? WorkEnd::Cancelled : WorkEnd::Done);
}

bool WorkProgress::StepRunning() {
    return nStepsRunning > 0;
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
