// SPDX-License-Identifier: GPL-3.0-or-later
// The action command of the main window on the offscreen platform: a real window loaded through
// its own buttons from real directories, with every dialog of the action (the chooser, message
// boxes, the list file box, the progress dialog) answered by a script armed before the click.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "tests/ui/allocation_faults.h"
#include "tests/ui/modal_script.h"
#include "tests/ui/private_settings.h"
#include "ui/dir_tree.h"
#include "ui/frm_compare.h"
#include "ui/frm_get_dir.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

using Files = std::map<QString, QByteArray>;  // name -> contents

// Encodes a path the way the file system calls take it, so a std::string from the chooser, or a
// path handed to std::ofstream, can be matched byte for byte against a QString path.
std::string Native(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// Makes the directory under root and writes each entry of files into it; mkpath also succeeds on a
// directory that already exists, so files are then added to it. Trouble here ends the program with
// qFatal, because QVERIFY returns without a value and so has no place in a function that returns a
// QString.
QString MakeDir(const QTemporaryDir& root, const QString& sName, const Files& files = {}) {
    const QString sDir = root.filePath(sName);
    if (!QDir().mkpath(sDir)) qFatal("cannot make %s", qPrintable(sDir));
    for (const auto& [name, data] : files) {
        QFile f(sDir + QLatin1Char('/') + name);
        // A short write counts as a failure too: a truncated file would change its size, and the
        // size decides which class the file falls into.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write %s: %s", qPrintable(f.fileName()), qPrintable(f.errorString()));
    }
    return sDir;
}

// The plain files of a directory with their contents.
Files Contents(const QString& sDir) {
    Files files;
    // Subdirectories are left out, hidden files are not. A directory that does not exist gives an
    // empty map, the same as an empty one, so tests that care about stray entries of other kinds
    // list the directory with entryList.
    for (const QFileInfo& info : QDir(sDir).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(info.filePath());
        // A file that cannot be opened is recorded as "?", so a comparison with the expected
        // contents fails instead of taking it for an empty file.
        files[info.fileName()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
    }
    return files;
}

// Works on its own copy, so the caller's map stays whole. Names are matched with their case, and a
// name that is not in the map is ignored.
Files Without(Files files, const QStringList& names) {
    for (const QString& name : names) files.erase(name);
    return files;
}

// Reads the rows through the model in the order shown, so comparing two results checks the sorting
// of a list as well as its entries.
QStringList Rows(const QListView* lst) {
    QStringList rows;
    const QAbstractItemModel* model = lst->model();
    for (int i = 0; i < model->rowCount(); ++i) rows << model->index(i, 0).data().toString();
    return rows;
}

// The parts of the main window an action may change, to compare before and after.
struct Snapshot {
    QStringList sNew, sSame, sDiff;
    // bSets is true only when all three sets exist. False therefore means that at least one is
    // missing, not that all are.
    bool bSets, bCompare, bAction;
    // Index of the checked option button, or -1 when none is checked.
    int nOption;
    bool bNew, bDiff, bSame;

    explicit Snapshot(const frmCompare& frm)
        : sNew(Rows(frm.lstnew)),
          sSame(Rows(frm.lstSame)),
          sDiff(Rows(frm.lstDiff)),
          bSets(frm.oNew && frm.oSame && frm.oDiff),
          bCompare(frm.cmdCompare->isEnabled()),
          bAction(frm.cmdAction->isEnabled()),
          nOption(-1),
          bNew(frm.chkNew->isChecked()),
          bDiff(frm.chkDiff->isChecked()),
          bSame(frm.chkSame->isChecked()) {
        for (int i = 0; i < 4; ++i)
            if (frm.optAction[i]->isChecked()) nOption = i;
    }
    // The defaulted comparison takes in each field, so a field added to the struct is compared
    // without further work; Emptied must then be told if Reset changes it.
    bool operator==(const Snapshot&) const = default;

    // The same window after Reset: empty and disabled, options and check boxes untouched.
    Snapshot Emptied() const {
        // Starts from a full copy, so whatever is not cleared below is expected to survive the
        // Reset. The Compare button goes dark as well, not just the action's.
        Snapshot s = *this;
        s.sNew = s.sSame = s.sDiff = {};
        s.bSets = s.bCompare = s.bAction = false;
        return s;
    }
};

const QString kDone = QStringLiteral("File Compare Action Complete");

// Checks title, text, icon and buttons together, so a failure report or a warning about kept files
// cannot pass for the closing message.
bool IsDone(const Seen& s) {
    return s.sKind == QLatin1String("message") && s.sTitle == kDone &&
           s.sText == QLatin1String("Done!") && s.eIcon == QMessageBox::Information &&
           s.buttons == QMessageBox::StandardButtons(QMessageBox::Ok);
}

// The path the list file box proposes. It lies outside the temporary directory, which is why
// cleanup removes these files by name.
QString ListFileBesideProgram(const QString& sName) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + sName;
}

// Bits to be combined for Select: kNew | kSame is 5, which checks New and Same and clears
// Different. The data rows cast to int because QFETCH needs the very type the column was declared
// with.
enum Class { kNew = 1, kDiff = 2, kSame = 4 };

// Answers the list file box with sFile, then makes memory run out for a buffer far larger than
// anything the toolkit asks for while the box closes: the list's own text.
constexpr std::size_t kLarge = 20000;
Step InputThenRunOutOfMemory(const QString& sFile) {
    return [input = Input(sFile)](QWidget* w, Seen& s) {
        // The box is answered first and the failure armed after it; armed earlier, it could be
        // used up by an allocation made while typing the answer.
        const bool bAnswered = input(w, s);
        FailNextAllocationOfAtLeast(kLarge);
        return bAnswered;
    };
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row of its _data slot where there is
// one, with init before and cleanup after each run. Most tests follow one path: make directories,
// Load them through the buttons, Select an option and classes, take a Snapshot, Run the action
// with a script, then check the dialogs seen, the files on disk and the window.
class TestActionCommand : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void moveAsksForATargetPerClassEachStartingAtTheLast();
    void cancelledMoveTargetMovesNothingOfThatClass_data();
    void cancelledMoveTargetMovesNothingOfThatClass();
    void copyReplacesTargetsAndLeavesTheWindowAsItWas();
    void aTargetIsRememberedForTheNextRun();
    void saveListAsksForEachClass_data();
    void saveListAsksForEachClass();
    void listFileThatCannotBeWrittenIsReported_data();
    void listFileThatCannotBeWrittenIsReported();
    void failedFileOperationStopsTheAction_data();
    void failedFileOperationStopsTheAction();
    void failureNamesAFileThatIsNotUtf8();
    void aFailureThatIsNotAFilesIsReportedAndTheProgramGoesOn();
    void sameFileWithoutAnotherCopyIsKeptAndReported_data();
    void sameFileWithoutAnotherCopyIsKeptAndReported();
    void sameFileWhoseCopyWentAwayAfterCompareIsKept();
    void cancelledProgressEndsAMoveWithNothingDeleted_data();
    void cancelledProgressEndsAMoveWithNothingDeleted();
    void deleteAsConfirmedGoesToTheTrashAndKeepsFilesThatDiffer();
    void contentCheckShowsTheBytesItCompares();

  private:
    // Runs one command with its dialogs answered by steps; fails when a step went unused.
    std::vector<Seen> Run(const std::function<void()>& command, std::vector<Step> steps);
    // Reads sOrig as the original directory and compares it against each of sOthers.
    void Load(const QString& sOrig, const QStringList& sOthers);
    // The usual fixture, loaded: New {new.txt}, Same {same.txt, SAME2.DAT}, Different {diff.txt,
    // mixed.txt (the same size in one directory, another in the next)}.
    void LoadClasses();
    // nOption is 0 for Delete, 1 for Move, 2 for Copy and 3 for Save List; nClasses is a sum of
    // Class bits, and 0 checks no class.
    void Select(int nOption, int nClasses);

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<frmCompare> frm_;
    // LoadClasses alone sets these two. Tests that build their own directories keep the path and
    // contents in locals and must not rely on these.
    QString sOrig_;
    Files origFiles_;
};

void TestActionCommand::init() {
    // A new directory for each run lets the tests reuse names such as "orig" and "target" without
    // meeting files of the run before.
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    // A Delete to the trash uses one of the test's own, never the user's.
    qputenv("XDG_DATA_HOME", tmp_->filePath(QStringLiteral("data")).toLocal8Bit());
    frm_ = std::make_unique<frmCompare>();
    // Plain deletes judged by name and size, unless a test asks for the trash or the content check.
    frm_->bTrashChosen = false;
    // With both choices off, files of equal size are enough for a Same delete. The fixtures count
    // on it: "same" and "SAME" have four bytes each but different contents.
    frm_->bContentCheckChosen = false;
    // No progress dialog unless a test asks for one: these fixtures are tiny, but a slow machine
    // must not make a dialog appear that the script does not expect.
    frm_->nProgressDelayMs = 60 * 60 * 1000;
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_.get()));
}

