// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a main-window list on the offscreen platform: their order, what they show, and the
// prefix search that typing in a list does, in a real list view.

#include <QApplication>
#include <QListView>
#include <QTest>
#include <memory>

#include "core/case_fold.h"
#include "core/file_set.h"
#include "tests/ui/modal_script.h"
#include "ui/file_list_model.h"

using namespace pairsift;

namespace {

QStringList Rows(const QListView* lst) {
    QStringList rows;
    const QAbstractItemModel* model = lst->model();
    for (int i = 0; i < model->rowCount(); ++i) rows << model->index(i, 0).data().toString();
    return rows;
}

}  // namespace

class TestFileListModel : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void listsSortCaseInsensitively_data();
    void listsSortCaseInsensitively();
    void typingJumpsToAName();
    void prefixSearchAgreesWithAWalkOverEveryRow();

  private:
    std::unique_ptr<QListView> lst_;
    FileListModel* model_ = nullptr;  // lst_'s
};

void TestFileListModel::init() {
    lst_ = std::make_unique<QListView>();
    lst_->setUniformItemSizes(true);
    model_ = new FileListModel(lst_.get());
    lst_->setModel(model_);
    lst_->resize(300, 400);
    lst_->show();
    QVERIFY(QTest::qWaitForWindowExposed(lst_.get()));
}

void TestFileListModel::cleanup() {
    lst_.reset();
    model_ = nullptr;
    QVERIFY2(testing::LeftOverWindows().isEmpty(),
             qPrintable(testing::LeftOverWindows().join(QStringLiteral(", "))));
}

void TestFileListModel::listsSortCaseInsensitively_data() {
    QTest::addColumn<QByteArrayList>("names");  // native names, in the set's order
    QTest::addColumn<QStringList>("expected");  // what the list shows, top to bottom
    QTest::newRow("case ignored") << QByteArrayList{"cherry", "Banana", "apple"}
                                  << QStringList{"apple", "Banana", "cherry"};
    QTest::newRow("prefixes first")
        << QByteArrayList{"ab", "A", "ABC", "a.txt"} << QStringList{"A", "a.txt", "ab", "ABC"};
    QTest::newRow("digits before letters")
        << QByteArrayList{"b2", "B10", "1", "a"} << QStringList{"1", "a", "B10", "b2"};
    QTest::newRow("beyond ASCII") << QByteArrayList{"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89s",
                                                    "zeta"}
                                  << QStringList{"zeta", "été", "ÉTÉs"};
    QTest::newRow("not UTF-8") << QByteArrayList{"b\xff", "a"}
                               << QStringList{"a", QStringLiteral("b\uFFFD")};
    QTest::newRow("ties broken by the exact name") << QByteArrayList{"readme", "README", "ReadMe"}
                                                   << QStringList{"README", "ReadMe", "readme"};
}

void TestFileListModel::listsSortCaseInsensitively() {
    QFETCH(QByteArrayList, names);
    QFETCH(QStringList, expected);
    // An unkeyed set may hold names equal but for case: the list still orders them one way.
    auto oSet = FileSet::create();
    for (const QByteArray& name : names) {
        auto oFile = std::make_shared<clsFile>();
        oFile->FileName = name.toStdString();
        QVERIFY(oSet->append(oFile));
    }
    model_->SetFiles(oSet.get());
    QCOMPARE(Rows(lst_.get()), expected);
    // What is drawn is what the model holds, row by row from the top.
    for (int i = 1; i < expected.size(); ++i) {
        const QModelIndex above = lst_->model()->index(i - 1, 0);
        const QModelIndex below = lst_->model()->index(i, 0);
        QVERIFY(lst_->visualRect(above).top() < lst_->visualRect(below).top());
    }
    // The native bytes are kept for later use, even where display had to replace them.
    FileListModel* model = model_;
    for (int i = 0; i < model->rowCount(); ++i)
        QVERIFY(
            names.contains(QByteArray(model->NativeName(i).data(), model->NativeName(i).size())));

    model_->SetFiles(nullptr);
    QCOMPARE(model->rowCount(), 0);
}

void TestFileListModel::typingJumpsToAName() {
    auto oSet = FileSet::create();
    for (const char* name : {"alpha", "Beta", "beach", "gamma", "Gold", "zulu"}) {
        auto oFile = std::make_shared<clsFile>();
        oFile->FileName = name;
        QVERIFY(oSet->append(oFile));
    }
    model_->SetFiles(oSet.get());
    QListView* lst = lst_.get();
    QApplication::setActiveWindow(lst_.get());
    QVERIFY(QTest::qWaitForWindowActive(lst_.get()));
    lst->setFocus();
    lst->setCurrentIndex(lst->model()->index(0, 0));

    const struct {
        const char* keys;
        const char* expected;
    } steps[] = {{"g", "gamma"}, {"GO", "Gold"}, {"b", "beach"}, {"BET", "Beta"},
                 {"q", "Beta"},  {"z", "zulu"},  {"a", "alpha"}};
    for (const auto& s : steps) {
        // A pause longer than the input interval starts a new search.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(lst, QString::fromLatin1(s.keys));
        QCOMPARE(lst->currentIndex().data().toString(), QString::fromLatin1(s.expected));
    }
}

void TestFileListModel::prefixSearchAgreesWithAWalkOverEveryRow() {
    // The list answers a prefix search by binary search; it must find what a walk from the start
    // row, wrapping round, finds.
    auto oSet = FileSet::create();
    const QStringList names = {"a",   "A1", "ab", "Ab2", "abc", "B",  "b_", "ba", "été", "Étés",
                               "eta", "z",  "Zz", "zz9", "10",  "1a", "_x", "ß",  "sS",  "Straße"};
    for (const QString& name : names) {
        auto oFile = std::make_shared<clsFile>();
        oFile->FileName = name.toStdString();
        QVERIFY(oSet->append(oFile));
    }
    FileListModel model;
    model.SetFiles(oSet.get());
    const QStringList prefixes = {"a",  "AB", "abc", "abcd", "b",  "É", "ét", "z",
                                  "ZZ", "1",  "_",   "s",    "st", "q", "ß"};
    for (const QString& prefix : prefixes) {
        for (int start = 0; start < model.rowCount(); ++start) {
            for (const Qt::MatchFlags flags :
                 {Qt::MatchFlags(Qt::MatchStartsWith), Qt::MatchStartsWith | Qt::MatchWrap}) {
                QModelIndexList expected;
                const int n = model.rowCount();
                const int span = (flags & Qt::MatchWrap) ? n : n - start;
                for (int k = 0; k < span && expected.isEmpty(); ++k) {
                    const QModelIndex i = model.index((start + k) % n);
                    if (i.data().toString().startsWith(prefix, Qt::CaseInsensitive)) expected << i;
                }
                const QModelIndexList found =
                    model.match(model.index(start), Qt::DisplayRole, prefix, 1, flags);
                QVERIFY2(
                    found == expected,
                    qPrintable(QStringLiteral("prefix %1 from row %2").arg(prefix).arg(start)));
            }
        }
    }
}

QTEST_MAIN(TestFileListModel)
#include "test_file_list_model.moc"
