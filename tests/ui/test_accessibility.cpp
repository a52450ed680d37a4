// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told of the main window and the chooser, read through Qt's accessibility
// interfaces on real widgets, and the keys a keyboard user expects.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tests/ui/modal_script.h"
#include "ui/dir_tree.h"
#include "ui/frm_compare.h"
#include "ui/frm_get_dir.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Qt caches the interface and owns it, so callers must not delete what they get here.
QAccessibleInterface* Iface(QObject* o) {
    return QAccessible::queryAccessibleInterface(o);
}

// Asks for the relations of the labelling kind and returns the name each labelling object reports.
// Callers compare the whole list, so a missing label fails a test just as a second one does.
QStringList LabelsOf(QAccessibleInterface* iface) {
    QStringList names;
    for (const auto& [label, relation] : iface->relations(QAccessible::Label))
        names << label->text(QAccessible::Name);
    return names;
}

// A failed check here returns from Put() only; the calling test runs on, though Qt Test still
// counts it as failed. The file is flushed and closed when f goes out of scope, so it can be read
// as soon as Put() returns.
void Put(const QString& sPath, const QByteArray& bytes) {
    QFile f(sPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each data row,
// so every run has its own window and temporary directory. A test may therefore disconnect buttons
// or close the window without affecting the next one.
class TestAccessibility : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void mainWindowIsAFrame();
    void listsAreNamedAndLabelledByTheirCaptions();
    void accessibleOrderIsTheOrderSeen();
    void entriesAreNamedAndOnlyTheFocusedViewsRowHasTheFocus();
    void treeShowsLevelsAndTheOpenDirectory();
    void driveSelectorIsLabelled();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void accessKeysKeepTheCaptionsAndAreUnique();
    void accessKeyPressesItsControl();
    void ctrlQClosesTheWindow();

  private:
    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<frmCompare> frm_;
};

void TestAccessibility::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    frm_ = std::make_unique<frmCompare>();
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_.get()));
    frm_->activateWindow();
    // Being exposed is not enough: a widget has the keyboard focus only in the active window, and
    // the focus states and access keys tested below depend on that.
    QVERIFY(QTest::qWaitForWindowActive(frm_.get()));
}

// Also runs when a test has returned early from a failed check. The chooser is reached through
// Chooser() and held by no member here, so it is unloaded separately from the window.
void TestAccessibility::cleanup() {
    frm_.reset();
    Chooser().Unload();
}

void TestAccessibility::mainWindowIsAFrame() {
    QAccessibleInterface* iface = Iface(frm_.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Pairsift"));
}

void TestAccessibility::listsAreNamedAndLabelledByTheirCaptions() {
    const std::pair<QListView*, QString> lists[] = {
        {frm_->lstnew, QStringLiteral("New (Non-existant in other dirs)")},
        {frm_->lstSame, QStringLiteral("Same Size")},
        {frm_->lstDiff, QStringLiteral("Different Size")}};
    for (const auto& [lst, sCaption] : lists) {
        QAccessibleInterface* iface = Iface(lst);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->text(QAccessible::Name), sCaption);
        QCOMPARE(LabelsOf(iface), QStringList{sCaption});
    }
}

void TestAccessibility::accessibleOrderIsTheOrderSeen() {
    QAccessibleInterface* iface = Iface(frm_.get());
    QStringList labels;
    QList<std::pair<int, int>> places;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child->role() == QAccessible::StaticText) labels << child->text(QAccessible::Name);
        places << std::pair{child->rect().top(), child->rect().left()};
    }
    QCOMPARE(labels, QStringList({"New (Non-existant in other dirs)", "Same Size", "Different Size"}));
    // Pairs compare by top first and by left only when the tops are equal, so this is reading
    // order: (10, 5), (10, 200), (40, 5) passes, while (40, 5) before (10, 200) fails.
    QVERIFY(std::is_sorted(places.begin(), places.end()));
    QCOMPARE(iface->childCount(), 11);  // 3 labels, 3 lists, 3 buttons, 2 frames
}

