// SPDX-License-Identifier: GPL-3.0-or-later
// The program in German, with the translation the build makes, on the offscreen platform: the main
// window's captions are German and each fits its control, the Delete confirmation and a failure are
// German; and without a translation every text is the English it always was, the sentences of a
// failed action byte for byte what actions/ words.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <memory>
#include <vector>

#include "actions/action_error.h"
#include "actions/action_report.h"
#include "core/file_set.h"
#include "core/fix_path.h"
#include "tests/ui/modal_script.h"
#include "ui/action_command.h"
#include "ui/action_text.h"
#include "ui/frm_compare.h"
#include "ui/geometry.h"
#include "ui/native_text.h"
#include "ui/translations.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Drives the real window, its modal boxes and the text functions behind them, and compares what
// they show with fixed strings, measuring widths where a longer language could overflow a control.
// Installed translators belong to the whole application, so they are the state the cases share: a
// case that wants German installs it before it builds a window, and cleanup() takes it out again
// after each case. Modal boxes block the call that opens them, so a ModalScript has to be set up
// first to answer them; its record is read once the call has returned.
const QLocale kGerman(QLocale::German, QLocale::Germany);

// The captions of the main window, as the design words them.
const QStringList kEnglishCaptions = {
    QStringLiteral("New (Non-existant in other dirs)"),
    QStringLiteral("Different Size"),
    QStringLiteral("Same Size"),
    QStringLiteral("&1. Get Directory (Original Files)"),
    QStringLiteral("&2. Compare Against"),
    QStringLiteral("&3. Perform Action (See Below)"),
    QStringLiteral("Actions"),
    QStringLiteral("&Delete"),
    QStringLiteral("&Move"),
    QStringLiteral("&Copy"),
    QStringLiteral("&Save List"),
    QStringLiteral("Include in Actions"),
    QStringLiteral("New Files"),
    QStringLiteral("Different Files"),
    QStringLiteral("Same Files"),
};

// Each caption's text, in the order of kEnglishCaptions.
QStringList Captions(const frmCompare& frm) {
    // The order is the contract: callers compare by index with kEnglishCaptions, so a control
    // added here needs its text at the same place there. Three labels, three buttons, a frame
    // title, four options, a frame title and three check boxes make 15.
    QStringList captions;
    for (const QLabel* w : frm.lbl) captions << w->text();
    for (const QPushButton* w : {frm.cmdGetDir, frm.cmdCompare, frm.cmdAction}) captions << w->text();
    captions << frm.fra1->title();
    for (const QRadioButton* w : frm.optAction) captions << w->text();
    captions << frm.fra2->title();
    for (const QCheckBox* w : {frm.chkNew, frm.chkDiff, frm.chkSame}) captions << w->text();
    return captions;
}

// Access-key markers take no room on screen.
int TextWidth(const QWidget* w, QString sText) {
    // sText is taken by value, so removing the markers leaves the widget's caption alone: "&Move"
    // is measured as "Move".
    return w->fontMetrics().horizontalAdvance(sText.remove(QLatin1Char('&')));
}

// The failures a file action reports, every way its sentence is built.
std::vector<std::shared_ptr<FileActionError>> Failures() {
    // Held by pointer to the base, so that an ActionCancelled keeps its own type; stored by value
    // it would be sliced to a FileActionError.
    std::vector<std::shared_ptr<FileActionError>> failures;
    const std::error_code reasons[] = {
        std::make_error_code(std::errc::no_such_file_or_directory),
        std::make_error_code(std::errc::read_only_file_system),
        make_error_code(ActionErrc::SameFile),
        make_error_code(ActionErrc::SourceChanged),
        make_error_code(ActionErrc::NotRegular),
        make_error_code(ActionErrc::TrashNotOwn),
        make_error_code(ActionErrc::NotRecycled),
    };
    // No count at all, none done, the singular, and a number long enough that a digit separator
    // put in by the locale would show as a difference.
    const std::optional<std::size_t> done[] = {std::nullopt, 0, 1, 12345};
    for (const FileOperation eOperation :
         {FileOperation::Delete, FileOperation::Copy, FileOperation::Move, FileOperation::Trash,
          FileOperation::Read}) {
        for (const std::optional<std::size_t> nDone : done) {
            for (const std::string sTarget : {"", "/target/dir \xc3\xa4"}) {
                // The path carries quotes and a literal %1: if the sentence were built by chained
                // arg() calls, a later argument would land inside the file name and the comparison
                // would fail.
                for (const std::error_code& ec : reasons)
                    failures.push_back(std::make_shared<FileActionError>(
                        eOperation, "/data/a \"b\" %1.txt", ec, sTarget, nDone));
                // A cancel has no error code to vary, so it is added once for each operation,
                // count and target, outside the loop over the reasons.
                failures.push_back(std::make_shared<ActionCancelled>(
                    eOperation, "/data/\xc3\xbc.txt", sTarget, nDone));
            }
        }
    }
    // 5 operations, 4 counts and 2 targets, each with 7 reasons and 1 cancel, give 5 * 4 * 2 * 8 =
    // 320 failures.
    return failures;
}

}  // namespace

