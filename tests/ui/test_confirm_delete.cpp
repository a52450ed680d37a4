// SPDX-License-Identifier: GPL-3.0-or-later
// The Delete confirmation's two check boxes on the offscreen platform: their defaults, the
// keyboard, and that the choices last from one Delete to the next.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "core/file_set.h"
#include "core/fix_path.h"
#include "tests/ui/modal_script.h"
#include "ui/frm_compare.h"

using namespace pairsift;

using namespace pairsift::testing;

namespace {

// What the confirmation showed of its two boxes.
struct Confirmation {
    bool bTrashVisible = false, bTrashChecked = false;
    bool bContentVisible = false, bContentChecked = false;
    QString sTrashText, sContentText;
};

QCheckBox* Box(QWidget* box, const char* sName) {
    return box->findChild<QCheckBox*>(QString::fromLatin1(sName));
}

// Records the confirmation's boxes into seen, then answers it with `answer`; a box the answer
// left open counts as not answered, and the script closes it.
Step Confirm(Confirmation& seen, std::function<void(QMessageBox*)> answer) {
    return [&seen, answer = std::move(answer)](QWidget* w, Seen&) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QCheckBox* trash = box ? Box(box, "chkTrash") : nullptr;
        QCheckBox* content = box ? Box(box, "chkContentCheck") : nullptr;
        if (!trash || !content) return false;
        seen = {trash->isVisible(),   trash->isChecked(), content->isVisible(),
                content->isChecked(), trash->text(),      content->text()};
        answer(box);
        return !box->isVisible();
    };
}

void PressNo(QMessageBox* box) {
    box->button(QMessageBox::No)->click();
}

}  // namespace

class TestConfirmDelete : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void boxesStartAsTheVolumeAndTheClassesSay_data();
    void boxesStartAsTheVolumeAndTheClassesSay();
    void keyboardReachesBothBoxes_data();
    void keyboardReachesBothBoxes();
    void choicesLastFromOneDeleteToTheNext();

  private:
    // Clicks Delete with the script answering; the confirmation's boxes as they were shown.
    Confirmation RunDelete(std::function<void(QMessageBox*)> answer, bool bDone = false);

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<frmCompare> frm_;
    QString sOrig_;
};

void TestConfirmDelete::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    // The trash the defaults look at is one of the test's own.
    qputenv("XDG_DATA_HOME", tmp_->filePath(QStringLiteral("data")).toLocal8Bit());
    sOrig_ = tmp_->filePath(QStringLiteral("orig"));
    QVERIFY(QDir().mkpath(sOrig_));
    frm_ = std::make_unique<frmCompare>();
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_.get()));
    // A loaded original directory without files: a confirmed Delete has nothing to remove.
    auto oFile = std::make_shared<clsFile>();
    oFile->FileName = "absent.txt";
    oFile->FilePath = FixPath(sOrig_.toStdString());
    auto oFiles = FileSet::create();
    QVERIFY(oFiles->append(oFile, oFile->FileName));
    QVERIFY(frm_->oComparison.Start(oFiles));
    frm_->optAction[0]->setChecked(true);
    frm_->chkNew->setChecked(false);
    frm_->chkDiff->setChecked(false);
}

void TestConfirmDelete::cleanup() {
    frm_.reset();
    tmp_.reset();
    qunsetenv("XDG_DATA_HOME");
    QVERIFY2(LeftOverWindows().isEmpty(), qPrintable(LeftOverWindows().join(QStringLiteral(", "))));
}

Confirmation TestConfirmDelete::RunDelete(std::function<void(QMessageBox*)> answer, bool bDone) {
    Confirmation seen;
    std::vector<Step> steps = {Confirm(seen, std::move(answer))};
    if (bDone) steps.push_back(Press(QMessageBox::Ok));
    ModalScript script(std::move(steps));
    frm_->cmdAction_Click();
    [&] { QVERIFY2(script.AllAnswered(), qPrintable(script.Kinds())); }();
    return seen;
}

void TestConfirmDelete::boxesStartAsTheVolumeAndTheClassesSay_data() {
    QTest::addColumn<bool>("bSame");
    QTest::addColumn<bool>("bTrashUsable");
    QTest::newRow("Same included, a trash") << true << true;
    QTest::newRow("Same not included") << false << true;
    QTest::newRow("no trash for the volume") << true << false;
}

