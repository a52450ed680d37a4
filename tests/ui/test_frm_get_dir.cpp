// SPDX-License-Identifier: GPL-3.0-or-later
// The directory chooser and its tree, driven the way a user drives them, over real directories.

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "tests/ui/modal_script.h"
#include "tests/ui/private_settings.h"
#include "tests/ui/dir_tree_rows.h"
#include "ui/dir_tree.h"
#include "ui/frm_get_dir.h"
#include "ui/settings.h"

using namespace pairsift;
using namespace pairsift::testing;
namespace fs = std::filesystem;

namespace {

// Shows the chooser and waits for it. A dialog still open after a few seconds (an answer that did
// not close it) is closed, so a broken test fails instead of hanging.
// What the last ShowChooser's chooser answered.
DirChoice gAnswer;

bool ShowChooser(QWidget* owner) {
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&stuck] {
        stuck = true;
        while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->done(QDialog::Rejected);
    });
    watchdog.start(5000);
    gAnswer = Chooser().Show(owner);
    return !stuck;
}

template <typename T>
T* Child(QWidget* window, const char* name) {
    T* child = window->findChild<T*>(QString::fromLatin1(name));
    if (!child) qWarning("no child %s", name);
    return child;
}

std::string Native(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// Presses Cancel in the next progress dialog of a long step the moment it shows, before the step
// can end, and counts the dialogs it saw.
class CancelNextProgress : public QObject {
  public:
    CancelNextProgress() { qApp->installEventFilter(this); }
    ~CancelNextProgress() override { qApp->removeEventFilter(this); }
    int nShown = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        if (event->type() == QEvent::Show && dialog &&
            dialog->objectName() == QStringLiteral("dlgWorkProgress") && nShown++ == 0) {
            if (auto* button = dialog->findChild<QPushButton*>()) button->click();
        }
        return false;
    }
};

}  // namespace

