// SPDX-License-Identifier: GPL-3.0-or-later
// A long step on its worker thread, with the progress dialog and its Cancel, on the offscreen
// platform. The steps here end only when they are told to or at once, so no case depends on how
// fast the machine is.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "actions/action_error.h"
#include "actions/action_report.h"
#include "actions/copy_files.h"
#include "core/scan.h"
#include "ui/action_progress.h"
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

// The names of a directory's entries, sorted.
QStringList Entries(const QString& sDir) {
    return QDir(sDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A step that runs until it is stopped (or, failing that, gives up after a long while).
void UntilStopped(std::stop_token stop, std::atomic<bool>& bStopped) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bStopped = stop.stop_requested();
}

// A step that runs until the window's thread has done what it was asked to (bHandled), or gives
// up after a long while: whether it saw it tells whether the window's thread handled events
// while the step ran.
bool UntilHandled(const std::atomic<bool>& bHandled) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!bHandled && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bHandled;
}

// A window that counts its paints.
class PaintCounter : public QWidget {
  public:
    std::atomic<int> nPaints = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::white);
        ++nPaints;
    }
};

// A window with a button, a text box and a shortcut, each counting what reached it.
class InputWindow : public QWidget {
  public:
    InputWindow() {
        button = new QPushButton(QStringLiteral("Go"), this);
        edit = new QLineEdit(this);
        edit->move(0, 40);
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
        QObject::connect(button, &QPushButton::clicked, this, [this] { ++nClicks; });
        QObject::connect(shortcut, &QShortcut::activated, this, [this] { ++nShortcuts; });
        resize(200, 100);
    }
    // Clicks the button, presses Space on it, types into the text box and presses the shortcut.
    void SendInput() {
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QTest::keyClick(this, Qt::Key_Q, Qt::ControlModifier);
    }
    QPushButton* button = nullptr;
    QLineEdit* edit = nullptr;
    int nClicks = 0;
    int nShortcuts = 0;
};

}  // namespace

class TestWorkProgress : public QObject {
    Q_OBJECT

  private slots:
    // A quick step is done before the delay: no dialog.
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

    // Before the dialog shows, the window's thread still paints and runs its timers: a repaint
    // asked for by a timer during the step is done while the step still runs, and no dialog shows
    // before the delay.
    void theWindowPaintsWhileTheStepRuns() {
        PaintCounter owner;
        owner.resize(100, 100);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        DialogWatcher watcher(DialogWatcher::Answer::None);
        std::atomic<bool> bRepainted = false;
        bool bSeen = false;
        std::thread::id stepThread;
        const int nPaintsBefore = owner.nPaints;
        QTimer::singleShot(1, &owner, [&] {
            owner.repaint();
            bRepainted = owner.nPaints > nPaintsBefore;
        });
        const WorkEnd end = RunWithProgress(
            &owner, QStringLiteral("Pairsift"), 60 * 60 * 1000, [] { return QStringLiteral("x"); },
            [&](std::stop_token) {
                stepThread = std::this_thread::get_id();
                bSeen = UntilHandled(bRepainted);
            });
        QCOMPARE(end, WorkEnd::Done);
        QVERIFY(stepThread != std::this_thread::get_id());
        QVERIFY2(bSeen, "the timer fired only after the step");
        QCOMPARE(watcher.nShown, 0);
    }

    void inputInAStepReachesNoWidget_data() {
        QTest::addColumn<int>("nDelayMs");
        QTest::newRow("before the dialog shows") << 60 * 60 * 1000;
        QTest::newRow("under the dialog") << 0;
    }