void TestConfirmDelete::boxesStartAsTheVolumeAndTheClassesSay() {
    QFETCH(bool, bSame);
    QFETCH(bool, bTrashUsable);
    frm_->chkSame->setChecked(bSame);
    if (!bTrashUsable) {
        // A file where the trash would be: nothing can go there.
        QVERIFY(QDir().mkpath(tmp_->filePath(QStringLiteral("data"))));
        QFile f(tmp_->filePath(QStringLiteral("data/Trash")));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const Confirmation seen = RunDelete(PressNo);
    QCOMPARE(seen.sTrashText, QStringLiteral("Move them to the &Trash instead"));
    QCOMPARE(seen.sContentText,
             QStringLiteral(
                 "Delete Same Size files only when their &contents match a copy byte for byte"));
    QVERIFY(seen.bTrashVisible);
    QCOMPARE(seen.bTrashChecked, bTrashUsable);
    QCOMPARE(seen.bContentVisible, bSame);
    QVERIFY(seen.bContentChecked);
}

void TestConfirmDelete::keyboardReachesBothBoxes_data() {
    QTest::addColumn<bool>("bAccessKeys");  // else Tab and Space
    QTest::newRow("access keys") << true;
    QTest::newRow("Tab and Space") << false;
}

void TestConfirmDelete::keyboardReachesBothBoxes() {
    QFETCH(bool, bAccessKeys);
    frm_->chkSame->setChecked(true);
    bool bToggled = false;
    bool bEnterIsYes = false;
    RunDelete(
        [&](QMessageBox* box) {
            QCheckBox* trash = Box(box, "chkTrash");
            QCheckBox* content = Box(box, "chkContentCheck");
            QApplication::setActiveWindow(box);
            if (!QTest::qWaitForWindowActive(box)) return;
            if (bAccessKeys) {
                QTest::keyClick(box, Qt::Key_T, Qt::AltModifier);
                QTest::keyClick(box, Qt::Key_C, Qt::AltModifier);
            } else {
                // From the default button, Tab goes on until it reaches each box; Space ticks it.
                for (QCheckBox* chk : {trash, content}) {
                    for (int i = 0; i < 6 && QApplication::focusWidget() != chk; ++i)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    if (QApplication::focusWidget() != chk) return;
                    QTest::keyClick(chk, Qt::Key_Space);
                }
            }
            // An access key clicks its box the way a mouse would, after a short visible press.
            bToggled =
                QTest::qWaitFor([&] { return !trash->isChecked() && !content->isChecked(); });
            // Enter still answers Yes, wherever the focus is among the boxes.
            content->setFocus();
            QTest::keyClick(content, Qt::Key_Return);
            bEnterIsYes = !box->isVisible() && box->result() == QMessageBox::Yes;
        },
        true);
    QVERIFY(bToggled);
    QVERIFY(bEnterIsYes);
    QVERIFY(!frm_->oNew);  // the Delete went ahead, and reset the window
}

void TestConfirmDelete::choicesLastFromOneDeleteToTheNext() {
    frm_->chkSame->setChecked(true);
    // Unchecked and then answered No: the choice is still the user's next time.
    RunDelete([](QMessageBox* box) {
        Box(box, "chkTrash")->setChecked(false);
        Box(box, "chkContentCheck")->setChecked(false);
        PressNo(box);
    });
    Confirmation seen = RunDelete(PressNo);
    QVERIFY(!seen.bTrashChecked);
    QVERIFY(!seen.bContentChecked);

    // A box the user could not see keeps its choice.
    frm_->chkSame->setChecked(false);
    RunDelete([](QMessageBox* box) {
        Box(box, "chkTrash")->setChecked(true);
        PressNo(box);
    });
    frm_->chkSame->setChecked(true);
    seen = RunDelete(PressNo);
    QVERIFY(seen.bTrashChecked);
    QVERIFY(!seen.bContentChecked);
}

QTEST_MAIN(TestConfirmDelete)
#include "test_confirm_delete.moc"
