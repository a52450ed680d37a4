// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the offscreen platform: real widgets, real directories, and the real chooser
// answered by a helper armed before each click.

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "core/case_fold.h"
#include "tests/ui/allocation_faults.h"
#include "tests/ui/modal_script.h"
#include "tests/ui/private_settings.h"
#include "ui/dir_tree.h"
#include "ui/file_list_model.h"
#include "ui/frm_compare.h"
#include "ui/frm_get_dir.h"
#include "ui/settings.h"
#include "ui/work_progress.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

using Files = std::map<QString, int>;  // name -> size in bytes

// A directory of real files under the test's temporary directory.
QString MakeDir(const QTemporaryDir& root, const QString& sName, const Files& files) {
    const QString sDir = root.filePath(sName);
    if (!QDir().mkpath(sDir)) qFatal("cannot make %s", qPrintable(sDir));
    for (const auto& [name, size] : files) {
        QFile f(sDir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(size, 'x')) != size)
            qFatal("cannot write %s: %s", qPrintable(f.fileName()), qPrintable(f.errorString()));
    }
    return sDir;
}

// What the test saw of the chooser it answered.
struct Answered {
    bool bRan = false;  // a chooser appeared
    QString sCaption;
    bool bOpened = false;  // it could be answered: the directory asked for opened in it
};

QStringList Rows(const QListView* lst) {
    QStringList rows;
    const QAbstractItemModel* model = lst->model();
    for (int i = 0; i < model->rowCount(); ++i) rows << model->index(i, 0).data().toString();
    return rows;
}

QStringList Names(const FileSetPtr& oSet) {
    QStringList names;
    if (oSet)
        for (const auto& oFile : *oSet) names << QString::fromUtf8(oFile->FileName.view());
    return names;
}

// Everything a command may change, to compare before and after.
struct Snapshot {
    QStringList sNew, sSame, sDiff;
    FileSet *pNew, *pSame, *pDiff;
    QStringList setNew, setSame, setDiff;
    bool bCompare, bAction;

    explicit Snapshot(const frmCompare& frm)
        : sNew(Rows(frm.lstnew)),
          sSame(Rows(frm.lstSame)),
          sDiff(Rows(frm.lstDiff)),
          pNew(frm.oNew.get()),
          pSame(frm.oSame.get()),
          pDiff(frm.oDiff.get()),
          setNew(Names(frm.oNew)),
          setSame(Names(frm.oSame)),
          setDiff(Names(frm.oDiff)),
          bCompare(frm.cmdCompare->isEnabled()),
          bAction(frm.cmdAction->isEnabled()) {}
    bool operator==(const Snapshot&) const = default;
};

// Files with long names: listing them takes buffers far larger than anything the toolkit asks for
// while a dialog closes, so a failure armed for large allocations hits the product's own.
constexpr std::size_t kLarge = 20000;
Files LongNames(const QString& sPrefix, int nFiles) {
    Files files;
    for (int i = 0; i < nFiles; ++i)
        files[sPrefix + QString::number(i).rightJustified(3, QLatin1Char('0')) +
              QString(190, QLatin1Char('x'))] = 1;
    return files;
}

// Watches every progress dialog of a long step as it is shown, records "title: text", and presses
// its Cancel (or Esc) the moment the first one whose record begins with sCancelAt shows: at once,
// before the step can end, so the outcome does not depend on how fast the machine is. bLate
// presses it only once the dialog's loop runs and the step has had a long while to end: a Cancel
// that comes after the step's work, or in its last part.
class ProgressWatcher : public QObject {
  public:
    explicit ProgressWatcher(QString sCancelAt = QString(), bool bEsc = false, bool bLate = false)
        : sCancelAt_(std::move(sCancelAt)), bEsc_(bEsc), bLate_(bLate) {
        qApp->installEventFilter(this);
    }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }

    QStringList sShown;  // each dialog's "title: text" when it showed
    bool bCancelled = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        if (event->type() != QEvent::Show || !dialog ||
            dialog->objectName() != QStringLiteral("dlgWorkProgress"))
            return false;
        const QString sSaid = dialog->windowTitle() + QStringLiteral(": ") + dialog->labelText();
        sShown << sSaid;
        if (!bCancelled && !sCancelAt_.isEmpty() && sSaid.startsWith(sCancelAt_)) {
            bCancelled = true;
            const auto press = [bEsc = bEsc_, late = bLate_, pDialog = QPointer(dialog)] {
                if (late) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (!pDialog) return;
                if (bEsc)
                    QTest::keyClick(pDialog, Qt::Key_Escape);
                else if (auto* button = pDialog->findChild<QPushButton*>())
                    button->click();
            };
            if (bLate_)
                QTimer::singleShot(0, dialog, press);
            else
                press();
        }
        return false;
    }

  private:
    QString sCancelAt_;
    bool bEsc_;
    bool bLate_;
};

}  // namespace

class TestFrmCompare : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void startWithDirectoriesOfTheCommandLine_data();
    void startWithDirectoriesOfTheCommandLine();

    void startState();
    void choicesAndPlacesAreRememberedForTheNextRun();
    void focusOrder();
    void captionsFitTheirControls();
    void everyCaptionIsTranslatedAndDistinct();
    void getDirectoryListsEveryNameAsNew();
    void emptyDirectoryFirstLeavesButtonsDisabled();
    void compareMovesNamesToSameAndDifferent();
    void secondGetDirectoryStartsOver();
    void getDirectoryTellsOfTheFilesLeftOutForTheirNames_data();
    void getDirectoryTellsOfTheFilesLeftOutForTheirNames();
    void commandsThatChangeNothing_data();
    void commandsThatChangeNothing();
    void progressShowsWithoutChangingTheOutcome();
    void cancelInALongStepChangesNothing_data();
    void cancelInALongStepChangesNothing();
    void resetReleasesEverything();
    void aButtonPressedInAStepStartsNothing();
    void aFailureAfterTheChooserIsReportedAndChangesNothing_data();
    void aFailureAfterTheChooserIsReportedAndChangesNothing();

  private:
    // Clicks button 1 or 2, answering the chooser; returns what the helper saw.
    Answered Click(QPushButton* button, bool bAccept, const QString& sDir = QString());

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<frmCompare> frm_;
};