    // Clicks, keys and shortcuts sent to a window while a step runs reach none of its widgets,
    // before the dialog shows and under it; the same input once the step has ended does.
    void inputInAStepReachesNoWidget() {
        QFETCH(int, nDelayMs);
        InputWindow owner;
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        DialogWatcher watcher(DialogWatcher::Answer::None);
        std::atomic<bool> bSent = false;
        bool bSeen = false;
        QTimer::singleShot(1, &owner, [&] {
            owner.SendInput();
            bSent = true;
        });
        const WorkEnd end = RunWithProgress(
            &owner, QStringLiteral("Pairsift"), nDelayMs, [] { return QStringLiteral("x"); },
            [&](std::stop_token) { bSeen = UntilHandled(bSent); });
        QCOMPARE(end, WorkEnd::Done);
        QVERIFY(bSeen);
        QCOMPARE(watcher.nShown, nDelayMs == 0 ? 1 : 0);
        QCOMPARE(owner.nClicks, 0);
        QCOMPARE(owner.nShortcuts, 0);
        QCOMPARE(owner.edit->text(), QString());
        QVERIFY(owner.isVisible());

        QApplication::processEvents();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        owner.SendInput();
        QCOMPARE(owner.nClicks, 2);
        QCOMPARE(owner.nShortcuts, 1);
        QCOMPARE(owner.edit->text(), QStringLiteral("abc"));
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
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 static_cast<void>(RunWithProgress(
                                     &owner, QStringLiteral("Pairsift"), nDelayMs, {},
                                     [](std::stop_token) { throw std::runtime_error("broken"); })));
        QCOMPARE(watcher.nShown, nDelayMs == 0 ? 1 : 0);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A Move runs on the worker; the dialog's Cancel, pressed once two files are renamed, stops it
    // at its next report through the stop token: it ends with ActionCancelled, thrown on the
    // caller's thread, and the two files it moved stay moved and counted.
    void aCancelledMoveKeepsWhatItRenamedCounted() {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString sOrig = tmp.filePath(QStringLiteral("orig"));
        const QString sTarget = tmp.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(sOrig) && QDir().mkpath(sTarget));
        const QStringList names = {"a", "b", "c", "d", "e"};
        for (const QString& sName : names) {
            QFile f(sOrig + QLatin1Char('/') + sName);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
        }
        const FileSetPtr oFiles = ScanDirectory(QFile::encodeName(sOrig).toStdString());
        QVERIFY(oFiles && oFiles->count() == 5);

        QWidget owner;
        DialogWatcher watcher(DialogWatcher::Answer::None);
        ActionReport oReport;
        std::thread::id worker;
        bool bStopped = false;
        try {
            RunAction(&owner, QStringLiteral("Move New Files To"), 0,
                      [&](const ProgressCallback& onProgress) {
                          worker = std::this_thread::get_id();
                          MoveFilesTo(
                              *oFiles, QFile::encodeName(sTarget).toStdString(), oReport,
                              [&](const ActionProgress& progress) {
                                  if (progress.filesDone < 2) return onProgress(progress);
                                  // The user presses Cancel now; the Move waits here until
                                  // that has reached it.
                                  QMetaObject::invokeMethod(qApp, [] {
                                      for (QWidget* w : QApplication::topLevelWidgets())
                                          if (auto* d = qobject_cast<QProgressDialog*>(w))
                                              d->cancel();
                                  });
                                  const auto giveUp =
                                      std::chrono::steady_clock::now() + std::chrono::seconds(20);
                                  while (onProgress(progress) == ProgressAnswer::Continue &&
                                         std::chrono::steady_clock::now() < giveUp)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  return onProgress(progress);
                              });
                      });
        } catch (const ActionCancelled& e) {
            bStopped = true;
            QCOMPARE(e.filesDone(), std::optional<std::size_t>(2));
        }
        QVERIFY(bStopped);
        QVERIFY(worker != std::thread::id() && worker != std::this_thread::get_id());
        QCOMPARE(oReport.filesDone, std::size_t{2});
        QCOMPARE(Entries(sTarget).size(), 2);
        QCOMPARE(Entries(sOrig).size(), 3);
        QStringList all = Entries(sTarget) + Entries(sOrig);
        all.sort();
        QCOMPARE(all, names);
        // The dialog showed once, at the first report, and is gone with the action.
        QCOMPARE(watcher.nShown, 1);
        QVERIFY(watcher.sText.startsWith(QStringLiteral("Copying file 1 of 5:")));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!owner.findChild<QProgressDialog*>());
    }

    // A Cancel that comes after the action's last report changes nothing: the work is done, and
    // nothing says otherwise.
    void aCancelAfterTheLastReportLeavesTheActionDone() {
        QWidget owner;
        DialogWatcher watcher(DialogWatcher::Answer::Cancel);
        bool bEnded = false;
        RunAction(&owner, QStringLiteral("Copy New Files To"), 0,
                  [&](const ProgressCallback& onProgress) {
                      ActionProgress progress;
                      progress.filesTotal = 1;
                      progress.file = "/x/only";
                      // The dialog shows at this report and is cancelled as it shows; the
                      // answer is not asked for again.
                      static_cast<void>(onProgress(progress));
                      bEnded = true;
                  });
        QVERIFY(bEnded);
        QCOMPARE(watcher.nShown, 1);
    }
};

QTEST_MAIN(TestWorkProgress)
#include "test_work_progress.moc"