class TestTranslation : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls a slot of this name after each test function, also after a failed one; it is
    // not a test itself.
    void cleanup();
    void withoutATranslationTheEnglishStaysAsItWas();
    void theProgramFindsItsTranslationBesideItself();
    void germanCaptionsEachFitTheirControl();
    void germanDeleteConfirmation();
    void germanFailureMessages();

  private:
    // Installs the German translations as the program does, from the build's translations.
    void InstallGerman();
};

void TestTranslation::InstallGerman() {
    // PAIRSIFT_QM_DIR has to be defined as a string literal, since QStringLiteral pastes its
    // prefix onto the token.
    QVERIFY(InstallTranslations(kGerman, {QStringLiteral(PAIRSIFT_QM_DIR)}));
}

void TestTranslation::cleanup() {
    // Finds only translators that are children of the application; one with another parent would
    // stay installed and carry German into the next case. findChildren() returns its own list, so
    // deleting while looping is fine.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // Comes last because a failing QVERIFY2 returns at once, and the translators must be gone by
    // then.
    QVERIFY2(LeftOverWindows().isEmpty(), qPrintable(LeftOverWindows().join(QStringLiteral(", "))));
}

void TestTranslation::withoutATranslationTheEnglishStaysAsItWas() {
    // A language the program has no translation for is English.
    QVERIFY(!InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan),
                                 {QStringLiteral(PAIRSIFT_QM_DIR)}));
    {
        const frmCompare frm;
        QCOMPARE(Captions(frm), kEnglishCaptions);
        QCOMPARE(frm.windowTitle(), QStringLiteral("Pairsift"));
    }
    // Both sides are in displayed form: what() goes through ShownText() before it is compared with
    // the text the window would show.
    for (const auto& e : Failures())
        QCOMPARE(ActionErrorText(*e), ShownText(e->what()));
    // Relies on the KeepReason values running from 0 without gaps and on NoTrash being the last; a
    // reason added after it would not be checked.
    for (int i = 0; i <= static_cast<int>(KeepReason::NoTrash); ++i) {
        const auto eReason = static_cast<KeepReason>(i);
        QCOMPARE(KeepReasonShown(eReason), ShownText(KeepReasonText(eReason)));
    }
}

void TestTranslation::theProgramFindsItsTranslationBesideItself() {
    // Where the Windows zip and the build tree keep it; the package's directory comes first.
    const QStringList dirs = TranslationDirs();
    // Checked before the indexing below, as a failed QCOMPARE leaves the function.
    QCOMPARE(dirs.size(), 2);
    // A program in /usr/bin looks in /usr/share/pairsift/translations; cleanPath() resolves the
    // ".." so that the strings can be equal.
    QCOMPARE(dirs[0], QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                      QStringLiteral("/../share/pairsift/translations")));
    QCOMPARE(dirs[1], QCoreApplication::applicationDirPath());
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Only the program's own file is copied, so the install below must succeed without any other
    // translation beside it. The first directory it is given does not exist, so the search also
    // has to go on past a missing one.
    QVERIFY(QFile::copy(QStringLiteral(PAIRSIFT_QM_DIR "/pairsift_de.qm"),
                        tmp.filePath(QStringLiteral("pairsift_de.qm"))));
    // A region the file is not named for still finds the language's file.
    QVERIFY(InstallTranslations(QLocale(QLocale::German, QLocale::Austria),
                                {tmp.filePath(QStringLiteral("none")), tmp.path()}));
    // Looks a text up through the application, which shows that the file's contents are in use and
    // not just that the install reported success. The context string must match the one the text
    // was extracted under.
    QCOMPARE(QCoreApplication::translate("pairsift::ActionCommand", "Done!"),
             QStringLiteral("Fertig!"));
}

