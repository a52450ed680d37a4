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
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <map>
#include <memory>

#include "core/classify.h"
#include "core/scan.h"
#include "tests/ui/modal_script.h"
#include "ui/entry_details.h"
#include "ui/frm_compare.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Makes the directory sName under root, holding the given files, and returns its full path. mkpath
// also makes the directories in between, so sName may be a whole chain of them. A failure ends the
// run through qFatal, because QVERIFY returns no value and so cannot stand in a function that
// gives back a string.
QString MakeDir(const QTemporaryDir& root, const QString& sName,
                const std::map<QString, QByteArray>& files) {
    const QString sDir = root.filePath(sName);
    if (!QDir().mkpath(sDir)) qFatal("cannot make %s", qPrintable(sDir));
    for (const auto& [name, data] : files) {
        // Closed at the end of each turn, so the data is on disk and the size is right before a
        // scan reads it.
        QFile f(sDir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) qFatal("cannot write");
    }
    return sDir;
}

// The row whose text is exactly sName, case included, or -1 when the list has none.
int RowOf(const QListView* lst, const QString& sName) {
    for (int i = 0; i < lst->model()->rowCount(); ++i)
        if (lst->model()->index(i, 0).data().toString() == sName) return i;
    return -1;
}

}  // namespace

// Every test, and every row of a data-driven one, gets its own directories and window from init():
// an original directory refined by two others, so that each of the three lists has an entry to ask
// about.
class TestEntryDetails : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void sizesReadInTheLocalesDigits_data();
    void sizesReadInTheLocalesDigits();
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

    // Declared before the window, so that the window is destroyed first even without cleanup().
    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<frmCompare> frm_;
    QString sOrig_, sOther1_, sOther2_;
};

void TestEntryDetails::initTestCase() {
    // The sizes below are written as a user of this locale reads them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestEntryDetails::sizesReadInTheLocalesDigits_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("nBytes");
    QTest::addColumn<QString>("sShown");
    // The unit steps by 1024 while the bytes are grouped as the locale does: 5 * 1024 * 1024 + 512
    // * 1024 is 5,767,168 bytes, and divided by 1024 twice that is 5.5 MB.
    const QLocale en(QLocale::English, QLocale::UnitedStates), de(QLocale::German, QLocale::Germany);
    QTest::newRow("empty") << en << qint64(0) << "0 bytes";
    QTest::newRow("one byte") << en << qint64(1) << "1 byte";
    QTest::newRow("below a kilobyte: the bytes only") << en << qint64(1023) << "1,023 bytes";
    QTest::newRow("a kilobyte is 1024 bytes") << en << qint64(1024) << "1,024 bytes (1.0 kB)";
    QTest::newRow("the form the details promise") << en << qint64(1234) << "1,234 bytes (1.2 kB)";
    QTest::newRow("megabytes") << en << qint64(5) * 1024 * 1024 + 512 * 1024
                               << "5,767,168 bytes (5.5 MB)";
    QTest::newRow("beyond 32 bits") << en << qint64(5000000000) << "5,000,000,000 bytes (4.7 GB)";
    QTest::newRow("another locale's digits") << de << qint64(1234) << "1.234 bytes (1,2 kB)";
}

void TestEntryDetails::sizesReadInTheLocalesDigits() {
    QFETCH(QLocale, locale);
    QFETCH(qint64, nBytes);
    QFETCH(QString, sShown);
    // A default-constructed QLocale is the current default, kept here to be put back. The guard
    // does so even when a QCOMPARE below fails and returns early; otherwise the German row's
    // digits would reach the tests that follow.
    const QLocale before;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    QCOMPARE(SizeText(nBytes), sShown);
    // The details show the same text, escaped as every other part of them.
    clsFile oFile;
    oFile.FileName = std::string(1, 'f');  // not from a literal: GCC 12 warns wrongly there
    oFile.FilePath = SharedText("/d/");
    oFile.FileSize = nBytes;
    // With empty evidence there is no match to list, so the size must be the last thing before the
    // paragraph closes.
    QVERIFY2(EntryDetails(oFile, Evidence()).contains(QStringLiteral(" &mdash; ") + sShown +
                                                      QStringLiteral("</p>")),
             qPrintable(EntryDetails(oFile, Evidence())));
}