class TestFrmGetDir : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir tmp_;
    std::string root_;  // the fixture, canonical, as the working directory reports it
    QString savedCwd_;

    // Shows the chooser over owner for ePlace (a target in directory-only mode) and answers it:
    // opens sOpen (empty: stays), then OK or Cancel. Returns the directory it opened at.
    std::string ShowFor(QWidget& owner, ChooserPlace ePlace, const std::string& sOpen, bool bOK) {
        Chooser().SetPlace(ePlace);
        Chooser().bDirOnly = ePlace == ChooserPlace::Target;
        std::string atStart = "<not shown>";
        ModalScript ran({Do([&](QWidget* w) {
            atStart = Chooser().Dir1Path();
            if (!sOpen.empty())
                QCOMPARE(Child<DirTree>(w, "Dir1")->setPath(sOpen), std::error_code());
            QTest::mouseClick(Child<QPushButton>(w, bOK ? "cmdOK" : "cmdCancel"), Qt::LeftButton);
        })});
        if (!ShowChooser(&owner) || !ran.AllAnswered()) return "<not answered: " + atStart + ">";
        return atStart;
    }

  private slots:
    void init() {
        QVERIFY(tmp_.isValid());
        root_ = fs::canonical(Native(tmp_.path())).native();
        fs::remove_all(root_ + "/f");
        fs::create_directories(root_ + "/f/child/grandchild");
        fs::create_directories(root_ + "/f/other");
        MakeFile(root_ + "/f/top.txt", 3);
        MakeFile(root_ + "/f/Empty.txt", 0);
        MakeFile(root_ + "/f/child/deep.txt", 5);
        savedCwd_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QFile::decodeName(QByteArray::fromStdString(root_ + "/f"))));
        Chooser().bDirOnly = false;
        Chooser().oFiles = nullptr;
        Chooser().SetCaption(QStringLiteral("Choose Directory"));
    }

    void cleanup() {
        Chooser().Unload();
        Chooser().SetPlace(ChooserPlace::None);
        Chooser().nProgressDelayMs = 400;
        Chooser().oFiles = nullptr;
        Chooser().bDirOnly = false;
        QDir::setCurrent(savedCwd_);
        QVERIFY2(LeftOverWindows().isEmpty(),
                 qPrintable(LeftOverWindows().join(QStringLiteral(", "))));
    }

    // Listing mode: OK scans the open directory (only its plain files) into a new set.
    void okInListingModeScansTheOpenDirectory() {
        QWidget owner;
        std::string atStart;
        ModalScript ran({Do([&](QWidget* w) {
            atStart = Chooser().Dir1Path();
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        QCOMPARE(atStart, root_ + "/f");
        QVERIFY(Chooser().oFiles);
        std::set<std::string> names;
        for (const auto& file : *Chooser().oFiles) {
            names.emplace(file->FileName);
            QCOMPARE(std::string(file->FilePath), root_ + "/f/");
        }
        QCOMPARE(names, (std::set<std::string>{"top.txt", "Empty.txt"}));
        QVERIFY(Chooser().IsLoaded());
        QVERIFY(!Chooser().Window()->isVisible());
        QCOMPARE(Chooser().bDirOnly, false);
        // The answer is what the members show.
        QVERIFY(gAnswer.bChosen);
        QCOMPARE(gAnswer.sDir, root_ + "/f");
        QCOMPARE(gAnswer.oFiles, Chooser().oFiles);
        QVERIFY(gAnswer.oLeftOut.empty());
    }

    // Directory-only mode: OK names the directory and leaves the set alone.
    void okInDirectoryOnlyModeReadsNothing() {
        QWidget owner;
        const FileSetPtr before = FileSet::create();
        Chooser().oFiles = before;
        Chooser().bDirOnly = true;
        ModalScript ran({Do([](QWidget* w) {
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        QCOMPARE(Chooser().bDirOnly, true);
        QCOMPARE(Chooser().oFiles, before);
        QVERIFY(Chooser().oFiles->empty());
        QCOMPARE(Chooser().Dir1Path(), root_ + "/f");
        QVERIFY(gAnswer.bChosen);
        QCOMPARE(gAnswer.sDir, root_ + "/f");
        QVERIFY(!gAnswer.oFiles);
    }

    void cancelTurnsDirOnlyOffAndKeepsTheSet_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("dirOnly");
        for (const char* how : {"button", "Esc", "close box"}) {
            QTest::addRow("%s, listing", how) << QString::fromLatin1(how) << false;
            QTest::addRow("%s, directory only", how) << QString::fromLatin1(how) << true;
        }
    }

    void cancelTurnsDirOnlyOffAndKeepsTheSet() {
        QFETCH(QString, how);
        QFETCH(bool, dirOnly);
        QWidget owner;
        const FileSetPtr before = FileSet::create();
        Chooser().oFiles = before;
        Chooser().bDirOnly = dirOnly;
        ModalScript ran({Do([how](QWidget* w) {
            if (how == "button")
                QTest::mouseClick(Child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
            else if (how == "Esc")
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w,
                                Qt::Key_Escape);
            else
                w->close();  // what the window manager does for the close box
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        QCOMPARE(Chooser().bDirOnly, false);
        QCOMPARE(Chooser().oFiles, before);
        QVERIFY(Chooser().IsLoaded());
        QVERIFY(!Chooser().Window()->isVisible());
        QVERIFY(!gAnswer.bChosen && gAnswer.sDir.empty() && !gAnswer.oFiles);
    }

    // Moving the highlight chooses nothing: OK takes the open directory.
    void aHighlightedDirectoryIsNotChosen() {
        QWidget owner;
        ModalScript ran({Do([](QWidget* w) {
            auto* tree = Child<DirTree>(w, "Dir1");
            tree->setFocus();
            Press(tree, Qt::Key_Down);
            QVERIFY(tree->currentRow() > tree->openRow());
            QCOMPARE(tree->currentItem()->text(), QStringLiteral("child"));
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        QCOMPARE(Chooser().Dir1Path(), root_ + "/f");
        QVERIFY(Chooser().oFiles);
        QCOMPARE(Chooser().oFiles->count(), std::size_t{2});  // top.txt and Empty.txt, not deep.txt
    }

    // A hidden window keeps its directory: the second target choice starts where the first ended.
    void twoTargetChoicesInARow() {
        QWidget owner;
        Chooser().bDirOnly = true;
        ModalScript first({Do([](QWidget* w) {
            auto* tree = Child<DirTree>(w, "Dir1");
            tree->setFocus();
            Press(tree, Qt::Key_Down);
            Press(tree, Qt::Key_Return);  // opens "child"
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(first.AllAnswered());
        QCOMPARE(Chooser().Dir1Path(), root_ + "/f/child");

        Chooser().bDirOnly = true;
        std::string atStart;
        ModalScript second({Do([&](QWidget* w) {
            atStart = Chooser().Dir1Path();
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(second.AllAnswered());
        QCOMPARE(atStart, root_ + "/f/child");
        QCOMPARE(Chooser().bDirOnly, true);
    }

    // Unload forgets the window; the next Show makes it again at the working directory.
    void afterUnloadTheChooserStartsAtTheWorkingDirectory() {
        QWidget owner;
        ModalScript first({Do([](QWidget* w) {
            auto* tree = Child<DirTree>(w, "Dir1");
            QVERIFY(tree->OpenEntry(RowOf(tree, QStringLiteral("child"))));
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(first.AllAnswered());
        QCOMPARE(Chooser().Dir1Path(), root_ + "/f/child");

        Chooser().Unload();
        QVERIFY(!Chooser().IsLoaded());
        QVERIFY(!Chooser().Window());
        QVERIFY(Chooser().oFiles);  // the members belong to the object, not to its window

        QVERIFY(QDir::setCurrent(QFile::decodeName(QByteArray::fromStdString(root_ + "/f/other"))));
        std::string atStart;
        ModalScript second({Do([&](QWidget* w) {
            atStart = Chooser().Dir1Path();
            QTest::mouseClick(Child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(second.AllAnswered());
        QCOMPARE(atStart, root_ + "/f/other");
    }

    // A working directory that was removed cannot be shown: the chooser starts at the root instead.
    void aRemovedWorkingDirectoryStartsAtTheRoot() {
        QVERIFY(QDir::setCurrent(QFile::decodeName(QByteArray::fromStdString(root_ + "/f/other"))));
        fs::remove(root_ + "/f/other");
        QWidget owner;
        std::string atStart;
        ModalScript ran({Do([&](QWidget* w) {
            atStart = Chooser().Dir1Path();
            QVERIFY(Child<QPushButton>(w, "cmdOK")->isEnabled());
            QTest::mouseClick(Child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        QCOMPARE(atStart, std::string("/"));
    }

    // Enter on the entry that is already open is the dialog's: it presses OK.
    void enterOnTheOpenEntryPressesOk() {
        QWidget owner;
        ModalScript ran({Do([](QWidget* w) {
            auto* tree = Child<DirTree>(w, "Dir1");
            tree->setFocus();
            Press(tree, Qt::Key_Down);
            Press(tree, Qt::Key_Return);  // opens "child"; the dialog stays
            QVERIFY(w->isVisible());
            Press(tree, Qt::Key_Return);  // "child" is open and highlighted: OK
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        QVERIFY(!Chooser().Window()->isVisible());
        QCOMPARE(Chooser().Dir1Path(), root_ + "/f/child");
        QVERIFY(Chooser().oFiles);
        QCOMPARE(Chooser().oFiles->count(), std::size_t{1});
        QCOMPARE(Chooser().oFiles->item(1)->FileName, std::string("deep.txt"));
    }

    // A listing that shows its progress dialog can be cancelled: the tree stays where it was, and
    // there is nothing to warn about.
    void cancelledListingLeavesTheTreeAsItWas() {
        QWidget owner;
        QStringList before, after;
        int nShown = 0;
        int nFailed = -1;
        ModalScript ran({Do([&](QWidget* w) {
            auto* tree = Child<DirTree>(w, "Dir1");
            // Set once the chooser is up, so that the answer is sure to meet the chooser itself.
            Chooser().nProgressDelayMs = 0;  // the scan shows its dialog
            tree->nProgressDelayMs = 0;      // and so does every listing
            QSignalSpy failed(tree, &DirTree::openFailed);
            before = RowTexts(tree);
            tree->setFocus();
            tree->setCurrentRow(RowOf(tree, QStringLiteral("child")));
            {
                CancelNextProgress cancel;
                Press(tree, Qt::Key_Return);
                nShown = cancel.nShown;
            }
            after = RowTexts(tree);
            nFailed = static_cast<int>(failed.count());
            QCOMPARE(Chooser().Dir1Path(), root_ + "/f");
            QVERIFY(QApplication::activeModalWidget() == w);
            // Not cancelled, the same entry opens.
            Press(tree, Qt::Key_Return);
            QCOMPARE(Chooser().Dir1Path(), root_ + "/f/child");
            Press(tree, Qt::Key_Return);  // OK: scanned with its dialog shown
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        QCOMPARE(nShown, 1);
        QCOMPARE(after, before);
        QCOMPARE(nFailed, 0);
        QVERIFY(Chooser().oFiles);
        QCOMPARE(Chooser().oFiles->count(), std::size_t{1});
    }

    // Cancel in the scan's progress dialog is the chooser's Cancel: no set, the dialog hidden.
    void cancelledScanIsACancelledChooser() {
        QWidget owner;
        bool bCancelled = false;
        ModalScript ran({Do([&](QWidget* w) {
            Chooser().nProgressDelayMs = 0;  // set once the chooser is up (see above)
            CancelNextProgress cancel;
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
            bCancelled = cancel.nShown == 1;
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered() && bCancelled);
        QVERIFY(!Chooser().oFiles);
        QVERIFY(!gAnswer.bChosen && !gAnswer.oFiles);
        QVERIFY(Chooser().IsLoaded() && !Chooser().Window()->isVisible());
        QCOMPARE(Chooser().Dir1Path(), root_ + "/f");
    }

    void aDirectoryThatCannotBeOpenedLeavesTheListAsItWas_data() {
        QTest::addColumn<bool>("replaceByFile");
        QTest::addColumn<QString>("reason");
        QTest::newRow("vanished") << false << QStringLiteral("No such file or directory");
        QTest::newRow("now a file") << true << QStringLiteral("Not a directory");
    }

    // Root can open anything, so the failure is made by the directory going away under the list.
    void aDirectoryThatCannotBeOpenedLeavesTheListAsItWas() {
        QFETCH(bool, replaceByFile);
        QFETCH(QString, reason);
        QWidget owner;
        QStringList before, after;
        ModalScript ran({Do([&](QWidget* w) {
                             auto* tree = Child<DirTree>(w, "Dir1");
                             QSignalSpy failed(tree, &DirTree::openFailed);
                             fs::remove(root_ + "/f/other");
                             if (replaceByFile) MakeFile(root_ + "/f/other", 1);
                             before = RowTexts(tree);
                             tree->setFocus();
                             tree->setCurrentRow(RowOf(tree, QStringLiteral("other")));
                             Press(tree,
                                   Qt::Key_Return);  // the warning it shows is the next step's
                             after = RowTexts(tree);
                             QCOMPARE(failed.count(), 1);
                             QCOMPARE(Chooser().Dir1Path(), root_ + "/f");
                             // Still usable: OK chooses and scans the directory that is open.
                             QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
                         }),
                         Key(Qt::Key_Return)});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        const QString warning = ran.seen[1].sText;
        QVERIFY2(warning.contains(QFile::decodeName(QByteArray::fromStdString(root_ + "/f/other"))),
                 qPrintable(warning));
        QVERIFY2(warning.contains(reason), qPrintable(warning));
        QCOMPARE(after, before);
        QVERIFY(Chooser().oFiles);
        QCOMPARE(Chooser().oFiles->count(), std::size_t{replaceByFile ? 3u : 2u});
    }

    // A volume the tree cannot follow leaves the tree and the selector where they were, and says
    // so.
    void aVolumeThatCannotBeReadKeepsTheDialogUsable() {
        QWidget owner;
        QString shownAfter, shownBefore;
        ModalScript ran(
            {Do([&](QWidget* w) {
                 auto* drive = Child<QComboBox>(w, "Drive1");
                 shownBefore = drive->currentText();
                 const QString gone = QFile::decodeName(QByteArray::fromStdString(root_ + "/gone"));
                 drive->insertItem(drive->currentIndex() + 1, gone, QFile::encodeName(gone));
                 drive->setFocus();
                 Press(drive,
                       Qt::Key_Down);  // the user picks the next volume; the next step answers
                 shownAfter = drive->currentText();
                 QCOMPARE(Chooser().Dir1Path(), root_ + "/f");
                 QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
             }),
             Key(Qt::Key_Return)});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        const QString warning = ran.seen[1].sText;
        QVERIFY2(warning.contains(QStringLiteral("gone")), qPrintable(warning));
        QVERIFY2(warning.contains(QStringLiteral("No such file or directory")),
                 qPrintable(warning));
        QCOMPARE(shownAfter, shownBefore);
        QVERIFY(Chooser().oFiles);
        QCOMPARE(Chooser().oFiles->count(), std::size_t{2});
    }

    // Picking another volume shows its root (the working directory lies elsewhere).
    void pickingAnotherVolumeShowsItsRoot() {
        QWidget owner;
        std::string pickedRoot, pathAfter, treeRoot;
        ModalScript ran({Do([&](QWidget* w) {
            auto* drive = Child<QComboBox>(w, "Drive1");
            const int now = drive->currentIndex();
            QVERIFY(now >= 0);
            for (int i = 0; i < drive->count() && pickedRoot.empty(); ++i) {
                const std::string root = drive->itemData(i).toByteArray().toStdString();
                std::error_code ec;
                if (i != now && fs::is_directory(root, ec)) {
                    pickedRoot = root;
                    drive->setCurrentIndex(i);
                    emit drive->activated(i);
                }
            }
            pathAfter = Chooser().Dir1Path();
            treeRoot = Child<DirTree>(w, "Dir1")->root();
            QTest::mouseClick(Child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        if (pickedRoot.empty()) QSKIP("this machine shows a single volume");
        QCOMPARE(pathAfter, pickedRoot);
        QCOMPARE(treeRoot, pickedRoot);
    }

    // The window: names, captions, roles, focus order, fixed size, placement, owner.
    void theWindow() {
        QWidget owner;
        owner.setGeometry(200, 150, 800, 600);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Chooser().SetCaption(QStringLiteral("Copy New Files To"));
        ModalScript ran({Do([&](QWidget* w) {
            auto* dialog = qobject_cast<QDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog, Chooser().Window());
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Copy New Files To"));
            QCOMPARE(dialog->parentWidget(), &owner);
            QVERIFY(dialog->windowFlags() & Qt::Dialog);
            QVERIFY(!(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));
            QVERIFY(dialog->windowFlags() & Qt::WindowCloseButtonHint);
            QCOMPARE(dialog->minimumSize(), dialog->maximumSize());

            auto* drive = Child<QComboBox>(w, "Drive1");
            auto* tree = Child<DirTree>(w, "Dir1");
            auto* ok = Child<QPushButton>(w, "cmdOK");
            auto* cancel = Child<QPushButton>(w, "cmdCancel");
            QVERIFY(drive && tree && ok && cancel);
            QCOMPARE(ok->text(), QStringLiteral("&OK"));
            QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
            QVERIFY(ok->isDefault());
            QVERIFY(!cancel->isDefault());
            QVERIFY(drive->count() >= 1);
            QCOMPARE(drive->currentData().toByteArray().toStdString(), tree->root());

            // One factor for the whole window: the client area keeps the designed proportions.
            const double factor = dialog->width() / (5910.0 * dialog->logicalDpiX() / 1440.0);
            QVERIFY(factor >= 0.99);
            QVERIFY(qAbs(dialog->height() - factor * 3705.0 * dialog->logicalDpiY() / 1440.0) <= 2);
            for (QWidget* c : {static_cast<QWidget*>(drive), static_cast<QWidget*>(tree),
                               static_cast<QWidget*>(ok), static_cast<QWidget*>(cancel)})
                QVERIFY(dialog->rect().contains(c->geometry()));
            QVERIFY(!tree->geometry().intersects(ok->geometry()));
            QVERIFY(!ok->geometry().intersects(cancel->geometry()));
            for (QPushButton* b : {ok, cancel}) {
                QString shown = b->text();
                shown.remove('&');
                QVERIFY(b->fontMetrics().horizontalAdvance(shown) < b->width());
            }

            // Focus order: Drive1, Dir1, cmdOK, cmdCancel, and round again.
            drive->setFocus();
            for (QWidget* next : std::initializer_list<QWidget*>{tree, ok, cancel, drive}) {
                QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
                QCOMPARE(dialog->focusWidget(), next);
            }

            // Centred over its owner.
            const QPoint centre = dialog->geometry().center();
            QVERIFY2((centre - owner.geometry().center()).manhattanLength() <= 40,
                     qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
            QTest::mouseClick(cancel, Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
    }

    // The window belongs to its owner: a new owner takes it over, a destroyed one takes it along.
    void theWindowFollowsItsOwner() {
        auto first = std::make_unique<QWidget>();
        Chooser().bDirOnly = true;
        ModalScript a({Do([](QWidget* w) {
            auto* tree = Child<DirTree>(w, "Dir1");
            QVERIFY(tree->OpenEntry(RowOf(tree, QStringLiteral("child"))));
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(first.get()));
        QVERIFY(a.AllAnswered());

        QWidget second;
        Chooser().bDirOnly = true;
        std::string atStart;
        ModalScript b({Do([&](QWidget* w) {
            atStart = Chooser().Dir1Path();
            QCOMPARE(w->parentWidget(), &second);
            QVERIFY(w->windowFlags() & Qt::Dialog);
            QTest::mouseClick(Child<QPushButton>(w, "cmdOK"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&second));
        QVERIFY(b.AllAnswered());
        QCOMPARE(atStart, root_ + "/f/child");

        // The owner goes while the chooser is hidden: nothing dangles, the next Show starts afresh.
        auto third = std::make_unique<QWidget>();
        ModalScript c({Do([](QWidget* w) {
            QTest::mouseClick(Child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(third.get()));
        QVERIFY(c.AllAnswered());
        QVERIFY(Chooser().IsLoaded());
        third.reset();
        QVERIFY(!Chooser().IsLoaded());
        QVERIFY(!Chooser().Window());
        QCOMPARE(Chooser().Dir1Path(), std::string());

        std::string fresh;
        ModalScript d({Do([&](QWidget* w) {
            fresh = Chooser().Dir1Path();
            QTest::mouseClick(Child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&second));
        QVERIFY(d.AllAnswered());
        QCOMPARE(fresh, root_ + "/f");
    }

    // Closing the owner ends the application even with the chooser loaded and hidden. Kept last:
    // it runs the application's own event loop to its end.
    void closingTheOwnerEndsTheProgram() {
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        ModalScript ran({Do([](QWidget* w) {
            QTest::mouseClick(Child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
        })});
        QVERIFY(ShowChooser(&owner));
        QVERIFY(ran.AllAnswered());
        QVERIFY(Chooser().IsLoaded());

        bool timedOut = false;
        QTimer::singleShot(0, &owner, &QWidget::close);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(5000);
        QApplication::setQuitOnLastWindowClosed(true);
        const int code = QApplication::exec();
        QVERIFY(!timedOut);
        QCOMPARE(code, 0);
        QVERIFY(!Chooser().IsLoaded());  // unloaded on the way out, before the application goes
    }
    // Each purpose opens at the directory accepted last for it, in the next run as in this one;
    // Cancel remembers nothing, and a hidden window shown for the same purpose stays where the user
    // left it.
    void placesAreRememberedForEachPurpose() {
        PrivateSettings settings;
        QVERIFY(settings.isValid());
        QWidget owner;
        const std::string f = root_ + "/f", child = f + "/child", other = f + "/other",
                          grandchild = child + "/grandchild";
        // Nothing remembered yet: the working directory, as always.
        QCOMPARE(ShowFor(owner, ChooserPlace::Original, child, true), f);
        Chooser().Unload();
        QCOMPARE(ShowFor(owner, ChooserPlace::Compared, other, true), f);
        Chooser().Unload();
        QCOMPARE(ShowFor(owner, ChooserPlace::Target, grandchild, true), f);
        Chooser().Unload();

        // The next run.
        QCOMPARE(ShowFor(owner, ChooserPlace::Original, f, false), child);
        QCOMPARE(ShowFor(owner, ChooserPlace::Original, "", false), f);
        QCOMPARE(ShowFor(owner, ChooserPlace::Compared, "", false), other);
        QCOMPARE(ShowFor(owner, ChooserPlace::Target, "", true), grandchild);
        Chooser().Unload();
        QCOMPARE(ShowFor(owner, ChooserPlace::Original, "", true), child);
        // No purpose: the usual start, and nothing remembered.
        Chooser().Unload();
        QCOMPARE(ShowFor(owner, ChooserPlace::None, other, true), f);
        Chooser().Unload();
        QCOMPARE(ShowFor(owner, ChooserPlace::None, "", false), f);
    }

    void aPlaceThatIsNoLongerThereFallsBackSilently_data() {
        QTest::addColumn<QByteArray>("sPlace");  // <f> for the working directory of the test
        QTest::newRow("removed") << QByteArray("<f>/removed");
        QTest::newRow("a file") << QByteArray("<f>/top.txt");
        QTest::newRow("below a file") << QByteArray("<f>/top.txt/below");
        QTest::newRow("relative") << QByteArray("child");
        QTest::newRow("cannot be opened") << QByteArray("<f>/locked");
    }

    // No warning, no other window: the chooser opens at its usual start.
    void aPlaceThatIsNoLongerThereFallsBackSilently() {
        QFETCH(QByteArray, sPlace);
        PrivateSettings settings;
        const std::string f = root_ + "/f";
        sPlace.replace("<f>", QByteArray::fromStdString(f));
        if (QTest::currentDataTag() == QLatin1String("removed")) {
            fs::create_directory(f + "/removed");
            QVERIFY(RememberPlace(ChooserPlace::Compared, f + "/removed"));
            fs::remove(f + "/removed");
        } else if (QTest::currentDataTag() == QLatin1String("cannot be opened")) {
            if (geteuid() == 0) QSKIP("root opens a directory whatever its permissions");
            fs::create_directory(f + "/locked");
            fs::permissions(f + "/locked", fs::perms::none);
        }
        QVERIFY(RememberPlace(ChooserPlace::Compared, sPlace.toStdString()));
        QWidget owner;
        QCOMPARE(ShowFor(owner, ChooserPlace::Compared, "", true), f);
        std::error_code ec;  // so that the fixture can go
        fs::permissions(f + "/locked", fs::perms::owner_all, fs::perm_options::add, ec);
        // What was accepted instead is what is remembered now.
        QCOMPARE(RememberedPlace(ChooserPlace::Compared), f);
    }

    // A directory whose name is not UTF-8 is remembered by its bytes.
    void aPlaceWhoseNameIsNotUtf8() {
        PrivateSettings settings;
        const std::string sDir = root_ + "/f/caf\xe9 \xff";
        QVERIFY(fs::create_directory(sDir));
        QWidget owner;
        QCOMPARE(ShowFor(owner, ChooserPlace::Original, sDir, true), root_ + "/f");
        Chooser().Unload();
        QCOMPARE(ShowFor(owner, ChooserPlace::Original, "", false), sDir);
        fs::remove(sDir);
    }

    // Settings that cannot be written leave the chooser as it was without them.
    void settingsThatCannotBeWrittenLeaveTheChooserWorking() {
        PrivateSettings settings;
        const QString sNotADir = settings.path() + QStringLiteral("/config");
        QFile file(sNotADir);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        PrivateSettings::Use(sNotADir);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Cannot write the settings file")));
        QWidget owner;
        const std::string f = root_ + "/f";
        QCOMPARE(ShowFor(owner, ChooserPlace::Original, f + "/child", true), f);
        QVERIFY(gAnswer.bChosen);
        QCOMPARE(gAnswer.sDir, f + "/child");
        QVERIFY(gAnswer.oFiles);
        Chooser().Unload();
        QCOMPARE(ShowFor(owner, ChooserPlace::Original, "", false), f);
    }
};

QTEST_MAIN(TestFrmGetDir)
#include "test_frm_get_dir.moc"