void TestTranslation::germanCaptionsEachFitTheirControl() {
    InstallGerman();
    frmCompare frm;
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));

    const QStringList captions = Captions(frm);
    // Catches a caption left untranslated. A translation that happens to equal the English would
    // fail here too.
    for (qsizetype i = 0; i < captions.size(); ++i)
        QVERIFY2(captions[i] != kEnglishCaptions[i], qPrintable(captions[i]));
    QCOMPARE(frm.cmdGetDir->text(), QStringLiteral("&1. Originalverzeichnis wählen"));
    QCOMPARE(frm.optAction[1]->text(), QStringLiteral("&Verschieben"));
    QCOMPARE(frm.fra2->title(), QStringLiteral("In Aktionen einbeziehen"));

    // Font metrics cover only the letters, so the room the style takes for borders or an indicator
    // is added before comparing with the control's width.
    for (const QPushButton* w : {frm.cmdGetDir, frm.cmdCompare, frm.cmdAction})
        QVERIFY2(TextWidth(w, w->text()) + ButtonChrome(w) <= w->width(), qPrintable(w->text()));
    for (const QRadioButton* w : frm.optAction)
        QVERIFY2(TextWidth(w, w->text()) + IndicatorChrome(w, QStyle::CT_RadioButton) <= w->width(),
                 qPrintable(w->text()));
    for (const QCheckBox* w : {frm.chkNew, frm.chkDiff, frm.chkSame})
        QVERIFY2(TextWidth(w, w->text()) + IndicatorChrome(w, QStyle::CT_CheckBox) <= w->width(),
                 qPrintable(w->text()));
    for (const QGroupBox* w : {frm.fra1, frm.fra2}) {
        // In the loop below, geometry() is relative to the button's parent while rect() starts at
        // 0,0, so the containment test is meaningful for buttons placed directly in the frame.
        QVERIFY2(TextWidth(w, w->title()) + FrameChrome(w) <= w->width(), qPrintable(w->title()));
        // Nor does an option or check box leave its frame.
        for (const QWidget* child : w->findChildren<QAbstractButton*>())
            QVERIFY2(w->rect().contains(child->geometry()), qPrintable(w->title()));
    }
    // Each list's caption shows whole, above its own list, and two never touch.
    const QWidget* lists[3] = {frm.lstnew, frm.lstDiff, frm.lstSame};
    // lists[i] must be the list that lbl[i] names: new, different, same.
    for (int i = 0; i < 3; ++i) {
        const QLabel* lbl = frm.lbl[i];
        QVERIFY2(TextWidth(lbl, lbl->text()) <= lbl->width(), qPrintable(lbl->text()));
        QVERIFY2(frm.rect().contains(lbl->geometry()), qPrintable(lbl->text()));
        // The caption may start one pixel left of its list, no more.
        QVERIFY2(lbl->x() >= lists[i]->x() - 1, qPrintable(lbl->text()));
        for (int j = 0; j < 3; ++j) {
            // Neighbours are found by position, not by index, so the lists may stand in any order.
            // right() is the last pixel inside the label: one at x 10 and 90 wide ends at 99,
            // which passes against a list at 100 and fails against one at 99.
            if (j != i && lists[j]->x() > lists[i]->x())
                QVERIFY2(lbl->geometry().right() < lists[j]->x(), qPrintable(lbl->text()));
        }
    }
}

