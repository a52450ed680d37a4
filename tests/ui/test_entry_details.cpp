// SPDX-License-Identifier: GPL-3.0-or-later
// A list entry's details on the offscreen platform: where the file and each of its matches are,
// with their sizes, by mouse and by keyboard, on real directories.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QListView>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <map>
#include <memory>

#include "core/classify.h"
#include "core/scan.h"
#include "tests/ui/modal_script.h"
#include "ui/frm_compare.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

QString MakeDir(const QTemporaryDir& root, const QString& sName,
                const std::map<QString, QByteArray>& files) {
    const QString sDir = root.filePath(sName);
    if (!QDir().mkpath(sDir)) qFatal("cannot make %s", qPrintable(sDir));
    for (const auto& [name, data] : files) {
        QFile f(sDir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) qFatal("cannot write");
    }
    return sDir;
}

int RowOf(const QListView* lst, const QString& sName) {
    for (int i = 0; i < lst->model()->rowCount(); ++i)
        if (lst->model()->index(i, 0).data().toString() == sName) return i;
    return -1;
}

QString SizeText(qint64 n) {
    return QStringLiteral("%1 bytes (%2)")
        .arg(QLocale().toString(n), QLocale().formattedDataSize(n));
}

}  // namespace

class TestEntryDetails : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void hoverNamesTheEntryAndEveryMatch_data();
    void hoverNamesTheEntryAndEveryMatch();
    void whatsThisKeyShowsTheCurrentEntrysDetails();
    void everyLineFitsTheScreen_data();
    void everyLineFitsTheScreen();

  private:
    // What the tooltip of row says when the mouse rests on it.
    QString Hover(QListView* lst, int row);

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<frmCompare> frm_;
    QString sOrig_, sOther1_, sOther2_;
};

void TestEntryDetails::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    sOrig_ = MakeDir(
        *tmp_, "orig",
        {{"new.txt", "n"}, {"diff.txt", "12345"}, {"same.txt", "abc"}, {"<i>x&y.txt", "x"}});
    sOther1_ = MakeDir(*tmp_, "other1", {{"DIFF.TXT", "123456789"}, {"same.txt", "ABC"}});
    sOther2_ = MakeDir(*tmp_, "other2", {{"diff.txt", "12345"}, {"<I>X&Y.TXT", "y"}});
    frm_ = std::make_unique<frmCompare>();
    QVERIFY(frm_->oComparison.Start(ScanDirectory(QFile::encodeName(sOrig_).toStdString())));
    for (const QString& sOther : {sOther1_, sOther2_})
        QVERIFY(frm_->oComparison.Refine(*ScanDirectory(QFile::encodeName(sOther).toStdString())));
    frm_->RefreshLists();
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_.get()));
}

void TestEntryDetails::cleanup() {
    QToolTip::hideText();
    frm_.reset();
    tmp_.reset();
    QVERIFY2(LeftOverWindows().isEmpty(), qPrintable(LeftOverWindows().join(QStringLiteral(", "))));
}