void TestFrmCompare::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    frm_ = std::make_unique<frmCompare>();
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_.get()));
}

void TestFrmCompare::startWithDirectoriesOfTheCommandLine_data() {
    QTest::addColumn<QStringList>("dirs");  // under the temporary directory
    QTest::addColumn<QStringList>("expectNew");
    QTest::addColumn<QStringList>("expectSame");
    QTest::addColumn<QStringList>("expectDiff");
    QTest::addColumn<QString>("sUnreadable");  // the directory the message names, or none
    QTest::newRow("the original alone")
        << QStringList({"orig"}) << QStringList({"a.txt", "b.txt", "c.txt"}) << QStringList()
        << QStringList() << QString();
    QTest::newRow("compared against two, in order")
        << QStringList({"orig", "one", "two"}) << QStringList({"c.txt"}) << QStringList({"a.txt"})
        << QStringList({"b.txt"}) << QString();
    QTest::newRow("a compared directory that is missing")
        << QStringList({"orig", "one", "missing"}) << QStringList() << QStringList()
        << QStringList() << QStringLiteral("missing");
    QTest::newRow("an original that is a file")
        << QStringList({"orig/a.txt"}) << QStringList() << QStringList() << QStringList()
        << QStringLiteral("orig/a.txt");
}

// As Get Directory and Compare Against would do, one after the other; a directory that cannot be
// read is named and nothing is read.
void TestFrmCompare::startWithDirectoriesOfTheCommandLine() {
    QFETCH(QStringList, dirs);
    QFETCH(QStringList, expectNew);
    QFETCH(QStringList, expectSame);
    QFETCH(QStringList, expectDiff);
    QFETCH(QString, sUnreadable);
    MakeDir(*tmp_, "orig", {{"a.txt", 3}, {"b.txt", 4}, {"c.txt", 5}});
    MakeDir(*tmp_, "one", {{"A.TXT", 3}});
    MakeDir(*tmp_, "two", {{"b.txt", 40}});
    std::vector<std::string> sDirs;
    for (const QString& sDir : dirs)
        sDirs.push_back(QFile::encodeName(tmp_->filePath(sDir)).toStdString());

    QString sText;
    std::vector<Step> steps;
    if (!sUnreadable.isEmpty()) {
        steps.push_back([&](QWidget* w, Seen& seen) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) sText = box->text();
            return Press(QMessageBox::Ok)(w, seen);
        });
    }
    ModalScript script(steps);
    const bool bDone = frm_->StartWith(sDirs);
    QVERIFY2(script.AllAnswered(), qPrintable(script.Kinds()));
    QCOMPARE(bDone, sUnreadable.isEmpty());
    if (!sUnreadable.isEmpty()) {
        QCOMPARE(script.seen.at(0).sName, QStringLiteral("msgCannotRead"));
        QVERIFY2(sText.contains(QLatin1Char('"') + tmp_->filePath(sUnreadable) +
                                QStringLiteral("\" cannot be read: ")),
                 qPrintable(sText));
        QVERIFY(!frm_->oNew);  // it starts empty
        QVERIFY(!frm_->cmdCompare->isEnabled());
    }
    QCOMPARE(Rows(frm_->lstnew), expectNew);
    QCOMPARE(Rows(frm_->lstSame), expectSame);
    QCOMPARE(Rows(frm_->lstDiff), expectDiff);
}

void TestFrmCompare::cleanup() {
    DisarmAllocationFailure();
    Chooser().Unload();
    Chooser().nProgressDelayMs = 400;
    frm_.reset();
    tmp_.reset();
    QVERIFY2(LeftOverWindows().isEmpty(), qPrintable(LeftOverWindows().join(QStringLiteral(", "))));
}

Answered TestFrmCompare::Click(QPushButton* button, bool bAccept, const QString& sDir) {
    ModalScript script({bAccept ? Choose(sDir) : CancelChooser()});
    button->click();
    Answered answer;
    answer.bRan = !script.seen.empty() && script.seen[0].sKind == QLatin1String("chooser");
    if (answer.bRan) answer.sCaption = script.seen[0].sTitle;
    answer.bOpened = script.AllAnswered();
    return answer;
}