void TestTranslation::germanDeleteConfirmation() {
    InstallGerman();
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Points the per-user data directory, where the desktop trash lives, into the temporary
    // directory, so the case does not depend on the user's own.
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toLocal8Bit());
    // The guard also runs when a failed check returns early, so the setting does not reach later
    // cases.
    const auto unset = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
    frmCompare frm;
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // The file exists only as an entry in the set; nothing is written to disk, which is enough
    // because the confirmation is answered No.
    auto oFile = std::make_shared<clsFile>();
    oFile->FileName = "a.txt";
    oFile->FilePath = FixPath(tmp.path().toStdString());
    auto oFiles = FileSet::create();
    QVERIFY(oFiles->append(oFile, oFile->FileName));
    QVERIFY(frm.oComparison.Start(oFiles));
    frm.optAction[0]->setChecked(true);
    frm.chkSame->setChecked(true);

    QString sTrash, sContent, sYes, sNo;
    // Runs while cmdAction_Click() is blocked in the box. The captions are copied out before No is
    // clicked, since the box may be gone afterwards; returning false for another kind of widget
    // leaves it unanswered by this step.
    ModalScript script({[&](QWidget* w, Seen&) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return false;
        sTrash = box->findChild<QCheckBox*>(QStringLiteral("chkTrash"))->text();
        sContent = box->findChild<QCheckBox*>(QStringLiteral("chkContentCheck"))->text();
        sYes = box->button(QMessageBox::Yes)->text();
        sNo = box->button(QMessageBox::No)->text();
        box->button(QMessageBox::No)->click();
        return true;
    }});
    frm.cmdAction_Click();
    // Has to pass before seen[0] is read, which is there only if the box came up.
    QVERIFY2(script.AllAnswered(), qPrintable(script.Kinds()));
    QCOMPARE(script.seen[0].sName, QStringLiteral("msgConfirmDelete"));
    QCOMPARE(script.seen[0].sTitle, QStringLiteral("Löschen bestätigen"));
    QCOMPARE(script.seen[0].sText,
             QStringLiteral("Möchten Sie die Dateien im Originalverzeichnis wirklich löschen?"));
    QCOMPARE(sTrash, QStringLiteral("Stattdessen in den &Papierkorb verschieben"));
    QCOMPARE(sContent, QStringLiteral("Dateien gleicher Größe nur löschen, wenn ihr &Inhalt Byte "
                                      "für Byte mit einer Kopie übereinstimmt"));
    // Qt's own buttons speak the same language (Qt's German, from its translations).
    QCOMPARE(sYes, QStringLiteral("&Ja"));
    QCOMPARE(sNo, QStringLiteral("&Nein"));
}

void TestTranslation::germanFailureMessages() {
    InstallGerman();
    const std::error_code ec = std::make_error_code(std::errc::no_such_file_or_directory);
    // A count of 3 takes the plural, "3 Dateien"; the cancel below has 1 and takes the singular.
    // The system's reason is fetched with ReasonText() because its wording depends on the
    // platform.
    QCOMPARE(ActionErrorText(FileActionError(FileOperation::Delete, "/d/a.txt", ec, {}, 3)),
             QStringLiteral("„/d/a.txt“ konnte nicht gelöscht werden: ") + ReasonText(ec) +
                 QStringLiteral(". Davor wurden 3 Dateien erledigt."));
    // Given no count, so the sentence ends without the part about files done before.
    QCOMPARE(ActionErrorText(FileActionError(FileOperation::Copy, "/d/a.txt",
                                             make_error_code(ActionErrc::SameFile), "/t/a.txt")),
             QStringLiteral("„/d/a.txt“ konnte nicht nach „/t/a.txt“ kopiert werden: das Ziel ist "
                            "die Quelldatei selbst."));
    QCOMPARE(ActionErrorText(ActionCancelled(FileOperation::Trash, "/d/a.txt", {}, 1)),
             QStringLiteral("Abgebrochen beim Verschieben von „/d/a.txt“ in den Papierkorb. Davor "
                            "wurde 1 Datei erledigt."));
    QCOMPARE(KeepReasonShown(KeepReason::NoOtherCopy),
             QStringLiteral("es gibt keine andere Kopie von ihr"));

    // A failure the window shows: a list file that cannot be written.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The parent directory is never created, so the write fails with the same "no such file or
    // directory" that ec holds.
    const QString sList = tmp.filePath(QStringLiteral("no such dir/list.txt"));
    frmCompare frm;
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // Answers in the order the boxes come: the path is entered first, then the failure message is
    // dismissed.
    ModalScript script({Input(sList), Press(QMessageBox::Ok)});
    ActionCommand(frm).SaveList(nullptr, QStringLiteral("NewFiles.txt"));
    QVERIFY2(script.AllAnswered(), qPrintable(script.Kinds()));
    QCOMPARE(script.seen[0].sTitle, QStringLiteral("In Listendatei speichern – NewFiles.txt"));
    QCOMPARE(script.seen[0].sText,
             QStringLiteral("Bitte geben Sie Pfad und Namen der Listendatei ein:"));
    QCOMPARE(script.seen[1].sName, QStringLiteral("msgListNotSaved"));
    // The two-argument arg() fills both places in one pass, so a percent sign in the temporary
    // path would not be taken for a placeholder.
    QCOMPARE(script.seen[1].sText,
             QStringLiteral("Die Listendatei „%1“ konnte nicht geschrieben werden: %2.")
                 .arg(sList, ReasonText(ec)));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestTranslation)
#include "test_translation.moc"
