// SPDX-License-Identifier: GPL-3.0-or-later
// The lists' rows after a comparison, followed from the rows before it, against sorting the
// classes again.
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/comparison.h"
#include "ui/class_rows.h"

using namespace pairsift;

namespace {

// A set as a scan makes it: one record per name, keyed by it, all of one owner.
FileSetPtr KeyedSet(const std::vector<std::pair<std::string, std::int64_t>>& files) {
    auto store = std::make_shared<std::vector<clsFile>>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        (*store)[i].FileName = files[i].first;
        (*store)[i].FileSize = files[i].second;
    }
    auto oSet = FileSet::create();
    for (const clsFile& r : *store) (void)oSet->append(FileSet::Record(store, &r), r.FileName);
    return oSet;
}

// Names with case variants and beyond ASCII, so that sorting and matching both fold.
std::string NameOf(std::mt19937& rng, int n) {
    static const char* const kStems[] = {"IMG_", "img_", "Report ", "\xc3\xa9t\xc3\xa9 ",
                                         "\xc3\x89T\xc3\x89 ", "2019/Holiday/IMG_"};
    return kStems[rng() % std::size(kStems)] + std::to_string(rng() % n) + ".jpg";
}

FileListModel::Rows Sorted(const FileSetPtr& oSet) {
    return FileListModel::SortRows(oSet.get());
}

bool SameRows(const FileListModel::Rows& a, const FileListModel::Rows& b) {
    return a.records == b.records && a.positions == b.positions;
}

}  // namespace

class TestClassRows : public QObject {
    Q_OBJECT

  private slots:
    void rowsFollowTheirRecordsAsSortingGivesThem_data();
    void rowsFollowTheirRecordsAsSortingGivesThem();
    void rowsThatDoNotFitAreRefused();
};

void TestClassRows::rowsFollowTheirRecordsAsSortingGivesThem_data() {
    QTest::addColumn<int>("nFiles");
    QTest::newRow("a few") << 60;
    QTest::newRow("many, on several threads") << 120000;
}

// Comparison after comparison, the rows followed from before, when they can be, are the rows
// that sorting the classes gives; the first comparison always can (every class comes from New).
void TestClassRows::rowsFollowTheirRecordsAsSortingGivesThem() {
    QFETCH(int, nFiles);
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, std::int64_t>> files;
    for (int i = 0; i < nFiles; ++i) files.emplace_back(NameOf(rng, nFiles), rng() % 3);
    Comparison oComparison;
    QVERIFY(oComparison.Start(KeyedSet(files)));
    ClassRows rows{Sorted(oComparison.New()), {}, {}};

    for (int nCompared = 0; nCompared < 4; ++nCompared) {
        std::vector<std::pair<std::string, std::int64_t>> other;
        for (int i = 0; i < nFiles / 2; ++i) other.emplace_back(NameOf(rng, nFiles), rng() % 3);
        QVERIFY(oComparison.RefineUndoably(*KeyedSet(other)));
        const ClassifyMoves* pMoves = oComparison.LastMoves();
        QVERIFY(pMoves);
        const std::optional<ClassRows> followed = RowsAfterComparison(
            rows.rowsNew, rows.rowsSame, rows.rowsDiff, *pMoves, *oComparison.New(),
            *oComparison.Same(), *oComparison.Diff());
        const ClassRows sorted{Sorted(oComparison.New()), Sorted(oComparison.Same()),
                               Sorted(oComparison.Diff())};
        if (nCompared == 0) QVERIFY2(followed, "the first comparison's rows are followed");
        if (followed) {
            QVERIFY(SameRows(followed->rowsNew, sorted.rowsNew));
            QVERIFY(SameRows(followed->rowsSame, sorted.rowsSame));
            QVERIFY(SameRows(followed->rowsDiff, sorted.rowsDiff));
            QCOMPARE(followed->rowsSame.owners.size(), sorted.rowsSame.owners.size());
        }
        oComparison.KeepRefinement();
        rows = sorted;
    }
}

// Rows that are not those of the classes the comparison started from give nothing, so that the
// lists are sorted again rather than shown wrong.
void TestClassRows::rowsThatDoNotFitAreRefused() {
    std::mt19937 rng(5);
    std::vector<std::pair<std::string, std::int64_t>> files, other;
    for (int i = 0; i < 500; ++i) files.emplace_back(NameOf(rng, 500), rng() % 3);
    for (int i = 0; i < 250; ++i) other.emplace_back(NameOf(rng, 500), rng() % 3);
    const FileSetPtr oOriginal = KeyedSet(files);
    const FileListModel::Rows rowsNew = Sorted(oOriginal);

    struct Case {
        const char* what;
        void (*spoil)(FileListModel::Rows&);
    };
    const Case cases[] = {
        {"as sorted", [](FileListModel::Rows&) {}},
        {"two rows' places swapped",
         [](FileListModel::Rows& r) { std::swap(r.positions[3], r.positions[200]); }},
        {"a place outside the class", [](FileListModel::Rows& r) { r.positions[7] = 100000; }},
        {"a row missing",
         [](FileListModel::Rows& r) {
             r.records.pop_back();
             r.positions.pop_back();
         }},
        {"no places", [](FileListModel::Rows& r) { r.positions.clear(); }},
    };
    for (const Case& c : cases) {
        Comparison oComparison;
        QVERIFY(oComparison.Start(KeyedSet(files)));
        // The same names in the same order: rows of the original fit this New as it starts.
        FileListModel::Rows before = Sorted(oComparison.New());
        QVERIFY(before.positions == rowsNew.positions);
        c.spoil(before);
        QVERIFY(oComparison.RefineUndoably(*KeyedSet(other)));
        const std::optional<ClassRows> followed =
            RowsAfterComparison(before, {}, {}, *oComparison.LastMoves(), *oComparison.New(),
                                *oComparison.Same(), *oComparison.Diff());
        QVERIFY2(followed.has_value() == (std::string(c.what) == "as sorted"), c.what);
    }
}

QTEST_GUILESS_MAIN(TestClassRows)
#include "test_class_rows.moc"
