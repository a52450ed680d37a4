// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a main-window list on the offscreen platform: their order, what they show, and the
// prefix search that typing in a list does, in a real list view.

#include <QApplication>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/case_fold.h"
#include "core/file_set.h"
#include "tests/ui/modal_script.h"
#include "ui/file_list_model.h"

using namespace pairsift;

namespace {

// The rows SortRows gives oSet, checked against sorting its names by fold, then by bytes.
void ExpectSortedAsSimply(const FileSet& oSet) {
    std::vector<std::pair<std::string, std::string>> expected;  // (fold, name)
    for (const clsFile* r : oSet) expected.emplace_back(FoldName(r->FileName), r->FileName);
    std::sort(expected.begin(), expected.end());
    const FileListModel::Rows rows = FileListModel::SortRows(&oSet);
    QCOMPARE(rows.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string_view name = rows.records[i]->FileName;
        if (name != expected[i].second)
            QFAIL(qPrintable(QStringLiteral("row %1: %2 instead of %3")
                                 .arg(i)
                                 .arg(QString::fromStdString(std::string(name)),
                                      QString::fromStdString(expected[i].second))));
    }
}

// The names of a tree, folder by folder as its scan hands them over: a folder's files, then each
// of its subfolders with all below it; folders and files in no order of their names.
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const std::string_view part : parts) joined.append(part);
    return joined;
}

std::vector<std::string> TreeNames(const QString& shape) {
    std::mt19937 rng(11);
    std::vector<std::vector<std::string>> folders;  // each folder's names, with its path
    const auto folder = [&](const std::string& path, const std::vector<std::string>& files) {
        std::vector<std::string> names;
        for (const std::string& f : files) names.push_back(Join({path, f}));
        std::shuffle(names.begin(), names.end(), rng);
        folders.push_back(std::move(names));
    };
    const auto numbered = [](const char* stem, int from, int count, const char* ext) {
        std::vector<std::string> files;
        for (int i = from; i < from + count; ++i)
            files.push_back(Join({stem, std::to_string(i), ext}));
        return files;
    };
    bool bShuffleFolders = true;
    if (shape == QLatin1String("folders of a hundred") ||
        shape == QLatin1String("folders in no order")) {
        // Names longer than a sort's key together with their folders' paths.
        for (int f = 0; f < 1000; ++f)
            folder(
                Join({"Y", std::to_string(2000 + f / 100), "/m", std::to_string(10000 + f), "/"}),
                numbered(f % 2 ? "backup-copy-of-" : "IMG_", f * 100, 100, ".jpg"));
    } else if (shape == QLatin1String("files among their subfolders")) {
        // A folder's own files fall between its subfolders: "b", "C" and "d" among a/, c/, e/.
        for (int p = 0; p < 800; ++p) {
            const std::string parent = Join({"p", std::to_string(1000 + p), "/"});
            folder(parent, {"b.txt", "C", "d.txt", "c.TXT"});
            for (const char* sub : {"a/", "c/", "e/"})
                folder(Join({parent, sub}), numbered("x", 0, 30, ""));
        }
        bShuffleFolders = false;  // each parent's files before its subfolders, as a walk gives
    } else if (shape == QLatin1String("folders equal but for case")) {
        for (int f = 0; f < 400; ++f) {
            const std::string n = Join({std::to_string(100 + f), "/"});
            folder(Join({"Photos/", n}), numbered("x", 0, 100, ".jpg"));
            folder(Join({"photos/", n}), numbered("x", 50, 100, ".JPG"));
        }
    } else if (shape == QLatin1String("folders beyond ASCII")) {
        // Folds of another length than their names (a dotless i folds to one byte from two), and
        // folders that fold alike.
        for (int f = 0; f < 200; ++f) {
            const std::string n = std::to_string(f);
            folder(Join({"\xc3\x89t\xc3\xa9 ", n, "/"}), numbered("a", 0, 100, ".txt"));
            folder(Join({"\xc3\xa9t\xc3\xa9 ", n, "/"}), numbered("A", 50, 100, ".txt"));
            folder(Join({"\xc4\xb1", n, "/"}), numbered("stra\xc3\x9f"
                                                        "e",
                                                        0, 100, ""));
            folder(Join({"i", n, "/"}), numbered("\xce\xa3", 0, 100, ".txt"));
        }
    } else if (shape == QLatin1String("one folder larger than a part")) {
        folder("big/", numbered("f", 0, 70000, ".dat"));
        for (int f = 0; f < 100; ++f)
            folder(Join({"small ", std::to_string(f), "/"}), numbered("g", 0, 100, ""));
    }
    if (bShuffleFolders) std::shuffle(folders.begin(), folders.end(), rng);
    std::vector<std::string> names;
    for (const std::vector<std::string>& f : folders) names.insert(names.end(), f.begin(), f.end());
    if (shape == QLatin1String("folders in no order"))
        std::shuffle(names.begin(), names.end(), rng);
    return names;
}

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
    void sortedRowsAgreeWithASimpleSort_data();
    void sortedRowsAgreeWithASimpleSort();
    void treeRowsAgreeWithASimpleSort_data();
    void treeRowsAgreeWithASimpleSort();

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