// Undoes whatever a test left behind, also after a failed check, since Qt Test calls it in that
// case too. The order matters: allocation faults first, then files, chooser, window and directory,
// and the search for stray windows last.
void TestActionCommand::cleanup() {
    // A failure still armed would otherwise strike somewhere in the tidying below or in the next
    // test.
    DisarmAllocationFailure();
    for (const char* name : {"NewFiles.txt", "DifferentFiles.txt", "SameFiles.txt"})
        QFile::remove(ListFileBesideProgram(QString::fromLatin1(name)));
    // The chooser outlives the window's commands and stays loaded between them, so it has to be
    // unloaded here for the next test to start without its last directory.
    Chooser().Unload();
    frm_.reset();
    tmp_.reset();
    // Comes after the window is destroyed, so that anything still listed is a real leftover; the
    // message names it.
    QVERIFY2(LeftOverWindows().isEmpty(), qPrintable(LeftOverWindows().join(QStringLiteral(", "))));
}

// The script must exist before the command runs, because the click does not return until its
// dialogs have been answered.
std::vector<Seen> TestActionCommand::Run(const std::function<void()>& command,
                                         std::vector<Step> steps) {
    ModalScript script(std::move(steps));
    command();
    if (!script.AllAnswered()) qWarning("dialogs seen: %s", qPrintable(script.Kinds()));
    // QVERIFY2 returns without a value, so it sits in a lambda of its own. It marks the test as
    // failed but leaves only the lambda: Run still returns the dialogs seen, and the caller
    // carries on with a list that may be shorter than expected.
    [&] { QVERIFY2(script.AllAnswered(), "the dialogs were not the ones expected"); }();
    return {script.seen.begin(), script.seen.end()};
}

// Get Directory takes the original, then one Compare click follows for each other directory, in
// the order given. With sOthers empty nothing is compared and each original file stays in New. A
// failed check here returns to the calling test, which goes on.
void TestActionCommand::Load(const QString& sOrig, const QStringList& sOthers) {
    Run([this] { frm_->cmdGetDir->click(); }, {Choose(sOrig)});
    for (const QString& sOther : sOthers)
        Run([this] { frm_->cmdCompare->click(); }, {Choose(sOther)});
    QVERIFY(frm_->cmdAction->isEnabled());
}