void TestEntryDetails::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    // Against the two other directories, diff.txt is Different (5 bytes against 9 in other1),
    // same.txt and the markup-like name are Same because their sizes agree though their contents
    // do not, and new.txt and the accented name match nothing and stay New.
    sOrig_ = MakeDir(
        *tmp_, "orig",
        {{"new.txt", "n"},
         {"diff.txt", "12345"},
         {"same.txt", "abc"},
         {"<i>x&y.txt", "x"},
         {QStringLiteral("caf\u00e9 \u00e9t\u00e9.txt"), "12"}});
    sOther1_ = MakeDir(*tmp_, "other1", {{"DIFF.TXT", "123456789"}, {"same.txt", "ABC"}});
    sOther2_ = MakeDir(*tmp_, "other2", {{"diff.txt", "12345"}, {"<I>X&Y.TXT", "y"}});
    frm_ = std::make_unique<frmCompare>();
    QVERIFY(frm_->oComparison.Start(ScanDirectory(QFile::encodeName(sOrig_).toStdString())));
    for (const QString& sOther : {sOther1_, sOther2_})
        QVERIFY(frm_->oComparison.Refine(*ScanDirectory(QFile::encodeName(sOther).toStdString())));
    // The comparison was run directly on the form's object, so the lists are filled from it here,
    // before a test looks for rows.
    frm_->RefreshLists();
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_.get()));
}

void TestEntryDetails::cleanup() {
    // The tooltip belongs to the application, not to this window, so it is dismissed separately;
    // the F1 test needs to start with none showing.
    QToolTip::hideText();
    frm_.reset();
    tmp_.reset();
    QVERIFY2(LeftOverWindows().isEmpty(), qPrintable(LeftOverWindows().join(QStringLiteral(", "))));
}