void TestFileListModel::sortedRowsAgreeWithASimpleSort_data() {
    QTest::addColumn<int>("nNames");
    QTest::addColumn<bool>("bKeyed");  // a scan's set, which keeps its folds, or a plain one
    QTest::newRow("few, keyed") << 50 << true;
    QTest::newRow("few, plain") << 50 << false;
    // Enough for the sort to run in parts on several threads and merge them.
    QTest::newRow("many, keyed") << 200000 << true;
    QTest::newRow("many, plain") << 200000 << false;
}

void TestFileListModel::sortedRowsAgreeWithASimpleSort() {
    QFETCH(int, nNames);
    QFETCH(bool, bKeyed);
    // Names that share long prefixes, differ only in case or beyond ASCII, or are not UTF-8; and
    // paths of a tree, whose folders make beginnings longer than what a sort keeps of each name,
    // ending on both sides of those bytes' bounds.
    const std::string kStems[] = {"IMG_2024",
                                  "img_2024",
                                  "IMG_20",
                                  "\xc3\xa9t\xc3\xa9",
                                  "\xc3\x89T\xc3\x89",
                                  "b\xff",
                                  "Report",
                                  "r",
                                  "Photos/2019/Holiday in the mountains/IMG_",
                                  "photos/2019/holiday in the mountains/img_",
                                  "Photos/2019/Holiday in the mountains, \xc3\xa9t\xc3\xa9 2019/",
                                  std::string(23, 'a'),
                                  std::string(24, 'a'),
                                  std::string(47, 'A'),
                                  std::string(48, 'a')};
    std::mt19937 rng(7);
    auto oSet = FileSet::create();
    std::vector<std::pair<std::string, std::string>> expected;  // (fold, name)
    for (int i = 0; i < nNames; ++i) {
        auto oFile = std::make_shared<clsFile>();
        oFile->FileName = kStems[rng() % std::size(kStems)] +
                          std::to_string(rng() % (nNames / 2 + 1)) + (rng() % 2 ? ".jpg" : ".JPG");
        const bool bTaken = bKeyed ? !oSet->append(oFile, oFile->FileName) : !oSet->append(oFile);
        if (!bTaken) expected.emplace_back(FoldName(oFile->FileName), oFile->FileName);
    }
    std::sort(expected.begin(), expected.end());

    const FileListModel::Rows rows = FileListModel::SortRows(oSet.get());
    QCOMPARE(rows.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string_view name = rows.records[i]->FileName;
        if (name != expected[i].second)
            QFAIL(qPrintable(QStringLiteral("row %1: %2 instead of %3")
                                 .arg(i)
                                 .arg(QString::fromStdString(std::string(name)),
                                      QString::fromStdString(expected[i].second))));
    }
}

void TestFileListModel::treeRowsAgreeWithASimpleSort_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("bKeyed");  // a scan's set, which keeps its folds, or a plain one
    // Enough names for a list to be sorted folder by folder, where that is enough.
    for (const char* shape :
         {"folders of a hundred", "files among their subfolders", "folders equal but for case",
          "folders beyond ASCII", "one folder larger than a part", "folders in no order"})
        for (const bool bKeyed : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                QLatin1String(shape), bKeyed ? QLatin1String("keyed") : QLatin1String("plain"))))
                << QString::fromLatin1(shape) << bKeyed;
}

void TestFileListModel::treeRowsAgreeWithASimpleSort() {
    QFETCH(QString, shape);
    QFETCH(bool, bKeyed);
    const std::vector<std::string> names = TreeNames(shape);
    QVERIFY(names.size() > 65536);
    auto oSet = FileSet::create();
    for (const std::string& name : names) {
        auto oFile = std::make_shared<clsFile>();
        oFile->FileName = name;
        if (bKeyed)
            (void)oSet->append(oFile, oFile->FileName);
        else
            (void)oSet->append(oFile);
    }
    ExpectSortedAsSimply(*oSet);
}

QTEST_MAIN(TestFileListModel)
#include "test_file_list_model.moc"