void TestActionCommand::LoadClasses() {
    // Names match without regard to case, and sizes decide the rest. new.txt is in neither other
    // directory. same.txt has 4 bytes in all three, SAME2.DAT 2 bytes against same2.dat. diff.txt
    // has 9 bytes against 5.
    origFiles_ = {{"new.txt", "new"},
                  {"same.txt", "same"},
                  {"SAME2.DAT", "s2"},
                  {"diff.txt", "diff-orig"},
                  {"mixed.txt", "mix"}};
    sOrig_ = MakeDir(*tmp_, "orig", origFiles_);
    const QString sOther1 = MakeDir(
        *tmp_, "other1",
        {{"same.txt", "SAME"}, {"same2.dat", "S2"}, {"diff.txt", "other"}, {"mixed.txt", "MIX"}});
    // mixed.txt has 3 bytes in the original and in other1, which alone would make it Same, but
    // MIXED.TXT here has 5, so it ends in Different: one differing size outweighs an equal one.
    const QString sOther2 =
        MakeDir(*tmp_, "other2", {{"MIXED.TXT", "mixed"}, {"same.txt", "same"}});
    Load(sOrig_, {sOther1, sOther2});
    QCOMPARE(Rows(frm_->lstnew), QStringList({"new.txt"}));
    // The order expected disregards case: '.' comes before '2', so same.txt leads. Plain byte
    // order would put the capitals of SAME2.DAT first.
    QCOMPARE(Rows(frm_->lstSame), QStringList({"same.txt", "SAME2.DAT"}));
    QCOMPARE(Rows(frm_->lstDiff), QStringList({"diff.txt", "mixed.txt"}));
}

void TestActionCommand::Select(int nOption, int nClasses) {
    frm_->optAction[nOption]->setChecked(true);
    // A check box is set for any nonzero result. For nClasses 5 the three masks give 1, 0 and 4,
    // so New and Same are checked and Different is cleared, whatever was checked before.
    frm_->chkNew->setChecked(nClasses & kNew);
    frm_->chkDiff->setChecked(nClasses & kDiff);
    frm_->chkSame->setChecked(nClasses & kSame);
}

void TestActionCommand::deleteAsksFirst_data() {
    QTest::addColumn<int>("nClasses");
    QTest::addColumn<bool>("bPressYes");  // Yes (or Enter), else No (or Esc)
    QTest::addColumn<int>("eKey");        // 0: click the button
    QTest::addColumn<QStringList>("deleted");
    QTest::newRow("No") << int(kSame) << false << 0 << QStringList();
    QTest::newRow("Esc") << int(kSame | kNew) << false << int(Qt::Key_Escape) << QStringList();
    QTest::newRow("Yes, Same Size")
        << int(kSame) << true << 0 << QStringList({"same.txt", "SAME2.DAT"});
    // Return is sent to the box without moving the focus, so this row shows that Yes is the
    // default in practice, not only in the property compared below.
    QTest::newRow("Enter is Yes, New and Different")
        << int(kNew | kDiff) << true << int(Qt::Key_Return)
        << QStringList({"new.txt", "diff.txt", "mixed.txt"});
    // Confirming with no class checked deletes nothing, yet the action still ends with "Done!" and
    // empties the window.
    QTest::newRow("Yes with no class checked") << 0 << true << 0 << QStringList();
}

