// SPDX-License-Identifier: GPL-3.0-or-later
// A long step on its worker thread, with the progress dialog and its Cancel, on the offscreen
// platform. The steps here end only when they are told to or at once, so no case depends on how
// fast the machine is.

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ui/work_progress.h"

using namespace pairsift;

namespace {

// Records each progress dialog as it shows, and presses its Cancel (or Esc) when asked to.
class DialogWatcher : public QObject {
  public:
    enum class Answer { None, Cancel, Esc };
    explicit DialogWatcher(Answer eAnswer) : eAnswer_(eAnswer) { qApp->installEventFilter(this); }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }
    int nShown = 0;
    QString sText;
    bool bModal = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        if (event->type() != QEvent::Show || !dialog) return false;
        ++nShown;
        sText = dialog->labelText();
        bModal = dialog->windowModality() == Qt::ApplicationModal;
        if (eAnswer_ == Answer::Esc) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (eAnswer_ == Answer::Cancel) {
            if (auto* button = dialog->findChild<QPushButton*>()) button->click();
        }
        return false;
    }

  private:
    Answer eAnswer_;
};

// A step that runs until it is stopped (or, failing that, gives up after a long while).
void UntilStopped(std::stop_token stop, std::atomic<bool>& bStopped) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bStopped = stop.stop_requested();
}

}  // namespace

class TestWorkProgress : public QObject {
    Q_OBJECT

  private slots:
    // A quick step is done before the delay: no dialog, and no event is processed meanwhile.
    void quickStepShowsNothing() {
        QWidget owner;
        DialogWatcher watcher(DialogWatcher::Answer::Cancel);
        bool bRan = false;
        const WorkEnd end = RunWithProgress(
            &owner, QStringLiteral("Pairsift"), 60 * 60 * 1000, [] { return QStringLiteral("x"); },
            [&](std::stop_token) { bRan = true; });
        QVERIFY(bRan);
        QCOMPARE(end, WorkEnd::Done);
        QCOMPARE(watcher.nShown, 0);
    }

    void cancelStopsTheStepAndWaitsForIt_data() {
        QTest::addColumn<bool>("bEsc");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Esc") << true;
    }

    // A step that outlasts the delay shows the dialog; Cancel (or Esc) stops the step through its
    // stop_token, and Run returns only after the step has ended.
    void cancelStopsTheStepAndWaitsForIt() {
        QFETCH(bool, bEsc);
        QWidget owner;
        DialogWatcher watcher(bEsc ? DialogWatcher::Answer::Esc : DialogWatcher::Answer::Cancel);
        std::atomic<bool> bStopped = false;
        std::atomic<bool> bEnded = false;
        const WorkEnd end = RunWithProgress(
            &owner, QStringLiteral("Pairsift"), 50, [] { return QStringLiteral("Working..."); },
            [&](std::stop_token stop) {
                UntilStopped(stop, bStopped);
                bEnded = true;
            });
        QCOMPARE(end, WorkEnd::Cancelled);
        QVERIFY(bEnded);
        QVERIFY(bStopped);
        QCOMPARE(watcher.nShown, 1);
        QCOMPARE(watcher.sText, QStringLiteral("Working..."));
        QVERIFY(watcher.bModal);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A step that fails throws on the caller's thread, dialog or not.
    void aFailureIsThrownToTheCaller_data() {
        QTest::addColumn<int>("nDelayMs");
        QTest::newRow("before the dialog") << 60 * 60 * 1000;
        QTest::newRow("with the dialog") << 0;
    }

    void aFailureIsThrownToTheCaller() {
        QFETCH(int, nDelayMs);
        QWidget owner;
        DialogWatcher watcher(DialogWatcher::Answer::None);
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            RunWithProgress(&owner, QStringLiteral("Pairsift"), nDelayMs, {},
                            [](std::stop_token) { throw std::runtime_error("broken"); }));
        QCOMPARE(watcher.nShown, nDelayMs == 0 ? 1 : 0);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestWorkProgress)
#include "test_work_progress.moc"