void TestAccessibility::entriesAreNamedAndOnlyTheFocusedViewsRowHasTheFocus() {
    const QString sOrig = tmp_->filePath(QStringLiteral("orig"));
    QVERIFY(QDir().mkpath(sOrig));
    // Written in the reverse of the order expected below, so the list cannot pass by showing files
    // as they were created.
    Put(sOrig + QStringLiteral("/b.txt"), "bb");
    Put(sOrig + QStringLiteral("/A.txt"), "a");
    QVERIFY(frm_->StartWith({QFile::encodeName(sOrig).toStdString()}));

    QAccessibleInterface* list = Iface(frm_->lstnew);
    QCOMPARE(list->childCount(), 2);
    QCOMPARE(list->child(0)->role(), QAccessible::ListItem);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("A.txt"));
    QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("b.txt"));
    QCOMPARE(list->indexOfChild(list->child(1)), 1);

    // Row 1 is made the current row while a button takes the focus. A current row must not report
    // itself focused until its list has the focus, which the second half checks with the same row.
    frm_->lstnew->setCurrentIndex(frm_->lstnew->model()->index(1, 0));
    frm_->cmdGetDir->setFocus();
    QVERIFY(!list->child(1)->state().focused);  // the button has it, and only the button
    QVERIFY(!list->state().focused);
    frm_->lstnew->setFocus();
    QVERIFY(list->child(1)->state().focused);
    QVERIFY(!list->child(0)->state().focused);
    // Compares pointers, so the list must hand out the same interface object for a row each time
    // it is asked.
    QCOMPARE(list->focusChild(), list->child(1));
    QVERIFY(!Iface(frm_->cmdGetDir)->state().focused);
}

void TestAccessibility::treeShowsLevelsAndTheOpenDirectory() {
    const QString sOpen = tmp_->filePath(QStringLiteral("x/open"));
    QVERIFY(QDir().mkpath(sOpen + QStringLiteral("/sub1")));
    QVERIFY(QDir().mkpath(sOpen + QStringLiteral("/sub2")));
    // Owns the tree and deletes it on every way out, a failed check included. It is never shown.
    QDialog owner;
    auto* tree = new DirTree(&owner);
    tree->nProgressDelayMs = 1000000;
    const std::string sRoot = QFile::encodeName(tmp_->path()).toStdString();
    // setPath() returns something that tests true on failure, hence the negation. The second
    // argument makes the temporary directory the first row; without it the levels expected below
    // would not start there.
    QVERIFY(!tree->setPath(QFile::encodeName(sOpen).toStdString(), sRoot));

    QAccessibleInterface* iface = Iface(tree);
    QCOMPARE(iface->role(), QAccessible::Tree);
    QCOMPARE(iface->childCount(), 5);  // root, x, open, sub1, sub2
    // Levels count from 1 at the root row: root 1, x 2, open 3, and both subdirectories 4.
    const QStringList expectDescription = {"Level 1", "Level 2", "Level 3, open directory",
                                           "Level 4", "Level 4"};
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* entry = iface->child(i);
        QCOMPARE(entry->role(), QAccessible::TreeItem);
        QCOMPARE(entry->text(QAccessible::Description), expectDescription[i]);
        // Holds for sub1 and sub2 too, although both are empty.
        QVERIFY(entry->state().expandable);
        // The open directory is row 2, so rows 0 to 2 are expanded and rows 3 and 4 collapsed.
        QCOMPARE(entry->state().expanded, i <= tree->openRow());
        QCOMPARE(entry->state().collapsed, i > tree->openRow());
    }
    QCOMPARE(iface->child(2)->text(QAccessible::Name), QStringLiteral("open"));
    QCOMPARE(iface->child(3)->text(QAccessible::Name), QStringLiteral("sub1"));

    // Refilled, the rows say what the tree shows now.
    QVERIFY(!tree->setPath(QFile::encodeName(sOpen + QStringLiteral("/sub1")).toStdString()));
    // The rows are now root, x, open and sub1; sub2 is gone, as it is neither above nor below the
    // open directory. iface was fetched before the refill and must follow it.
    QCOMPARE(iface->childCount(), 4);
    QCOMPARE(iface->child(3)->text(QAccessible::Name), QStringLiteral("sub1"));
    QCOMPARE(iface->child(3)->text(QAccessible::Description), QStringLiteral("Level 4, open directory"));
    // Row 4 was sub2 before the refill; its old entry must not be handed out any more.
    QVERIFY(iface->child(4) == nullptr);
}

void TestAccessibility::driveSelectorIsLabelled() {
    QStringList labels;
    QString sName;
    QString sTreeName;
    // Show() blocks until the chooser closes, so this step reads the widgets while they are up,
    // copies the texts out and rejects the dialog. The script must exist before Show(), because it
    // catches the window by its Show event.
    ModalScript script({Do([&](QWidget* w) {
        auto* drive = w->findChild<QComboBox*>(QStringLiteral("Drive1"));
        QAccessibleInterface* iface = Iface(drive);
        labels = LabelsOf(iface);
        sName = drive->accessibleName();
        sTreeName = Iface(w->findChild<DirTree*>(QStringLiteral("Dir1")))->text(QAccessible::Name);
        qobject_cast<QDialog*>(w)->reject();
    })});
    Chooser().Show(frm_.get());
    // True only if exactly one modal window came up and the step ran on it; otherwise the texts
    // compared below would still be empty.
    QVERIFY(script.AllAnswered());
#ifdef Q_OS_WIN
    const QString sWord = QStringLiteral("Drive");
#else
    const QString sWord = QStringLiteral("Volume");
#endif
    QCOMPARE(labels, QStringList{sWord});
    QCOMPARE(sName, sWord);
    QCOMPARE(sTreeName, QStringLiteral("Directories"));
}