void TestActionCommand::deleteAsksFirst() {
    QFETCH(int, nClasses);
    QFETCH(bool, bPressYes);
    QFETCH(int, eKey);
    QFETCH(QStringList, deleted);
    LoadClasses();
    Select(0, nClasses);
    const Snapshot before(*frm_);

    std::vector<Step> steps;
    if (eKey)
        steps.push_back(Key(static_cast<Qt::Key>(eKey)));
    else
        steps.push_back(Press(bPressYes ? QMessageBox::Yes : QMessageBox::No));
    // Only a confirmed delete goes on to the closing message, so Yes needs a second answer, while
    // No must leave the script with none to spare.
    if (bPressYes) steps.push_back(Press(QMessageBox::Ok));
    const auto seen = Run([this] { frm_->cmdAction->click(); }, std::move(steps));
    QCOMPARE(seen.size(), bPressYes ? 2u : 1u);

    const Seen& ask = seen[0];
    QCOMPARE(ask.sTitle, QStringLiteral("Confirm Delete"));
    QCOMPARE(
        ask.sText,
        QStringLiteral("Are you sure you wish to delete the files in the original directory?"));
    QCOMPARE(ask.eIcon, QMessageBox::Question);
    QCOMPARE(ask.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(ask.eDefault, QMessageBox::Yes);

    // Compares the whole directory, so a file of an unchecked class that was deleted by mistake
    // shows up as well as one that was missed.
    QCOMPARE(Contents(sOrig_), Without(origFiles_, deleted));
    if (bPressYes) {
        QVERIFY(IsDone(seen[1]));
        QVERIFY(Snapshot(*frm_) == before.Emptied());
        // The snapshot's bSets turns false when a single set is missing, so each set is checked
        // here, along with the evidence gathered about the copies.
        QVERIFY(!frm_->oNew && !frm_->oSame && !frm_->oDiff && frm_->oEvidence.empty());
    } else {
        QVERIFY(Snapshot(*frm_) == before);
    }
}

void TestActionCommand::moveAsksForATargetPerClassEachStartingAtTheLast() {
    LoadClasses();
    const QString sNewTarget = MakeDir(*tmp_, "newtarget");
    const QString sDiffTarget = MakeDir(*tmp_, "difftarget");
    Select(1, kNew | kDiff);
    const Snapshot before(*frm_);

    // The chooser answers must follow the order in which the classes are handled, New before
    // Different before Same.
    const auto seen = Run([this] { frm_->cmdAction->click(); },
                          {Choose(sNewTarget), Choose(sDiffTarget), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[0].sKind, QStringLiteral("chooser"));
    QCOMPARE(seen[0].sTitle, QStringLiteral("Move New Files To"));
    QCOMPARE(seen[1].sTitle, QStringLiteral("Move Different Files To"));
    // The second chooser opens where the first target was accepted, not at the original directory.
    QCOMPARE(seen[1].sOpenDir, Native(sNewTarget));
    QVERIFY(IsDone(seen[2]));

    QCOMPARE(Contents(sNewTarget), Files({{"new.txt", "new"}}));
    QCOMPARE(Contents(sDiffTarget), Files({{"diff.txt", "diff-orig"}, {"mixed.txt", "mix"}}));
    QCOMPARE(Contents(sOrig_), Without(origFiles_, {"new.txt", "diff.txt", "mixed.txt"}));
    QVERIFY(Snapshot(*frm_) == before.Emptied());
    // The target choice left the chooser loaded, hidden, at the last target.
    QVERIFY(Chooser().IsLoaded() && !Chooser().Window()->isVisible());
    QCOMPARE(Chooser().Dir1Path(), Native(sDiffTarget));
}

void TestActionCommand::cancelledMoveTargetMovesNothingOfThatClass_data() {
    QTest::addColumn<bool>("bAcceptSecond");
    QTest::newRow("New cancelled, Same accepted") << true;
    QTest::newRow("every target cancelled") << false;
}

void TestActionCommand::cancelledMoveTargetMovesNothingOfThatClass() {
    QFETCH(bool, bAcceptSecond);
    LoadClasses();
    const QString sTarget = MakeDir(*tmp_, "target");
    Select(1, kNew | kSame);
    const Snapshot before(*frm_);

    // Both rows need three answers: cancelling a target skips that class only, so the Same class
    // is still asked for, and the closing message appears even when both were cancelled.
    const auto seen = Run([this] { frm_->cmdAction->click(); },
                          {CancelChooser(), bAcceptSecond ? Choose(sTarget) : CancelChooser(),
                           Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[0].sTitle, QStringLiteral("Move New Files To"));
    QCOMPARE(seen[1].sTitle, QStringLiteral("Move Same Files To"));
    QVERIFY(IsDone(seen[2]));

    const QStringList moved =
        bAcceptSecond ? QStringList({"same.txt", "SAME2.DAT"}) : QStringList();
    QCOMPARE(Contents(sOrig_), Without(origFiles_, moved));
    // Only the number of files is compared here. The cast is needed because QCOMPARE wants both
    // sides of one type, and a map and a string list count in different ones.
    QCOMPARE(Contents(sTarget).size(), std::size_t(moved.size()));
    // A Move ends with Reset even when nothing was moved.
    QVERIFY(Snapshot(*frm_) == before.Emptied());
}

void TestActionCommand::copyReplacesTargetsAndLeavesTheWindowAsItWas() {
    LoadClasses();
    // The old same.txt is longer than the new one, 16 bytes against 4, so a copy that overwrote
    // without truncating would leave a visible tail. The file x is there to show that unrelated
    // files in the target are left alone.
    const QString sTarget =
        MakeDir(*tmp_, "target", {{"same.txt", "older and longer"}, {"x", "x"}});
    Select(2, kNew | kSame);
    const Snapshot before(*frm_);

    const auto seen = Run([this] { frm_->cmdAction->click(); },
                          {Choose(sTarget), Choose(sTarget), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[0].sTitle, QStringLiteral("Copy New Files To"));
    QCOMPARE(seen[1].sTitle, QStringLiteral("Copy Same Files To"));
    QVERIFY(IsDone(seen[2]));

    QCOMPARE(Contents(sTarget),
             Files({{"new.txt", "new"}, {"same.txt", "same"}, {"SAME2.DAT", "s2"}, {"x", "x"}}));
    QCOMPARE(Contents(sOrig_), origFiles_);
    QVERIFY(Snapshot(*frm_) == before);
}

// The target chooser opens at the target accepted last, in the next run too; the original's
// chooser, shown after it, at the original's place.
void TestActionCommand::aTargetIsRememberedForTheNextRun() {
    PrivateSettings settings;
    QVERIFY(settings.isValid());
    LoadClasses();
    const QString sTarget = MakeDir(*tmp_, "target");
    Select(2, kNew);
    Run([this] { frm_->cmdAction->click(); }, {Choose(sTarget), Press(QMessageBox::Ok)});
    // Unloading drops the chooser that still stands at the target, so the place where the next one
    // opens has to come from what was remembered.
    Chooser().Unload();

    const auto seen =
        Run([this] { frm_->cmdAction->click(); }, {CancelChooser(), Press(QMessageBox::Ok)});
    QCOMPARE(seen.at(0).sOpenDir, QFile::encodeName(sTarget).toStdString());
    // Still loaded, hidden at the target: Get Directory opens where the original was taken.
    const auto original = Run([this] { frm_->cmdGetDir->click(); }, {CancelChooser()});
    QCOMPARE(original.at(0).sOpenDir, QFile::encodeName(sOrig_).toStdString());
}

void TestActionCommand::saveListAsksForEachClass_data() {
    // Whether the string is null is what counts here: only a null answer accepts the proposed
    // path.
    QTest::addColumn<QString>("sAnswer");  // for the New class: null keeps the proposal
    QTest::addColumn<bool>("bCancel");
    QTest::newRow("proposal accepted") << QString() << false;
    QTest::newRow("cancelled") << QString() << true;
    QTest::newRow("cleared") << QStringLiteral("") << false;
    // Rows are built before init has made the temporary directory of the run, so its path is put
    // in through the placeholder <tmp> later, in the test itself.
    QTest::newRow("another file") << QStringLiteral("<tmp>/lists/new list.txt") << false;
}

void TestActionCommand::saveListAsksForEachClass() {
    QFETCH(QString, sAnswer);
    QFETCH(bool, bCancel);
    LoadClasses();
    const QString sLists = MakeDir(*tmp_, "lists");
    // A null answer has nothing to replace and stays null, which the isNull checks below depend
    // on.
    sAnswer.replace(QStringLiteral("<tmp>"), tmp_->path());
    const QString sSameList = sLists + QStringLiteral("/same.lst");
    // A file left by an earlier run would make the existence check below pass or fail for the
    // wrong reason.
    QFile::remove(ListFileBesideProgram(QStringLiteral("NewFiles.txt")));
    Select(3, kNew | kSame);
    const Snapshot before(*frm_);

    const auto seen = Run([this] { frm_->cmdAction->click(); },
                          {Input(sAnswer, bCancel), Input(sSameList), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[0].sKind, QStringLiteral("input"));
    QCOMPARE(seen[0].sTitle, QStringLiteral("Save To List File - NewFiles.txt"));
    QCOMPARE(seen[0].sText, QStringLiteral("Please type the path and name of the list file:"));
    QCOMPARE(seen[0].sValue, ListFileBesideProgram(QStringLiteral("NewFiles.txt")));
    QCOMPARE(seen[1].sTitle, QStringLiteral("Save To List File - SameFiles.txt"));
    QCOMPARE(seen[1].sValue, ListFileBesideProgram(QStringLiteral("SameFiles.txt")));
    QVERIFY(IsDone(seen[2]));

    const QByteArray sDir = QFile::encodeName(sOrig_) + '/';
    // The path where the New list is expected: none after Cancel, the proposed path for a null
    // answer, else the answer itself. An empty result means that no list is looked for.
    const QString sWritten =
        bCancel || sAnswer.isNull() ? (bCancel ? QString() : seen[0].sValue) : sAnswer;
    QCOMPARE(QFileInfo::exists(ListFileBesideProgram(QStringLiteral("NewFiles.txt"))),
             !bCancel && sAnswer.isNull());
    if (!sWritten.isEmpty()) {
        QFile list(sWritten);
        QVERIFY2(list.open(QIODevice::ReadOnly), qPrintable(sWritten));
        // A list holds one full path per line in the file system's own encoding, each ended by CR
        // LF, the last one included.
        QCOMPARE(list.readAll(), sDir + "new.txt\r\n");
    }
    // The next class is asked for whatever became of the first; the set's order is the scan's.
    QFile same(sSameList);
    QVERIFY(same.open(QIODevice::ReadOnly));
    // Two lines that both end in a line feed split into three pieces, the last one empty; a
    // missing final line end would give two.
    const QList<QByteArray> lines = same.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith('\r') && lines[1].endsWith('\r') && lines[2].isEmpty());
    // Compared as sets because the order of the two lines depends on the directory scan.
    QCOMPARE(QSet<QByteArray>({lines[0], lines[1]}),
             QSet<QByteArray>({sDir + "same.txt\r", sDir + "SAME2.DAT\r"}));
    QVERIFY(Snapshot(*frm_) == before);
    QCOMPARE(Contents(sOrig_), origFiles_);
}

void TestActionCommand::listFileThatCannotBeWrittenIsReported_data() {
    QTest::addColumn<QString>("sAnswer");
    QTest::addColumn<QString>("sReason");
    QTest::newRow("missing directory")
        << QStringLiteral("<tmp>/nowhere/list.txt") << QStringLiteral("No such file or directory");
    QTest::newRow("a directory") << QStringLiteral("<tmp>") << QStringLiteral("Is a directory");
    // A name made only of blanks has to be refused rather than trimmed or created; the test checks
    // afterwards that no such file exists.
    QTest::newRow("blanks only") << QStringLiteral("<tmp>/   ")
                                 << QStringLiteral("Invalid argument");
}

void TestActionCommand::listFileThatCannotBeWrittenIsReported() {
    QFETCH(QString, sAnswer);
    QFETCH(QString, sReason);
    LoadClasses();
    sAnswer.replace(QStringLiteral("<tmp>"), tmp_->path());
    const QString sDiffList = tmp_->filePath(QStringLiteral("diff.lst"));
    Select(3, kNew | kDiff);
    const Snapshot before(*frm_);

    // Four dialogs in turn: the box for New, the warning that its list was not saved, the box for
    // Different and the closing message.
    const auto seen =
        Run([this] { frm_->cmdAction->click(); },
            {Input(sAnswer), Press(QMessageBox::Ok), Input(sDiffList), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 4u);
    QCOMPARE(seen[1].sName, QStringLiteral("msgListNotSaved"));
    QCOMPARE(seen[1].sTitle, QStringLiteral("Save To List File - NewFiles.txt"));
    QCOMPARE(seen[1].eIcon, QMessageBox::Warning);
    QVERIFY2(seen[1].sText.contains(sAnswer) && seen[1].sText.contains(sReason),
             qPrintable(seen[1].sText));
    // The action goes on to the next class and ends as usual.
    QCOMPARE(seen[2].sTitle, QStringLiteral("Save To List File - DifferentFiles.txt"));
    QVERIFY(IsDone(seen[3]));
    // QFileInfo gives size 0 for a missing file, so this checks both that the list exists and that
    // it has text.
    QVERIFY(QFileInfo(sDiffList).size() > 0);
    QVERIFY(!QFileInfo::exists(tmp_->filePath(QStringLiteral("   "))));
    QVERIFY(Snapshot(*frm_) == before);
}

void TestActionCommand::failedFileOperationStopsTheAction_data() {
    QTest::addColumn<int>("nOption");
    QTest::addColumn<QString>("sSentence");  // the reason as the report words it
    QTest::addColumn<QStringList>("goneFromOrig");
    QTest::newRow("copy onto a directory")
        << 2
        << QStringLiteral(
               "Could not copy \"<orig>/diff.txt\" to \"<t2>/diff.txt\": Is a "
               "directory. 1 file was done before it.")
        << QStringList();
    // The move of new.txt, finished before the failure, is not taken back, so it is missing from
    // the original afterwards.
    QTest::newRow("move onto a directory")
        << 1
        << QStringLiteral(
               "Could not move \"<orig>/diff.txt\" to \"<t2>/diff.txt\": Is a "
               "directory. 1 file was done before it.")
        << QStringList({"new.txt"});
    // The count in the sentence covers new.txt alone. diff.txt is also listed as gone because the
    // test itself removes it before the action runs.
    QTest::newRow("delete of a file that has gone")
        << 0
        << QStringLiteral(
               "Could not delete \"<orig>/diff.txt\": No such file or directory. "
               "1 file was done before it.")
        << QStringList({"new.txt", "diff.txt"});
}

void TestActionCommand::failedFileOperationStopsTheAction() {
    QFETCH(int, nOption);
    QFETCH(QString, sSentence);
    QFETCH(QStringList, goneFromOrig);
    LoadClasses();
    const QString sT1 = MakeDir(*tmp_, "t1");
    const QString sT2 = MakeDir(*tmp_, "t2");
    // The Different class fails at its first file; new.txt, of the class before, was done.
    QVERIFY(QDir(sT2).mkdir(QStringLiteral("diff.txt")));
    if (nOption == 0) QVERIFY(QFile::remove(sOrig_ + QStringLiteral("/diff.txt")));
    sSentence.replace(QStringLiteral("<orig>"), sOrig_).replace(QStringLiteral("<t2>"), sT2);
    // Same is checked too, so that an action that wrongly went on would ask for a third target,
    // for which the script has no step.
    Select(nOption, kNew | kDiff | kSame);
    const Snapshot before(*frm_);

    std::vector<Step> steps;
    if (nOption == 0) {
        steps = {Press(QMessageBox::Yes), Press(QMessageBox::Ok)};
    } else {
        steps = {Choose(sT1), Choose(sT2), Press(QMessageBox::Ok)};
    }
    const auto seen = Run([this] { frm_->cmdAction->click(); }, std::move(steps));
    // No "Done!", and the Same class is never offered.
    const Seen& report = seen.back();
    QCOMPARE(report.sName, QStringLiteral("msgActionStopped"));
    QCOMPARE(report.sTitle, QStringLiteral("File Compare Action Failed"));
    QCOMPARE(report.eIcon, QMessageBox::Critical);
    QVERIFY2(report.sText.contains(sSentence), qPrintable(report.sText));
    for (const Seen& s : seen) QVERIFY(!IsDone(s));

    QCOMPARE(Contents(sOrig_), Without(origFiles_, goneFromOrig));
    // Nothing of the failing class reached its target; the failed copy left nothing behind.
    if (nOption != 0) {
        QCOMPARE(Contents(sT1), Files({{"new.txt", "new"}}));
        // Lists directories and hidden entries as well, so a partly written file under another
        // name would be noticed.
        QCOMPARE(QDir(sT2).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"diff.txt"}));
    }
    // The program goes on, and the window is not reset.
    QVERIFY(Snapshot(*frm_) == before);
}

// Memory running out is no file's fault: the action stops with a report of its own, nothing after
// it is done, and the window stays as it was.
void TestActionCommand::aFailureThatIsNotAFilesIsReportedAndTheProgramGoesOn() {
    Files origFiles = {{"d.txt", "d"}};
    // Makes the list text large enough to hit the armed failure. Each name has 194 characters, an
    // n, three digits and 190 times x, within the usual limit of 255. With a slash and CR LF that
    // is at least 197 bytes a line, and 120 lines make 23640, above kLarge even before the
    // directory is counted.
    for (int i = 0; i < 120; ++i)
        origFiles[QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')) +
                  QString(190, QLatin1Char('x'))] = "n";
    const QString sOrig = MakeDir(*tmp_, "orig", origFiles);
    const QString sOther = MakeDir(*tmp_, "other", {{"d.txt", "other size"}});
    Load(sOrig, {sOther});
    Select(3, kNew | kDiff);
    const Snapshot before(*frm_);
    const QString sList = tmp_->filePath(QStringLiteral("new.txt"));

    // Had the action gone on, the Different class would have asked for its list file.
    const auto seen = Run([this] { frm_->cmdAction->click(); },
                          {InputThenRunOutOfMemory(sList), Press(QMessageBox::Ok)});
    // Disarming reports whether the failure was still waiting. If it was, no allocation reached
    // the limit and the checks below would prove nothing.
    QVERIFY2(!DisarmAllocationFailure(), "memory never ran out");
    const Seen& report = seen.back();
    QCOMPARE(report.sName, QStringLiteral("msgActionStopped"));
    QCOMPARE(report.sTitle, QStringLiteral("File Compare Action Failed"));
    QCOMPARE(report.eIcon, QMessageBox::Critical);
    QVERIFY2(report.sText.contains(QStringLiteral("std::bad_alloc")), qPrintable(report.sText));
    QVERIFY2(report.sText.contains(QStringLiteral("0 files were done")), qPrintable(report.sText));
    // The list file must not be there at all, not even empty.
    QVERIFY(!QFile::exists(sList));
    QCOMPARE(Contents(sOrig), origFiles);
    QVERIFY(Snapshot(*frm_) == before);

    // The program goes on: the same action now runs to "Done!".
    const auto again =
        Run([this] { frm_->cmdAction->click(); },
            {Input(sList), Input(sList + QStringLiteral(".diff")), Press(QMessageBox::Ok)});
    QVERIFY(IsDone(again.back()));
    QVERIFY(QFile::exists(sList));
}

void TestActionCommand::failureNamesAFileThatIsNotUtf8() {
    const QString sOrig = MakeDir(*tmp_, "orig");
    const QString sTarget = MakeDir(*tmp_, "target");
    // The byte 0xFF occurs in no valid UTF-8 text. The escape ends at the dot, which is not a
    // hexadecimal digit.
    const std::string sName = "bad\xff.txt";
    {
        // Written through the standard library with raw bytes, since this name cannot make the
        // trip through a QString and back.
        std::ofstream f(Native(sOrig) + "/" + sName);
        f << "x";
        QVERIFY(f.good());
    }
    QVERIFY(std::filesystem::create_directory(Native(sTarget) + "/" + sName));
    // With nothing to compare against, the file stays in New, which is the class selected next.
    Load(sOrig, {});
    Select(2, kNew);

    const auto seen =
        Run([this] { frm_->cmdAction->click(); }, {Choose(sTarget), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 2u);
    QCOMPARE(seen[1].sName, QStringLiteral("msgActionStopped"));
    // The undecodable byte is shown as the replacement character U+FFFD, so the message stays
    // readable while the file operation itself works on the raw name.
    const QString sShown = sOrig + QStringLiteral("/bad\uFFFD.txt");
    QVERIFY2(
        seen[1].sText.contains(sShown) && seen[1].sText.contains(QStringLiteral("Is a directory")),
        qPrintable(seen[1].sText));
    QVERIFY(std::filesystem::is_regular_file(Native(sOrig) + "/" + sName));
}

void TestActionCommand::sameFileWithoutAnotherCopyIsKeptAndReported_data() {
    QTest::addColumn<int>("nAlone");  // files found only in the original itself
    QTest::newRow("two") << 2;
    QTest::newRow("twenty: the message shortens the list") << 20;
}

void TestActionCommand::sameFileWithoutAnotherCopyIsKeptAndReported() {
    QFETCH(int, nAlone);
    Files orig = {{"copied.txt", "c"}};
    for (int i = 0; i < nAlone; ++i)
        orig[QStringLiteral("alone%1.txt").arg(i, 2, 10, QLatin1Char('0'))] = "a";
    // The original holds nAlone files, alone00.txt onwards, besides copied.txt, whose one-byte
    // copy in the other directory matches despite the capitals.
    const QString sOrig = MakeDir(*tmp_, "orig", orig);
    const QString sOther = MakeDir(*tmp_, "other", {{"COPIED.TXT", "C"}});
    // Compared against itself, every file lands in Same Size; only copied.txt has another copy.
    Load(sOrig, {sOther, sOrig});
    QCOMPARE(Rows(frm_->lstnew), QStringList());
    QCOMPARE(frm_->oSame->count(), std::size_t(nAlone + 1));
    Select(0, kSame);

    // The warning about kept files comes between the confirmation and the closing message: files
    // held back do not count as a failure of the action.
    const auto seen =
        Run([this] { frm_->cmdAction->click(); },
            {Press(QMessageBox::Yes), Press(QMessageBox::Ok), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    const Seen& kept = seen[1];
    QCOMPARE(kept.sName, QStringLiteral("msgFilesKept"));
    QCOMPARE(kept.eIcon, QMessageBox::Warning);
    QVERIFY(IsDone(seen[2]));
    const QString sFirst = sOrig + QStringLiteral("/alone00.txt: it has no other copy");
    QVERIFY2(kept.sText.contains(sFirst), qPrintable(kept.sText));
    QVERIFY2(!kept.sText.contains(QStringLiteral("copied.txt")), qPrintable(kept.sText));
    // For 20 files the message names 15 and sums up the remaining 5; for 2 it names both and has
    // no such line.
    QCOMPARE(kept.sText.contains(QStringLiteral("and 5 more")), nAlone == 20);
    QVERIFY(kept.sText.count(QLatin1Char('\n')) < 20);

    QCOMPARE(Contents(sOrig), Without(orig, {"copied.txt"}));
    // The window is reset even though files were kept, so deleting them needs a new comparison.
    QVERIFY(!frm_->oNew && !frm_->cmdAction->isEnabled());
}

void TestActionCommand::sameFileWhoseCopyWentAwayAfterCompareIsKept() {
    const Files orig = {{"gone.txt", "g"}, {"kept.txt", "k"}};
    const QString sOrig = MakeDir(*tmp_, "orig", orig);
    const QString sOther = MakeDir(*tmp_, "other", {{"GONE.TXT", "G"}, {"kept.txt", "K"}});
    Load(sOrig, {sOther});
    QCOMPARE(Rows(frm_->lstSame), QStringList({"gone.txt", "kept.txt"}));
    // Removed after Compare has listed the file as Same, so only a fresh look at the copy at the
    // time of the delete can save the original.
    QVERIFY(QFile::remove(sOther + QStringLiteral("/GONE.TXT")));
    Select(0, kSame);

    const auto seen =
        Run([this] { frm_->cmdAction->click(); },
            {Press(QMessageBox::Yes), Press(QMessageBox::Ok), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[1].sName, QStringLiteral("msgFilesKept"));
    const QString sLine =
        sOrig + QStringLiteral("/gone.txt: its copy elsewhere is gone or has changed");
    QVERIFY2(seen[1].sText.contains(sLine), qPrintable(seen[1].sText));
    QVERIFY(IsDone(seen[2]));
    // Despite its name, kept.txt is the one deleted, since its copy is still there; gone.txt stays
    // because its copy went away.
    QCOMPARE(Contents(sOrig), Without(orig, {"kept.txt"}));
    QCOMPARE(QDir(sOrig).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"gone.txt"}));
}

void TestActionCommand::cancelledProgressEndsAMoveWithNothingDeleted_data() {
    QTest::addColumn<bool>("bKey");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Esc") << true;
}

void TestActionCommand::cancelledProgressEndsAMoveWithNothingDeleted() {
    QFETCH(bool, bKey);
    LoadClasses();
    const QString sTarget = MakeDir(*tmp_, "target");
    // Overrides the hour set in init, so the progress dialog appears even for a file of three
    // bytes.
    frm_->nProgressDelayMs = 0;
    Select(1, kNew | kDiff);
    const Snapshot before(*frm_);

    const auto seen = Run([this] { frm_->cmdAction->click(); },
                          {Choose(sTarget), CancelProgress(bKey), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[1].sKind, QStringLiteral("progress"));
    QCOMPARE(seen[1].sTitle, QStringLiteral("Move New Files To"));
    QVERIFY(seen[1].bWindowModal);
    // Cancel ends the action as a failure does: the Different class is not offered.
    QCOMPARE(seen[2].sName, QStringLiteral("msgActionStopped"));
    QCOMPARE(seen[2].sTitle, QStringLiteral("File Compare Action Cancelled"));
    // The report must say that it was a cancel, name the file being moved and count none as done.
    QVERIFY2(seen[2].sText.contains(QStringLiteral("cancelled")) &&
                 seen[2].sText.contains(QStringLiteral("new.txt")) &&
                 seen[2].sText.contains(QStringLiteral("0 files were done")),
             qPrintable(seen[2].sText));

    QCOMPARE(Contents(sOrig_), origFiles_);
    // Whatever had been copied before the cancel must be removed again, hidden entries included.
    QVERIFY(
        QDir(sTarget).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(Snapshot(*frm_) == before);
    // The dialog is gone with the action.
    QVERIFY(!frm_->findChild<QProgressDialog*>());
}

// The confirmation's defaults, as a user meets them: to the trash, and Same files only when a copy
// holds their bytes.
void TestActionCommand::deleteAsConfirmedGoesToTheTrashAndKeepsFilesThatDiffer() {
    frm_->bTrashChosen = true;
    frm_->bContentCheckChosen = true;
    // Each pair has equal sizes, 10 bytes, so both files are listed as Same. changed.txt differs
    // from its copy in a single letter, c against C in "change" or "chAnge" alike being invisible
    // to a size check, and only comparing the bytes keeps it from being deleted.
    const Files orig = {{"copy.txt", "same bytes"}, {"changed.txt", "one change"}};
    const QString sOrig = MakeDir(*tmp_, "orig", orig);
    const QString sOther =
        MakeDir(*tmp_, "other", {{"copy.txt", "same bytes"}, {"CHANGED.TXT", "one chAnge"}});
    Load(sOrig, {sOther});
    QCOMPARE(Rows(frm_->lstSame), QStringList({"changed.txt", "copy.txt"}));
    Select(0, kSame);

    const auto seen =
        Run([this] { frm_->cmdAction->click(); },
            {Press(QMessageBox::Yes), Press(QMessageBox::Ok), Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[1].sName, QStringLiteral("msgFilesKept"));
    const QString sLine =
        sOrig + QStringLiteral("/changed.txt: its contents differ from every copy");
    QVERIFY2(seen[1].sText.contains(sLine), qPrintable(seen[1].sText));
    QVERIFY(IsDone(seen[2]));

    QCOMPARE(Contents(sOrig), Without(orig, {"copy.txt"}));
    // Lies below the directory that init put into XDG_DATA_HOME. The trash keeps the file itself
    // under files and a record of where it came from under info.
    const QString sTrash = tmp_->filePath(QStringLiteral("data/Trash"));
    QCOMPARE(Contents(sTrash + QStringLiteral("/files")), Files({{"copy.txt", "same bytes"}}));
    QFile info(sTrash + QStringLiteral("/info/copy.txt.trashinfo"));
    QVERIFY(info.open(QIODevice::ReadOnly));
    QVERIFY(info.readAll().contains("Path=" + QFile::encodeName(sOrig) + "/copy.txt\n"));
}

// Comparing is what takes a Delete's time with the check on: the dialog counts its bytes.
void TestActionCommand::contentCheckShowsTheBytesItCompares() {
    frm_->bContentCheckChosen = true;
    frm_->nProgressDelayMs = 0;
    // 3 << 20 is 3145728 bytes, enough for a total in the label that is easy to tell from a count
    // of files.
    const QByteArray data(3 << 20, 'x');
    const QString sOrig = MakeDir(*tmp_, "orig", {{"big.bin", data}});
    const QString sOther = MakeDir(*tmp_, "other", {{"big.bin", data}});
    Load(sOrig, {sOther});
    Select(0, kSame);

    QString sLabel;
    const auto seen =
        Run([this] { frm_->cmdAction->click(); },
            {Press(QMessageBox::Yes),
             Do([&](QWidget* w) { sLabel = qobject_cast<QProgressDialog*>(w)->labelText(); }),
             Press(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[1].sKind, QStringLiteral("progress"));
    // Formatted by QLocale rather than written out, so the expected text follows the number format
    // of the machine.
    const QString sTotal = QLocale().formattedDataSize(data.size());
    QVERIFY2(sLabel.contains(QStringLiteral(" of ") + sTotal), qPrintable(sLabel));
    QVERIFY(IsDone(seen[2]));
    QCOMPARE(Contents(sOrig), Files());
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestActionCommand)
#include "test_action_command.moc"