QString TestEntryDetails::Hover(QListView* lst, int row) {
    const QRect rect = lst->visualRect(lst->model()->index(row, 0));
    // The event carries the row's centre twice: in viewport coordinates to find the entry, and in
    // global ones to place the tooltip. sendEvent delivers it before returning, so the text can be
    // read at once, with no wait for a real mouse to rest.
    QHelpEvent event(QEvent::ToolTip, rect.center(), lst->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(lst->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void TestEntryDetails::hoverNamesTheEntryAndEveryMatch_data() {
    QTest::addColumn<QString>("sList");
    QTest::addColumn<QString>("sName");
    QTest::addColumn<QStringList>("lines");  // what the tooltip says, in order
    // Relative paths, because the rows are built before init() has made the temporary directory;
    // the test puts its path in front.
    const QString o = QStringLiteral("orig/"), a = QStringLiteral("other1/"),
                  b = QStringLiteral("other2/");
    // The matches come in the order the directories were compared. The second one has the
    // original's 5 bytes, yet the entry stays Different because of the first.
    QTest::newRow("Different: both sizes, both places")
        << "lstDiff"
        << "diff.txt"
        << QStringList({o + "diff.txt &mdash; 5 bytes", "Matched by:",
                        a + "DIFF.TXT &mdash; 9 bytes", b + "diff.txt &mdash; 5 bytes"});
    QTest::newRow("Same") << "lstSame"
                          << "same.txt"
                          << QStringList({o + "same.txt &mdash; 3 bytes", "Matched by:",
                                          a + "same.txt &mdash; 3 bytes"});
    QTest::newRow("New: its own path and size only")
        << "lstnew"
        << "new.txt" << QStringList({o + "new.txt &mdash; 1 byte"});
    QTest::newRow("a name that looks like markup is shown as it is")
        << "lstSame"
        << "<i>x&y.txt"
        << QStringList({o + "&lt;i&gt;x&amp;y.txt &mdash; 1 byte", "Matched by:",
                        b + "&lt;I&gt;X&amp;Y.TXT &mdash; 1 byte"});
    // Decoded as the lists decode it, not through a code page.
    QTest::newRow("a name beyond ASCII")
        << "lstnew" << QStringLiteral("caf\u00e9 \u00e9t\u00e9.txt")
        << QStringList({o + QStringLiteral("caf\u00e9 \u00e9t\u00e9.txt &mdash; 2 bytes")});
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
    // Only the paragraph tags go. A name's own markup must already be escaped, so it survives this
    // and is compared as written.
    sText.remove(QRegularExpression(QStringLiteral("</?p[^>]*>")));
    QStringList expected;
    // Lines that begin with a fixture directory get the temporary path, escaped as in the details;
    // "Matched by:" stays as it is.
    for (const QString& sLine : lines)
        expected << (sLine.startsWith(QStringLiteral("orig/")) ||
                             sLine.startsWith(QStringLiteral("other"))
                         ? tmp_->path().toHtmlEscaped() + QLatin1Char('/') + sLine
                         : sLine);
    // Comparing whole lists checks the order and also that no further line is there, such as a
    // match under a New entry.
    QCOMPARE(sText.split(QStringLiteral("<br>")), expected);
}

void TestEntryDetails::whatsThisKeyShowsTheCurrentEntrysDetails() {
    // Keys go to the focused widget of the active window, so the window has to be active before
    // the list takes the focus.
    QApplication::setActiveWindow(frm_.get());
    QVERIFY(QTest::qWaitForWindowActive(frm_.get()));
    QListView* lst = frm_->lstDiff;
    lst->setFocus();
    lst->setCurrentIndex(lst->model()->index(RowOf(lst, QStringLiteral("diff.txt")), 0));
    // Proves that the tooltip seen below comes from the key press and not from earlier.
    QVERIFY(!QToolTip::isVisible());
    // Shift+F1 is Qt's usual "What's This?" key. It asks about the current entry, wherever the
    // mouse is.
    QTest::keyClick(lst, Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral("other1/DIFF.TXT &mdash; 9 bytes")),
             qPrintable(QToolTip::text()));
}

void TestEntryDetails::everyLineFitsTheScreen_data() {
    QTest::addColumn<int>("nDepth");  // directories of 40 characters each above the files
    QTest::newRow("short paths stay on one line") << 0;
    // 60 levels of 41 characters, separator included, make about 2,460: far wider than a screen,
    // yet within Linux's limit of 4096 bytes for a path.
    QTest::newRow("paths wider than the screen") << 60;
}

// A match deep in a tree: on the screen the list is on, every line fits, the path keeps its start
// and its name, the size is there, and the whole details are the list's accessible description.
void TestEntryDetails::everyLineFitsTheScreen() {
    QFETCH(int, nDepth);
    QString sDeep = QStringLiteral("deep");
    // Each level is one letter repeated 40 times, going from a to z and then starting over.
    for (int i = 0; i < nDepth; ++i)
        sDeep += QStringLiteral("/") + QString(40, QChar(u'a' + i % 26));
    // Names that init() does not use, so these files stay apart from its fixture. Both sizes are 5
    // bytes, which makes the pair the only row of lstSame.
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
    // The document turns the tooltip's HTML into the text a user sees: each break becomes a
    // newline and each entity one character, so the widths measured are those of the shown text.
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
    // The path may be shortened in the middle but must keep its start and its file name. The size
    // is looked for in the last line, which holds it whether or not it got a line of its own.
    QVERIFY2(lines.at(2).startsWith(tmp_->path()), qPrintable(lines.join(u'|')));
    QVERIFY2(lines.at(2).contains(QStringLiteral("/PHOTO.JPG")), qPrintable(lines.join(u'|')));
    QVERIFY(lines.last().contains(SizeText(5)));
    // The description has no width to fit, so here the match's path must be complete.
    QVERIFY2(frm.lstSame->accessibleDescription().contains(sOther + QStringLiteral("/PHOTO.JPG")),
             qPrintable(frm.lstSame->accessibleDescription()));
}

QTEST_MAIN(TestEntryDetails)
#include "test_entry_details.moc"