// Six rows, three buttons by two keys: Return is the main key, Enter the one on the keypad. Names
// count from 1 but nButton from 0, so "button 1, Return" presses cmd[0].
void TestAccessibility::enterPressesTheFocusedButton_data() {
    QTest::addColumn<int>("nButton");
    QTest::addColumn<int>("nKey");
    for (int i = 0; i < 3; ++i) {
        QTest::addRow("button %d, Return", i + 1) << i << int(Qt::Key_Return);
        QTest::addRow("button %d, Enter", i + 1) << i << int(Qt::Key_Enter);
    }
}

void TestAccessibility::enterPressesTheFocusedButton() {
    QFETCH(int, nButton);
    QFETCH(int, nKey);
    QPushButton* cmd[] = {frm_->cmdGetDir, frm_->cmdCompare, frm_->cmdAction};
    QPushButton* button = cmd[nButton];
    // A disabled button takes neither focus nor keys.
    button->setEnabled(true);
    button->disconnect(frm_.get());  // the press is what is tested, not the command
    QSignalSpy clicked(button, &QPushButton::clicked);
    button->setFocus();
    QTest::keyClick(button, Qt::Key(nKey));
    // Exactly one, so a key handled twice fails as well as one ignored.
    QCOMPARE(clicked.count(), 1);
    // Only the focused one.
    for (QPushButton* other : cmd)
        if (other != button) QVERIFY(!other->isDown());
}

void TestAccessibility::accessKeysKeepTheCaptionsAndAreUnique() {
    // The captions exactly as designed, once the access-key markers are taken out.
    const std::pair<QAbstractButton*, QString> captions[] = {
        {frm_->cmdGetDir, "1. Get Directory (Original Files)"},
        {frm_->cmdCompare, "2. Compare Against"},
        {frm_->cmdAction, "3. Perform Action (See Below)"},
        {frm_->optAction[0], "Delete"},
        {frm_->optAction[1], "Move"},
        {frm_->optAction[2], "Copy"},
        {frm_->optAction[3], "Save List"}};
    for (const auto& [w, sDesign] : captions) {
        QString sShown = w->text();
        QVERIFY2(sShown.count(QLatin1Char('&')) == 1, qPrintable(sShown));
        // sShown is a copy, so removing the marker leaves the button as it is: "&2. Compare
        // Against" becomes "2. Compare Against".
        QCOMPARE(sShown.remove(QLatin1Char('&')), sDesign);
        QCOMPARE(Iface(w)->text(QAccessible::Name), sDesign);
    }
    QList<QKeySequence> keys;
    // Searches nested children too, so a button missing from the table above is still checked for
    // a clash. Those without an access key are skipped.
    for (const QAbstractButton* w : frm_->findChildren<QAbstractButton*>()) {
        const QKeySequence key = QKeySequence::mnemonic(w->text());
        if (key.isEmpty()) continue;
        QVERIFY2(!keys.contains(key), qPrintable(w->text()));
        keys << key;
    }
    // The three command buttons and four options; a further button with an access key must be
    // counted here.
    QCOMPARE(keys.size(), 7);
}

void TestAccessibility::accessKeyPressesItsControl() {
    frm_->cmdCompare->setEnabled(true);
    frm_->cmdCompare->disconnect(frm_.get());
    QSignalSpy clicked(frm_->cmdCompare, &QPushButton::clicked);
    // Typed where the focus is, as the user types.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::AltModifier);
    QTRY_COMPARE(clicked.count(), 1);  // an access key clicks as the mouse does: after a moment
    // The focus widget is looked up again because the first click may have moved the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
    QTRY_VERIFY(frm_->optAction[1]->isChecked());
}

void TestAccessibility::ctrlQClosesTheWindow() {
    QVERIFY(frm_->isVisible());
    QTest::keyClick(frm_.get(), Qt::Key_Q, Qt::ControlModifier);
    // Checked without waiting, so the key must close the window at once. Closing must only hide
    // it: frm_ still owns it, and cleanup() deletes it.
    QVERIFY(!frm_->isVisible());
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