QString TestEntryDetails::Hover(QListView* lst, int row) {
    const QRect rect = lst->visualRect(lst->model()->index(row, 0));
    QHelpEvent event(QEvent::ToolTip, rect.center(), lst->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(lst->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void TestEntryDetails::hoverNamesTheEntryAndEveryMatch_data() {
    QTest::addColumn<QString>("sList");
    QTest::addColumn<QString>("sName");
    QTest::addColumn<QStringList>("lines");  // what the tooltip says, in order
    const QString o = QStringLiteral("orig/"), a = QStringLiteral("other1/"),
                  b = QStringLiteral("other2/");
    QTest::newRow("Different: both sizes, both places")
        << "lstDiff"
        << "diff.txt"
        << QStringList({o + "diff.txt &mdash; " + SizeText(5),
                        "Matched by:", a + "DIFF.TXT &mdash; " + SizeText(9),
                        b + "diff.txt &mdash; " + SizeText(5)});
    QTest::newRow("Same") << "lstSame"
                          << "same.txt"
                          << QStringList({o + "same.txt &mdash; " + SizeText(3),
                                          "Matched by:", a + "same.txt &mdash; " + SizeText(3)});
    QTest::newRow("New: its own path and size only")
        << "lstnew"
        << "new.txt" << QStringList({o + "new.txt &mdash; " + SizeText(1)});
    QTest::newRow("a name that looks like markup is shown as it is")
        << "lstSame"
        << "<i>x&y.txt"
        << QStringList({o + "&lt;i&gt;x&amp;y.txt &mdash; " + SizeText(1),
                        "Matched by:", b + "&lt;I&gt;X&amp;Y.TXT &mdash; " + SizeText(1)});
}

void TestEntryDetails::hoverNamesTheEntryAndEveryMatch() {
    QFETCH(QString, sList);
    QFETCH(QString, sName);
    QFETCH(QStringList, lines);
    auto* lst = frm_->findChild<QListView*>(sList);
    QVERIFY(lst);
    const int row = RowOf(lst, sName);
    QVERIFY2(row >= 0, qPrintable(sName));

    QString sText = Hover(lst, row);
    QVERIFY2(sText.startsWith(QStringLiteral("<p")), qPrintable(sText));
    sText.remove(QRegularExpression(QStringLiteral("</?p[^>]*>")));
    QStringList expected;
    for (const QString& sLine : lines)
        expected << (sLine.startsWith(QStringLiteral("orig/")) ||
                             sLine.startsWith(QStringLiteral("other"))
                         ? tmp_->path().toHtmlEscaped() + QLatin1Char('/') + sLine
                         : sLine);
    QCOMPARE(sText.split(QStringLiteral("<br>")), expected);
}

void TestEntryDetails::whatsThisKeyShowsTheCurrentEntrysDetails() {
    QApplication::setActiveWindow(frm_.get());
    QVERIFY(QTest::qWaitForWindowActive(frm_.get()));
    QListView* lst = frm_->lstDiff;
    lst->setFocus();
    lst->setCurrentIndex(lst->model()->index(RowOf(lst, QStringLiteral("diff.txt")), 0));
    QVERIFY(!QToolTip::isVisible());
    QTest::keyClick(lst, Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral("other1/DIFF.TXT &mdash; ") + SizeText(9)),
             qPrintable(QToolTip::text()));
}

void TestEntryDetails::everyLineFitsTheScreen_data() {
    QTest::addColumn<int>("nDepth");  // directories of 40 characters each above the files
    QTest::newRow("short paths stay on one line") << 0;
    QTest::newRow("paths wider than the screen") << 60;
}

// A match deep in a tree: on the screen the list is on, every line fits, the path keeps its start
// and its name, the size is there, and the whole details are the list's accessible description.
void TestEntryDetails::everyLineFitsTheScreen() {
    QFETCH(int, nDepth);
    QString sDeep = QStringLiteral("deep");
    for (int i = 0; i < nDepth; ++i)
        sDeep += QStringLiteral("/") + QString(40, QChar(u'a' + i % 26));
    const QString sOrig = MakeDir(*tmp_, QStringLiteral("o2"), {{"photo.jpg", "12345"}});
    const QString sOther = MakeDir(*tmp_, sDeep, {{"PHOTO.JPG", "12345"}});
    frmCompare frm;
    QVERIFY(frm.oComparison.Start(ScanDirectory(QFile::encodeName(sOrig).toStdString())));
    QVERIFY(frm.oComparison.Refine(*ScanDirectory(QFile::encodeName(sOther).toStdString())));
    frm.RefreshLists();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));

    const QString sText = Hover(frm.lstSame, 0);
    QVERIFY(!sText.isEmpty());
    const int nScreen = frm.lstSame->screen()->availableGeometry().width();
    const QFontMetrics metrics(QToolTip::font());
    QTextDocument doc;
    doc.setHtml(sText);
    const QStringList lines = doc.toPlainText().split(QLatin1Char('\n'));
    for (const QString& sLine : lines)
        QVERIFY2(metrics.horizontalAdvance(sLine) < nScreen,
                 qPrintable(QStringLiteral("%1 px of %2: %3")
                                .arg(metrics.horizontalAdvance(sLine))
                                .arg(nScreen)
                                .arg(sLine)));
    // The original, "Matched by:", the match: too wide, its path and then its size on a line each.
    QCOMPARE(lines.size(), nDepth > 0 ? 4 : 3);
    QVERIFY(lines.at(0).startsWith(sOrig));
    QVERIFY2(lines.at(2).startsWith(tmp_->path()), qPrintable(lines.join(u'|')));
    QVERIFY2(lines.at(2).contains(QStringLiteral("/PHOTO.JPG")), qPrintable(lines.join(u'|')));
    QVERIFY(lines.last().contains(SizeText(5)));
    QVERIFY2(frm.lstSame->accessibleDescription().contains(sOther + QStringLiteral("/PHOTO.JPG")),
             qPrintable(frm.lstSame->accessibleDescription()));
}

QTEST_MAIN(TestEntryDetails)
#include "test_entry_details.moc"
