// The Delete confirmation's two check boxes on the offscreen platform: their defaults, the
// keyboard, and that the choices last from one Delete to the next.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "core/file_set.h"
#include "core/fix_path.h"
#include "ui/frm_compare.h"

using namespace pairsift;

namespace {

// What one confirmation showed and how it ended.
struct Confirmation {
    bool bTrashVisible = false, bTrashChecked = false;
    bool bContentVisible = false, bContentChecked = false;
    QString sTrashText, sContentText;
};

using Answer = std::function<void(QMessageBox*, Confirmation&)>;

// Answers each message box that opens while it lives: the first with `answer`, any later one
// (the "Done!" of a confirmed Delete) with OK.
class Answerer : public QObject {
  public:
    explicit Answerer(Answer answer) : answer_(std::move(answer)) {
        qApp->installEventFilter(this);
    }
    ~Answerer() override { qApp->removeEventFilter(this); }
    Confirmation seen;
    int nBoxes = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() != QEvent::Show || !box) return false;
        QPointer<QMessageBox> pBox(box);
        QTimer::singleShot(0, this, [this, pBox] {
            if (!pBox || !pBox->isVisible()) return;
            if (nBoxes++ > 0) {
                pBox->button(QMessageBox::Ok) ? pBox->button(QMessageBox::Ok)->click()
                                              : pBox->done(QMessageBox::No);
                return;
            }
            auto* trash = pBox->findChild<QCheckBox*>(QStringLiteral("chkTrash"));
            auto* content = pBox->findChild<QCheckBox*>(QStringLiteral("chkContentCheck"));
            if (trash && content) {
                seen = {trash->isVisible(),   trash->isChecked(), content->isVisible(),
                        content->isChecked(), trash->text(),      content->text()};
            }
            answer_(pBox, seen);
            if (pBox && pBox->isVisible()) pBox->done(QMessageBox::No);  // never hang
        });
        return false;
    }

  private:
    Answer answer_;
};

QCheckBox* Box(QMessageBox* box, const char* sName) {
    return box->findChild<QCheckBox*>(QString::fromLatin1(sName));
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
    Confirmation Confirm(const Answer& answer);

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
    frm_->oNew = FileSet::create();
    frm_->oNew->append(oFile, oFile->FileName);
    frm_->oSame = FileSet::create();
    frm_->oDiff = FileSet::create();
    frm_->optAction[0]->setChecked(true);
    frm_->chkNew->setChecked(false);
    frm_->chkDiff->setChecked(false);
}

void TestConfirmDelete::cleanup() {
    frm_.reset();
    tmp_.reset();
    qunsetenv("XDG_DATA_HOME");
}

Confirmation TestConfirmDelete::Confirm(const Answer& answer) {
    Answerer answerer(answer);
    frm_->cmdAction_Click();
    [&] { QVERIFY2(answerer.nBoxes > 0, "no confirmation was asked"); }();
    return answerer.seen;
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
    const Confirmation seen = Confirm([](QMessageBox*, Confirmation&) {});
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
    Confirm([&](QMessageBox* box, Confirmation&) {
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
        bToggled = QTest::qWaitFor([&] { return !trash->isChecked() && !content->isChecked(); });
        // Enter still answers Yes, wherever the focus is among the boxes.
        content->setFocus();
        QTest::keyClick(content, Qt::Key_Return);
        bEnterIsYes = !box->isVisible() && box->result() == QMessageBox::Yes;
    });
    QVERIFY(bToggled);
    QVERIFY(bEnterIsYes);
    QVERIFY(!frm_->oNew);  // the Delete went ahead, and reset the window
}

void TestConfirmDelete::choicesLastFromOneDeleteToTheNext() {
    frm_->chkSame->setChecked(true);
    // Unchecked and then answered No: the choice is still the user's next time.
    Confirm([](QMessageBox* box, Confirmation&) {
        Box(box, "chkTrash")->setChecked(false);
        Box(box, "chkContentCheck")->setChecked(false);
        box->button(QMessageBox::No)->click();
    });
    Confirmation seen =
        Confirm([](QMessageBox* box, Confirmation&) { box->button(QMessageBox::No)->click(); });
    QVERIFY(!seen.bTrashChecked);
    QVERIFY(!seen.bContentChecked);

    // A box the user could not see keeps its choice.
    frm_->chkSame->setChecked(false);
    Confirm([](QMessageBox* box, Confirmation&) {
        Box(box, "chkTrash")->setChecked(true);
        box->button(QMessageBox::No)->click();
    });
    frm_->chkSame->setChecked(true);
    seen = Confirm([](QMessageBox* box, Confirmation&) { box->button(QMessageBox::No)->click(); });
    QVERIFY(seen.bTrashChecked);
    QVERIFY(!seen.bContentChecked);
}

QTEST_MAIN(TestConfirmDelete)
#include "test_confirm_delete.moc"