void TestFrmCompare::startState() {
    frmCompare& frm = *frm_;
    QCOMPARE(frm.windowTitle(), QStringLiteral("Pairsift"));
    QVERIFY(!(frm.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(frm.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(frm.minimumSize(), frm.maximumSize());

    QVERIFY(!frm.oNew && !frm.oSame && !frm.oDiff);
    for (const char* name : {"lstnew", "lstSame", "lstDiff"}) {
        auto* lst = frm.findChild<QListView*>(QString::fromLatin1(name));
        QVERIFY2(lst, name);
        QCOMPARE(lst->model()->rowCount(), 0);
    }
    QVERIFY(frm.findChild<QPushButton*>(QStringLiteral("cmdGetDir"))->isEnabled());
    QVERIFY(!frm.findChild<QPushButton*>(QStringLiteral("cmdCompare"))->isEnabled());
    QVERIFY(!frm.findChild<QPushButton*>(QStringLiteral("cmdAction"))->isEnabled());

    // The start state of every check box and option button, found by its name.
    const struct {
        const char* name;
        bool bChecked;
    } controls[] = {{"optAction(0)", false}, {"optAction(1)", false}, {"optAction(2)", false},
                    {"optAction(3)", true},  {"chkNew", true},        {"chkDiff", false},
                    {"chkSame", false}};
    for (const auto& c : controls) {
        auto* w = frm.findChild<QAbstractButton*>(QString::fromLatin1(c.name));
        QVERIFY2(w, c.name);
        QCOMPARE(w->isChecked(), c.bChecked);
    }

    // The lists read New, Same Size, Different Size from left to right, each over its button.
    QVERIFY(frm.lstnew->x() < frm.lstSame->x() && frm.lstSame->x() < frm.lstDiff->x());
    QCOMPARE(frm.cmdGetDir->x(), frm.lstnew->x());
    QCOMPARE(frm.cmdCompare->x(), frm.lstSame->x());
    QCOMPARE(frm.cmdAction->x(), frm.lstDiff->x());
}

// The action, the classes and the places of both buttons carry over to the next run; the Delete
// confirmation's choices last only for the run.
void TestFrmCompare::choicesAndPlacesAreRememberedForTheNextRun() {
    PrivateSettings settings;
    QVERIFY(settings.isValid());
    const QString sOrig = MakeDir(*tmp_, "orig", {{"a.txt", 3}});
    const QString sOther = MakeDir(*tmp_, "other", {{"a.txt", 4}});
    {
        frmCompare frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        for (QAbstractButton* w : {static_cast<QAbstractButton*>(frm.optAction[2]),
                                   static_cast<QAbstractButton*>(frm.chkNew),
                                   static_cast<QAbstractButton*>(frm.chkSame)})
            QTest::mouseClick(w, Qt::LeftButton);
        frm.bTrashChosen = false;
        frm.bContentCheckChosen = false;
        QVERIFY(Click(frm.cmdGetDir, true, sOrig).bOpened);
        QVERIFY(Click(frm.cmdCompare, true, sOther).bOpened);
        Chooser().Unload();
    }

    frmCompare frm;
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    for (int i = 0; i < 4; ++i) QCOMPARE(frm.optAction[i]->isChecked(), i == 2);
    QCOMPARE(frm.optAction[2]->focusPolicy(), Qt::StrongFocus);  // Tab enters the group there
    QVERIFY(!frm.chkNew->isChecked());
    QVERIFY(!frm.chkDiff->isChecked());
    QVERIFY(frm.chkSame->isChecked());
    QVERIFY(frm.bTrashChosen && frm.bContentCheckChosen);

    const auto openedAt = [](QPushButton* button, const std::vector<Step>& steps) {
        ModalScript script(steps);
        button->click();
        return script.AllAnswered() ? script.seen.at(0).sOpenDir : std::string("<not answered>");
    };
    const std::string sOrigDir = QFile::encodeName(sOrig).toStdString();
    const std::string sOtherDir = QFile::encodeName(sOther).toStdString();
    QCOMPARE(openedAt(frm.cmdGetDir, {CancelChooser()}), sOrigDir);
    QCOMPARE(openedAt(frm.cmdGetDir, {Choose(sOrig)}), sOrigDir);
    QCOMPARE(openedAt(frm.cmdCompare, {CancelChooser()}), sOtherDir);
    // And a choice made now is the one the next run starts with.
    QTest::mouseClick(frm.chkDiff, Qt::LeftButton);
    QTest::keyClick(frm.optAction[2], Qt::Key_Down);
    ActionChoices oExpected{3, false, true, true};
    QCOMPARE(RememberedChoices(), oExpected);
}

void TestFrmCompare::focusOrder() {
    frmCompare& frm = *frm_;
    // Buttons 2 and 3 take focus only when enabled: enable them to walk the whole chain.
    frm.cmdCompare->setEnabled(true);
    frm.cmdAction->setEnabled(true);
    const QStringList tabOrder = {"lstnew",       "lstSame",      "lstDiff",      "cmdGetDir",
                                  "cmdCompare",   "cmdAction",    "optAction(0)", "optAction(1)",
                                  "optAction(2)", "optAction(3)", "chkNew",       "chkDiff",
                                  "chkSame"};
    QStringList chain;
    QWidget* w = frm.lstnew;
    do {
        if (w->focusPolicy() & Qt::ClickFocus) chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != frm.lstnew);
    QCOMPARE(chain, tabOrder);

    // Tab itself enters the option group at the selected option only.
    QApplication::setActiveWindow(&frm);
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    const auto walk = [](QWidget* from, Qt::Key key, int n) {
        from->setFocus();
        QStringList seen;
        for (int i = 0; i < n; ++i) {
            seen << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        return seen;
    };
    QCOMPARE(walk(frm.lstnew, Qt::Key_Tab, 11),
             QStringList({"lstnew", "lstSame", "lstDiff", "cmdGetDir", "cmdCompare", "cmdAction",
                          "optAction(3)", "chkNew", "chkDiff", "chkSame", "lstnew"}));
    frm.optAction[1]->setChecked(true);
    QCOMPARE(walk(frm.chkNew, Qt::Key_Backtab, 3),
             QStringList({"chkNew", "optAction(1)", "cmdAction"}));
    // Within the group the arrows move, and select, in tab order, round the group.
    QCOMPARE(walk(frm.optAction[1], Qt::Key_Down, 4),
             QStringList({"optAction(1)", "optAction(2)", "optAction(3)", "optAction(0)"}));
    QVERIFY(frm.optAction[1]->isChecked());
    QCOMPARE(walk(frm.optAction[1], Qt::Key_Up, 2), QStringList({"optAction(1)", "optAction(0)"}));
    QVERIFY(frm.optAction[3]->isChecked());
    QCOMPARE(walk(frm.cmdAction, Qt::Key_Tab, 2), QStringList({"cmdAction", "optAction(3)"}));
}

void TestFrmCompare::captionsFitTheirControls() {
    frmCompare& frm = *frm_;
    const QFontMetrics fm(frm.font());
    const QRect client = frm.rect();

    for (QPushButton* w : {frm.cmdGetDir, frm.cmdCompare, frm.cmdAction}) {
        QStyleOptionButton opt;
        opt.initFrom(w);
        opt.features |= QStyleOptionButton::AutoDefaultButton;  // as the window's buttons are
        const QRect room = w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
        // The access-key marker is not shown: what must fit is the text seen.
        const QString sShown = QString(w->text()).remove(QLatin1Char('&'));
        QVERIFY2(fm.horizontalAdvance(sShown) <= room.width(), qPrintable(w->objectName()));
        QVERIFY2(fm.height() <= room.height(), qPrintable(w->objectName()));
    }
    // A check box or option button wants its indicator, the spacing and the text.
    QList<QAbstractButton*> boxes = {frm.chkNew, frm.chkDiff, frm.chkSame};
    for (QRadioButton* w : frm.optAction) boxes << w;
    for (QAbstractButton* w : boxes) {
        QVERIFY2(w->sizeHint().width() <= w->width(), qPrintable(w->objectName()));
        QVERIFY2(w->sizeHint().height() <= w->height(), qPrintable(w->objectName()));
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
    for (QGroupBox* w : {frm.fra1, frm.fra2}) {
        QStyleOptionGroupBox opt;
        opt.initFrom(w);
        opt.text = w->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title =
            w->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, w);
        QVERIFY2(title.width() >= fm.horizontalAdvance(w->title()), qPrintable(w->objectName()));
        QVERIFY2(w->rect().contains(title), qPrintable(w->objectName()));
        QVERIFY2(client.contains(w->geometry()), qPrintable(w->objectName()));
    }
    // Labels size themselves: each must end before its neighbour and stay above its list.
    QLabel* const* lbl = frm.lbl;
    const struct {
        QLabel* label;
        int limit;
        QListView* below;
    } labels[] = {{lbl[0], lbl[2]->x(), frm.lstnew},
                  {lbl[2], lbl[1]->x(), frm.lstSame},
                  {lbl[1], client.width(), frm.lstDiff}};
    for (const auto& l : labels) {
        QVERIFY2(l.label->width() >= fm.horizontalAdvance(l.label->text()),
                 qPrintable(l.label->objectName()));
        QVERIFY2(l.label->geometry().right() < l.limit, qPrintable(l.label->objectName()));
        QVERIFY2(l.label->geometry().bottom() < l.below->y(), qPrintable(l.label->objectName()));
    }
    for (QWidget* w : {static_cast<QWidget*>(frm.lstnew), static_cast<QWidget*>(frm.lstSame),
                       static_cast<QWidget*>(frm.lstDiff), static_cast<QWidget*>(frm.cmdAction)})
        QVERIFY2(client.contains(w->geometry()), qPrintable(w->objectName()));
}

// Every caption goes through the translation (a window built under a translator that marks each
// text shows only marked captions), and no two controls read the same.
void TestFrmCompare::everyCaptionIsTranslatedAndDistinct() {
    class Marking : public QTranslator {
      public:
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* sSource, const char*, int) const override {
            return QStringLiteral("\u00ab") + QString::fromUtf8(sSource) + QStringLiteral("\u00bb");
        }
    } marking;
    QVERIFY(QCoreApplication::installTranslator(&marking));
    const auto removed = qScopeGuard([&marking] { QCoreApplication::removeTranslator(&marking); });
    frmCompare frm;

    QStringList captions;
    for (const QAbstractButton* w : frm.findChildren<QAbstractButton*>()) captions << w->text();
    for (const QLabel* w : frm.findChildren<QLabel*>()) captions << w->text();
    for (const QGroupBox* w : frm.findChildren<QGroupBox*>()) captions << w->title();
    QCOMPARE(captions.size(), 15);  // 3 buttons, 4 options, 3 check boxes, 3 labels, 2 frames
    for (const QString& sCaption : captions) {
        QVERIFY2(sCaption.startsWith(QChar(0xab)) && sCaption.endsWith(QChar(0xbb)) &&
                     sCaption.size() > 2,
                 qPrintable(sCaption));
        QVERIFY2(captions.count(sCaption) == 1, qPrintable(sCaption));
    }
}

void TestFrmCompare::getDirectoryListsEveryNameAsNew() {
    const QString sDir = MakeDir(*tmp_, "orig", {{"b.txt", 1}, {"A.txt", 2}, {"c.dat", 0}});
    QDir(sDir).mkdir("subdir");
    const Answered answer = Click(frm_->cmdGetDir, true, sDir);
    QVERIFY(answer.bRan && answer.bOpened);
    QCOMPARE(answer.sCaption, QStringLiteral("Choose Directory"));

    QCOMPARE(Rows(frm_->lstnew), QStringList({"A.txt", "b.txt", "c.dat"}));
    QVERIFY(Rows(frm_->lstSame).isEmpty());
    QVERIFY(Rows(frm_->lstDiff).isEmpty());
    QVERIFY(frm_->cmdCompare->isEnabled() && frm_->cmdAction->isEnabled());
    QVERIFY(frm_->oSame && frm_->oSame->empty() && frm_->oDiff && frm_->oDiff->empty());
    // The chooser's own set, not a copy; the chooser is closed.
    QCOMPARE(frm_->oNew, Chooser().oFiles);
    QVERIFY(!Chooser().IsLoaded());
}

void TestFrmCompare::emptyDirectoryFirstLeavesButtonsDisabled() {
    const QString sDir = MakeDir(*tmp_, "empty", {});
    QVERIFY(Click(frm_->cmdGetDir, true, sDir).bRan);
    QVERIFY(Chooser().oFiles && Chooser().oFiles->empty());
    QVERIFY(!frm_->cmdCompare->isEnabled() && !frm_->cmdAction->isEnabled());
    QVERIFY(!frm_->oNew && !frm_->oSame && !frm_->oDiff);
    QCOMPARE(frm_->lstnew->model()->rowCount(), 0);
}

void TestFrmCompare::compareMovesNamesToSameAndDifferent() {
    const QString sOrig = MakeDir(
        *tmp_, "orig", {{"same.txt", 10}, {"diff.txt", 10}, {"new.txt", 5}, {"README.TXT", 3}});
    const QString sOther =
        MakeDir(*tmp_, "other", {{"SAME.TXT", 10}, {"diff.txt", 20}, {"readme.txt", 3}});
    QVERIFY(Click(frm_->cmdGetDir, true, sOrig).bRan);
    const Answered answer = Click(frm_->cmdCompare, true, sOther);
    QVERIFY(answer.bRan && answer.bOpened);
    QCOMPARE(answer.sCaption, QStringLiteral("Compare Against Directory"));

    QCOMPARE(Rows(frm_->lstnew), QStringList({"new.txt"}));
    QCOMPARE(Rows(frm_->lstSame), QStringList({"README.TXT", "same.txt"}));
    QCOMPARE(Rows(frm_->lstDiff), QStringList({"diff.txt"}));
    QVERIFY(!Chooser().IsLoaded());
    // Each match is remembered, the Different one too: where Delete later looks for copies.
    QCOMPARE(frm_->oEvidence.size(), std::size_t{3});

    // Compared against itself, nothing gains another copy.
    QVERIFY(Click(frm_->cmdCompare, true, sOrig).bRan);
    QCOMPARE(Rows(frm_->lstnew), QStringList());
    QCOMPARE(Rows(frm_->lstSame), QStringList({"new.txt", "README.TXT", "same.txt"}));
    QCOMPARE(frm_->oEvidence.size(), std::size_t{3 + 4});
}

void TestFrmCompare::secondGetDirectoryStartsOver() {
    const QString sOrig = MakeDir(*tmp_, "orig", {{"a", 1}, {"b", 2}});
    const QString sOther = MakeDir(*tmp_, "other", {{"a", 1}, {"b", 3}});
    const QString sSecond = MakeDir(*tmp_, "second", {{"a", 1}, {"b", 2}, {"z", 9}});
    QVERIFY(Click(frm_->cmdGetDir, true, sOrig).bRan);
    QVERIFY(Click(frm_->cmdCompare, true, sOther).bRan);
    QCOMPARE(Rows(frm_->lstSame), QStringList({"a"}));
    QVERIFY(!frm_->oEvidence.empty());

    QVERIFY(Click(frm_->cmdGetDir, true, sSecond).bRan);
    QCOMPARE(Rows(frm_->lstnew), QStringList({"a", "b", "z"}));
    QVERIFY(Rows(frm_->lstSame).isEmpty() && Rows(frm_->lstDiff).isEmpty());
    QVERIFY(frm_->oSame->empty() && frm_->oDiff->empty());
    QVERIFY(frm_->oEvidence.empty());
}

void TestFrmCompare::getDirectoryTellsOfTheFilesLeftOutForTheirNames_data() {
    QTest::addColumn<QByteArrayList>("names");  // native names of the original's files
    QTest::addColumn<int>("nLeftOut");          // how many of them fold into an earlier one
    QTest::newRow("none") << QByteArrayList{"a.txt", "b.txt", "B.dat"} << 0;
    QTest::newRow("one pair") << QByteArrayList{"a.txt", "A.TXT", "b.txt"} << 1;
    QTest::newRow("three folding together")
        << QByteArrayList{"readme", "README", "ReadMe", "x"} << 2;
    QTest::newRow("not UTF-8") << QByteArrayList{"b\xff.txt", "B\xff.TXT"} << 1;
    QTest::newRow("markup") << QByteArrayList{"<b>x", "<B>X"} << 1;
    QByteArrayList many;
    for (int i = 0; i < 30; ++i) many << "f" + QByteArray::number(i) << "F" + QByteArray::number(i);
    QTest::newRow("more than the box shows") << many << 30;
}

// The user learns, once, which of the original's files the lists cannot show, and what shows
// instead; a compared directory's own such files are none of the original's business.
void TestFrmCompare::getDirectoryTellsOfTheFilesLeftOutForTheirNames() {
    QFETCH(QByteArrayList, names);
    QFETCH(int, nLeftOut);
    const QString sDir = MakeDir(*tmp_, "orig", {});
    const QByteArray sNativeDir = QFile::encodeName(sDir);
    for (const QByteArray& name : names) {
        // Through QFile a name that is not UTF-8 would not survive: the native bytes themselves.
        const int fd = ::open((sNativeDir + '/' + name).constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY2(fd >= 0, name.constData());
        ::close(fd);
    }
    // Nor could the temporary directory remove such a name.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray& name : names) ::unlink((sNativeDir + '/' + name).constData());
    });

    QStringList sNewWhenShown;
    Qt::TextFormat eFormat = Qt::AutoText;
    QString sDetails;
    ModalScript script({Choose(sDir), [&](QWidget* w, Seen& s) {
                            sNewWhenShown = Rows(frm_->lstnew);
                            if (auto* label = w->findChild<QLabel*>("qt_msgbox_label"))
                                eFormat = label->textFormat();
                            if (auto* box = qobject_cast<QMessageBox*>(w))
                                sDetails = box->detailedText();
                            return Key(Qt::Key_Return)(w, s);  // as a keyboard user answers it
                        }});
    frm_->cmdGetDir->click();
    QCOMPARE(frm_->oNew ? int(frm_->oNew->count()) : -1, int(names.size()) - nLeftOut);
    if (nLeftOut == 0) {
        QCOMPARE(script.Kinds(), QStringLiteral("chooser:Choose Directory"));
        return;
    }
    QVERIFY2(script.seen.size() == 2 && script.AllAnswered(), qPrintable(script.Kinds()));
    const Seen& box = script.seen[1];
    QCOMPARE(box.sName, QStringLiteral("msgLeftOutFiles"));
    QCOMPARE(box.sTitle, QStringLiteral("Files Left Out"));
    QCOMPARE(box.eIcon, QMessageBox::Information);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.eDefault, QMessageBox::Ok);
    QCOMPARE(eFormat, Qt::PlainText);  // a name is never read as markup
    // Shown over the filled list, which holds the names kept.
    QCOMPARE(sNewWhenShown, Rows(frm_->lstnew));
    QCOMPARE(sNewWhenShown.size(), int(names.size()) - nLeftOut);

    const QStringList lines = box.sText.split(QLatin1Char('\n'));
    QVERIFY2(lines[0].startsWith(nLeftOut == 1 ? QStringLiteral("This file ")
                                               : QStringLiteral("These %1 files ").arg(nLeftOut)),
             qPrintable(lines[0]));
    QVERIFY(lines[0].contains(QStringLiteral("differs only in case")));
    QVERIFY(lines.value(1).isEmpty());
    // Each left-out file by its full path, once, in the scan's order, with the name listed
    // instead; bytes that are not UTF-8 read as U+FFFD, as in the lists. Beyond what the box
    // shows, its details hold every one.
    constexpr int kShown = 15;
    const std::vector<LeftOutFile>& leftOut = Chooser().oLeftOut;
    QCOMPARE(int(leftOut.size()), nLeftOut);
    const QString sDecodedDir = QString::fromUtf8(sNativeDir) + QLatin1Char('/');
    QStringList expectedLines;
    for (int i = 0; i < nLeftOut; ++i) {
        const QString sLeftOut = QString::fromUtf8(leftOut[i].File.FileName.view());
        QVERIFY(!Rows(frm_->lstnew).contains(sLeftOut));
        QVERIFY(Rows(frm_->lstnew).contains(QString::fromUtf8(leftOut[i].KeptName)));
        expectedLines << QStringLiteral("\u2022 ") + sDecodedDir + sLeftOut +
                             QStringLiteral(" (the lists show ") +
                             QString::fromUtf8(leftOut[i].KeptName) + QLatin1Char(')');
        QCOMPARE(box.sText.count(sDecodedDir + sLeftOut + QStringLiteral(" (")),
                 i < kShown ? 1 : 0);
    }
    if (nLeftOut > kShown) {
        QCOMPARE(lines.mid(2),
                 expectedLines.mid(0, kShown) +
                     QStringList{QStringLiteral("... and %1 more.").arg(nLeftOut - kShown)});
        QCOMPARE(sDetails, expectedLines.join(QLatin1Char('\n')));
    } else {
        QCOMPARE(lines.mid(2), expectedLines);
        QVERIFY(sDetails.isEmpty());
    }
    if (names.contains("b\xff.txt")) QVERIFY(box.sText.contains(QStringLiteral("b\uFFFD.txt")));

    // Comparing against a directory with such names says nothing; a second Get Directory of the
    // same directory tells again, once.
    {
        ModalScript compare({Choose(sDir)});
        frm_->cmdCompare->click();
        QCOMPARE(compare.Kinds(), QStringLiteral("chooser:Compare Against Directory"));
        QVERIFY(compare.AllAnswered());
    }
    ModalScript again({Choose(sDir), Press(QMessageBox::Ok)});
    frm_->cmdGetDir->click();
    QVERIFY2(again.AllAnswered(), qPrintable(again.Kinds()));
    QCOMPARE(again.seen[1].sText, box.sText);
}

void TestFrmCompare::commandsThatChangeNothing_data() {
    QTest::addColumn<bool>("bLoaded");    // Get Directory and one comparison have run first
    QTest::addColumn<bool>("bCompare");   // button 2 rather than button 1
    QTest::addColumn<bool>("bAccept");    // OK rather than Cancel
    QTest::addColumn<bool>("bEmptyDir");  // the chooser opens an empty directory
    QTest::newRow("cancel Get Directory at start") << false << false << false << false;
    QTest::newRow("cancel Get Directory when loaded") << true << false << false << false;
    QTest::newRow("cancel Compare Against") << true << true << false << false;
    QTest::newRow("Get Directory on an empty directory when loaded")
        << true << false << true << true;
}

void TestFrmCompare::commandsThatChangeNothing() {
    QFETCH(bool, bLoaded);
    QFETCH(bool, bCompare);
    QFETCH(bool, bAccept);
    QFETCH(bool, bEmptyDir);
    const QString sOrig = MakeDir(*tmp_, "orig", {{"a", 1}, {"b", 2}, {"c", 3}});
    const QString sOther = MakeDir(*tmp_, "other", {{"a", 1}, {"B", 5}});
    const QString sEmpty = MakeDir(*tmp_, "empty", {});
    if (bLoaded) {
        QVERIFY(Click(frm_->cmdGetDir, true, sOrig).bRan);
        QVERIFY(Click(frm_->cmdCompare, true, sOther).bRan);
    }
    const Snapshot before(*frm_);
    const std::size_t nMatches = frm_->oEvidence.size();

    QPushButton* button = bCompare ? frm_->cmdCompare : frm_->cmdGetDir;
    const Answered answer = Click(button, bAccept, bEmptyDir ? sEmpty : sOther);
    QVERIFY(answer.bRan);
    QVERIFY(Snapshot(*frm_) == before);
    QCOMPARE(frm_->oEvidence.size(), nMatches);
    // A cancelled chooser stays loaded and hidden, at the directory it showed.
    if (!bAccept) {
        QVERIFY(Chooser().IsLoaded() && !Chooser().Window()->isVisible());
        QVERIFY(!Chooser().oFiles);
    }
}

void TestFrmCompare::progressShowsWithoutChangingTheOutcome() {
    const QString sOrig = MakeDir(*tmp_, "orig", {{"same", 1}, {"diff", 2}, {"new", 3}});
    const QString sOther = MakeDir(*tmp_, "other", {{"SAME", 1}, {"diff", 5}});
    frm_->nProgressDelayMs = 0;
    Chooser().nProgressDelayMs = 0;
    ProgressWatcher watcher;
    QVERIFY(Click(frm_->cmdGetDir, true, sOrig).bRan);
    QVERIFY(Click(frm_->cmdCompare, true, sOther).bRan);
    // Each long step showed its dialog: both scans, the sorting of Get Directory, the comparison.
    for (const char* sStep :
         {"Choose Directory: Reading the files", "Pairsift: Sorting the list",
          "Compare Against Directory: Reading the files", "Pairsift: Comparing with 2 files"}) {
        const QString sWanted = QString::fromLatin1(sStep);
        QVERIFY2(std::any_of(watcher.sShown.begin(), watcher.sShown.end(),
                             [&](const QString& s) { return s.startsWith(sWanted); }) ||
                     // A comparison this small may be done before its dialog shows: then it says
                     // it is sorting.
                     (sWanted.startsWith(QStringLiteral("Pairsift: Comparing")) &&
                      watcher.sShown.filter(QStringLiteral("Pairsift: Sorting the lists")).size()),
                 qPrintable(watcher.sShown.join(QLatin1Char('|'))));
    }
    QCOMPARE(Rows(frm_->lstnew), QStringList({"new"}));
    QCOMPARE(Rows(frm_->lstSame), QStringList({"same"}));
    QCOMPARE(Rows(frm_->lstDiff), QStringList({"diff"}));
    QVERIFY(!Chooser().IsLoaded());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFrmCompare::cancelInALongStepChangesNothing_data() {
    QTest::addColumn<bool>("bLoaded");   // Get Directory and one comparison have run first
    QTest::addColumn<bool>("bCompare");  // button 2 rather than button 1
    QTest::addColumn<QString>("sStep");  // the step whose dialog is cancelled
    QTest::addColumn<bool>("bEsc");      // by Esc rather than by its button
    QTest::addColumn<bool>("bLate");     // once the step has had the time to end
    const QString sScanGet = QStringLiteral("Choose Directory: Reading the files");
    const QString sScanCompare = QStringLiteral("Compare Against Directory: Reading the files");
    const QString sMain = QStringLiteral("Pairsift: ");  // the comparison, or the sorting after it
    QTest::newRow("scan of Get Directory at start") << false << false << sScanGet << false << false;
    QTest::newRow("scan of Get Directory when loaded")
        << true << false << sScanGet << false << false;
    QTest::newRow("sorting of Get Directory when loaded")
        << true << false << sMain << false << false;
    QTest::newRow("sorting of Get Directory, late") << true << false << sMain << false << true;
    QTest::newRow("scan of Compare Against") << true << true << sScanCompare << false << false;
    QTest::newRow("comparison") << true << true << sMain << false << false;
    QTest::newRow("comparison, by Esc") << true << true << sMain << true << false;
    // Compared and sorted by then, or sorting: the Cancel still comes before anything is shown.
    QTest::newRow("sorting after the comparison") << true << true << sMain << false << true;
    QTest::newRow("sorting after the comparison, by Esc") << true << true << sMain << true << true;
}

void TestFrmCompare::cancelInALongStepChangesNothing() {
    QFETCH(bool, bLoaded);
    QFETCH(bool, bCompare);
    QFETCH(QString, sStep);
    QFETCH(bool, bEsc);
    QFETCH(bool, bLate);
    const QString sOrig = MakeDir(*tmp_, "orig", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    const QString sOther = MakeDir(*tmp_, "other", {{"a", 1}, {"B", 5}, {"e", 1}});
    const QString sThird = MakeDir(*tmp_, "third", {{"c", 3}, {"d", 9}, {"x", 1}});
    if (bLoaded) {
        QVERIFY(Click(frm_->cmdGetDir, true, sOrig).bRan);
        QVERIFY(Click(frm_->cmdCompare, true, sOther).bRan);
    }
    const Snapshot before(*frm_);
    const auto evidenceOf = [](const Evidence& oEvidence) {
        std::vector<std::pair<const clsFile*, const clsFile*>> matches;
        for (const Evidence::Match& m : oEvidence.matches())
            matches.emplace_back(m.original, m.other);
        return matches;
    };
    const auto evidenceBefore = evidenceOf(frm_->oEvidence);

    frm_->nProgressDelayMs = 0;
    Chooser().nProgressDelayMs = 0;
    ProgressWatcher watcher(sStep, bEsc, bLate);
    QPushButton* button = bCompare ? frm_->cmdCompare : frm_->cmdGetDir;
    QVERIFY(Click(button, true, bCompare ? sThird : sOther).bRan);
    QVERIFY(watcher.bCancelled);
    QVERIFY(Snapshot(*frm_) == before);
    QVERIFY(evidenceOf(frm_->oEvidence) == evidenceBefore);
    // As after a cancelled chooser: it stays loaded and hidden, and holds no set.
    QVERIFY(Chooser().IsLoaded() && !Chooser().Window()->isVisible());
    if (sStep.contains(QStringLiteral("Reading"))) QVERIFY(!Chooser().oFiles);
    QVERIFY(!QApplication::activeModalWidget());

    // The window goes on as before: the same command, not cancelled, does its work.
    ProgressWatcher noCancel;
    QVERIFY(Click(button, true, bCompare ? sThird : sOther).bRan);
    QVERIFY(!Chooser().IsLoaded());
    if (bCompare) QVERIFY(Rows(frm_->lstnew) != before.sNew);
}

// While a step runs, the numbered buttons pressed by other means than input (as an accessibility
// action presses them) start no command: no chooser or box opens, the lists stay as they were; once
// the step has ended the same press works.
void TestFrmCompare::aButtonPressedInAStepStartsNothing() {
    const QString sDir = MakeDir(*tmp_, "orig", {{"a.txt", 1}});
    QVERIFY(Click(frm_->cmdGetDir, true, sDir).bOpened);
    frm_->optAction[3]->setChecked(true);  // Save List: its box opens at once
    std::atomic<bool> bPressed = false;
    ModalScript script({});
    QTimer::singleShot(1, frm_.get(), [&] {
        for (QPushButton* cmd : {frm_->cmdGetDir, frm_->cmdCompare, frm_->cmdAction}) cmd->click();
        bPressed = true;
    });
    const WorkEnd end = RunWithProgress(frm_.get(), frm_->windowTitle(), 60 * 60 * 1000, {},
                                        [&](std::stop_token) {
                                            const auto giveUp = std::chrono::steady_clock::now() +
                                                                std::chrono::seconds(20);
                                            while (!bPressed &&
                                                   std::chrono::steady_clock::now() < giveUp)
                                                std::this_thread::sleep_for(
                                                    std::chrono::milliseconds(1));
                                        });
    QCOMPARE(end, WorkEnd::Done);
    QVERIFY(bPressed);
    QVERIFY2(script.seen.empty(), qPrintable(script.Kinds()));
    QCOMPARE(Rows(frm_->lstnew), QStringList({"a.txt"}));

    const Answered answer = Click(frm_->cmdCompare, false);
    QVERIFY(answer.bRan);
}

void TestFrmCompare::resetReleasesEverything() {
    const QString sOrig = MakeDir(*tmp_, "orig", {{"a", 1}, {"b", 2}});
    QVERIFY(Click(frm_->cmdGetDir, true, sOrig).bRan);
    QVERIFY(Click(frm_->cmdCompare, true, sOrig).bRan);
    frm_->optAction[0]->setChecked(true);
    frm_->chkSame->setChecked(true);

    frm_->Reset();
    QVERIFY(!frm_->oNew && !frm_->oSame && !frm_->oDiff);
    QVERIFY(frm_->oEvidence.empty());
    QVERIFY(Rows(frm_->lstnew).isEmpty() && Rows(frm_->lstSame).isEmpty() &&
            Rows(frm_->lstDiff).isEmpty());
    QVERIFY(!frm_->cmdCompare->isEnabled() && !frm_->cmdAction->isEnabled());
    QVERIFY(frm_->optAction[0]->isChecked() && frm_->chkSame->isChecked() &&
            frm_->chkNew->isChecked());
}

void TestFrmCompare::aFailureAfterTheChooserIsReportedAndChangesNothing_data() {
    QTest::addColumn<bool>("bCompare");  // button 2 rather than button 1
    QTest::addColumn<bool>("bMemory");   // memory runs out, rather than a fault of the program
    QTest::newRow("Get Directory, out of memory") << false << true;
    QTest::newRow("Compare Against, out of memory") << true << true;
    QTest::newRow("Get Directory, length error") << false << false;
    QTest::newRow("Compare Against, length error") << true << false;
}

// A failure once the chooser has returned ends the command with a message: out of memory, which
// the user can mend, as such; any other error as it was thrown. What was done stays done (here:
// nothing yet), the lists are not refreshed, no record is lost or doubled and the program goes on.
void TestFrmCompare::aFailureAfterTheChooserIsReportedAndChangesNothing() {
    QFETCH(bool, bCompare);
    QFETCH(bool, bMemory);
    // Enough files that the buffers of the comparison and of the lists' sort, which hold no
    // names, are large too.
    const int nFiles = 5000;
    const QString sOrig = MakeDir(*tmp_, "orig", LongNames(QStringLiteral("a"), nFiles));
    Files otherFiles = LongNames(QStringLiteral("a"), nFiles / 2);  // half, one of another size
    otherFiles.begin()->second = 2;
    const QString sOther = MakeDir(*tmp_, "other", otherFiles);
    const QString sSmall = MakeDir(*tmp_, "small", {{"one", 1}});
    QVERIFY(Click(frm_->cmdGetDir, true, bCompare ? sOrig : sSmall).bOpened);
    const Snapshot before(*frm_);
    QStringList allNames = before.setNew + before.setSame + before.setDiff;

    const Failure eFailure = bMemory ? Failure::OutOfMemory : Failure::LengthError;
    ModalScript script({[&, choose = Choose(bCompare ? sOther : sOrig)](QWidget* w, Seen& s) {
                            // Once the chooser has scanned and hidden, the command fails.
                            const bool bChosen = choose(w, s);
                            FailNextAllocationOfAtLeast(kLarge, eFailure);
                            return bChosen;
                        },
                        Press(QMessageBox::Ok)});
    (bCompare ? frm_->cmdCompare : frm_->cmdGetDir)->click();
    QVERIFY2(!DisarmAllocationFailure(), "the failure never happened");
    QVERIFY2(script.AllAnswered(), qPrintable(script.Kinds()));
    const Seen& report = script.seen[1];
    const QString sCommand =
        bCompare ? QStringLiteral("Compare Against") : QStringLiteral("Get Directory");
    QCOMPARE(report.sName, QStringLiteral("msgCommandStopped"));
    QCOMPARE(report.sTitle, sCommand + QStringLiteral(" Failed"));
    QCOMPARE(report.eIcon, bMemory ? QMessageBox::Warning : QMessageBox::Critical);
    QCOMPARE(report.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY2(report.sText.startsWith(sCommand + QStringLiteral(" was stopped: ")),
             qPrintable(report.sText));
    QVERIFY2(report.sText.contains(bMemory ? QStringLiteral("not enough memory")
                                           : QStringLiteral("vector::_M_realloc_insert")),
             qPrintable(report.sText));

    const Snapshot after(*frm_);
    QCOMPARE(after.sNew, before.sNew);  // the lists show what they showed
    QCOMPARE(after.sSame, before.sSame);
    QCOMPARE(after.sDiff, before.sDiff);
    QVERIFY(Chooser().oFiles);  // the scan that the chooser made stays
    // The lists of the new original are sorted before it is taken: memory that runs out there ends
    // the command before anything changed, as a comparison's does.
    QVERIFY(after == before);
    QStringList sorted = after.setNew + after.setSame + after.setDiff;
    sorted.sort();
    allNames.sort();
    QCOMPARE(sorted, allNames);

    // The window still works: the command runs in full when tried again.
    if (!bCompare) QVERIFY(Click(frm_->cmdGetDir, true, sOrig).bOpened);
    QVERIFY(Click(frm_->cmdCompare, true, sOther).bOpened);
    QCOMPARE(Rows(frm_->lstnew).size(), nFiles / 2);
    QCOMPARE(Rows(frm_->lstSame).size() + Rows(frm_->lstDiff).size(), nFiles / 2);
}

QTEST_MAIN(TestFrmCompare)
#include "test_frm_compare.moc"
