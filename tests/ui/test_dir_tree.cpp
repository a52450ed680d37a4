// SPDX-License-Identifier: GPL-3.0-or-later
// The chooser's directory tree (Dir1) on its own, on the offscreen platform, over real directories.

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "tests/ui/modal_script.h"
#include "tests/ui/dir_tree_rows.h"
#include "ui/dir_tree.h"

using namespace pairsift;
using namespace pairsift::testing;
namespace fs = std::filesystem;


class TestDirTree : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> tmp_;
    std::string root_;  // the fixture's directory, canonical

  private slots:
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        root_ = fs::canonical(QFile::encodeName(tmp_->path()).toStdString()).native();
    }

    void cleanup() {
        tmp_.reset();
        QVERIFY2(LeftOverWindows().isEmpty(),
                 qPrintable(LeftOverWindows().join(QStringLiteral(", "))));
    }

    // The tree: the chain down to the open directory, then its visible subdirectories in list
    // order.
    void treeShowsTheChainThenTheSortedSubdirectories() {
        const std::string dir = root_ + "/sorted";
        for (const char* name : {"b", "A", "a", "C", ".hidden", "apple", "Banana"})
            fs::create_directories(dir + "/" + name);
        MakeFile(dir + "/file.txt", 1);
        fs::create_directory_symlink(dir + "/b", dir + "/linked");

        DirTree tree;
        QCOMPARE(tree.setPath(dir, "/"), std::error_code());
        QCOMPARE(tree.path(), dir);
        QCOMPARE(tree.root(), std::string("/"));

        QStringList chain{QStringLiteral("/")};
        for (const auto& part : fs::path(dir).relative_path())
            chain << QFile::decodeName(part.c_str());
        QStringList subdirs{"A", "a", "apple", "b", "Banana", "C", "linked"};
        QCOMPARE(RowTexts(&tree), chain + subdirs);
        QCOMPARE(tree.openRow(), chain.size() - 1);
        QCOMPARE(tree.currentRow(), tree.openRow());
        for (int i = 0; i < tree.count(); ++i)
            QCOMPARE(tree.item(i)->data(Qt::UserRole + 1).toInt(),
                     std::min(i, static_cast<int>(chain.size())));
        QCOMPARE(tree.EntryPath(tree.openRow() + 1), dir + "/A");
        QCOMPARE(tree.EntryPath(0), std::string("/"));

        // Rooted at a volume, the chain starts there and Backspace stops there.
        QCOMPARE(tree.setPath(dir, root_ + ""), std::error_code());
        QCOMPARE(tree.item(0)->text(), QFile::decodeName(QByteArray::fromStdString(root_ + "")));
        QCOMPARE(tree.item(1)->text(), QStringLiteral("sorted"));
        Press(&tree, Qt::Key_Backspace);
        QCOMPARE(tree.path(), root_ + "");
        Press(&tree, Qt::Key_Backspace);
        QCOMPARE(tree.path(), root_ + "");
    }
    // Keys and the mouse in the tree: each row is one way to move.
    void treeKeyboardAndMouse() {
        const std::string dir = root_ + "/keys";
        for (const char* name : {"apple", "Banana", "cherry", "cherry/pit"})
            fs::create_directories(dir + "/" + name);
        DirTree tree;
        tree.resize(300, 400);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QCOMPARE(tree.setPath(dir, "/"), std::error_code());

        // Typing jumps to a name, without opening it.
        QTest::keyClicks(&tree, "ch");
        QCOMPARE(tree.currentItem()->text(), QStringLiteral("cherry"));
        QCOMPARE(tree.path(), dir);
        QTest::qWait(QApplication::keyboardInputInterval() + 50);  // the next search starts afresh
        QTest::keyClicks(&tree, "b");
        QCOMPARE(tree.currentItem()->text(), QStringLiteral("Banana"));

        // Enter opens the highlighted entry; the open one is then highlighted.
        Press(&tree, Qt::Key_Down);
        Press(&tree, Qt::Key_Enter);
        QCOMPARE(tree.path(), dir + "/cherry");
        QCOMPARE(tree.currentItem()->text(), QStringLiteral("cherry"));
        QCOMPARE(tree.item(tree.openRow() + 1)->text(), QStringLiteral("pit"));

        // Backspace opens the parent.
        Press(&tree, Qt::Key_Backspace);
        QCOMPARE(tree.path(), dir);

        // Up onto an ancestor in the chain and Enter opens it.
        Press(&tree, Qt::Key_Up);
        Press(&tree, Qt::Key_Return);
        QCOMPARE(tree.path(), root_ + "");

        // A double-click opens an entry.
        QCOMPARE(tree.setPath(dir), std::error_code());
        const int row = RowOf(&tree, QStringLiteral("apple"));
        QVERIFY(row > 0);
        const QPoint at = tree.visualItemRect(tree.item(row)).center();
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                          at);  // a real double-click starts so
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(tree.path(), dir + "/apple");
    }
    // A name that is not UTF-8 is shown decoded and opened by its bytes.
    void aNameThatIsNotUtf8StillOpens() {
        const std::string dir = root_ + "/bytes";
        const std::string odd = "caf\xe9";  // Latin-1, invalid as UTF-8
        fs::create_directories(dir + "/" + odd);
        DirTree tree;
        QCOMPARE(tree.setPath(dir, "/"), std::error_code());
        const int row = tree.openRow() + 1;
        QCOMPARE(tree.EntryPath(row), dir + "/" + odd);
        QVERIFY(tree.item(row)->text().startsWith(QStringLiteral("caf")));
        tree.setCurrentRow(row);
        Press(&tree, Qt::Key_Return);
        QCOMPARE(tree.path(), dir + "/" + odd);
        Press(&tree, Qt::Key_Backspace);
        QCOMPARE(tree.path(), dir);
    }

    // A directory that cannot be opened changes nothing: setPath gives the reason, and opening
    // its entry tells the user (openFailed, then a warning) and leaves the list as it was.
    void aDirectoryThatCannotBeOpenedChangesNothing() {
        const std::string dir = root_ + "/gone";
        fs::create_directories(dir + "/sub");
        fs::create_directories(dir + "/vanishing");
        DirTree tree;
        QCOMPARE(tree.setPath(dir, "/"), std::error_code());
        const QStringList before = RowTexts(&tree);
        const int openRow = tree.openRow();

        QCOMPARE(tree.setPath(dir + "/missing"),
                 std::make_error_code(std::errc::no_such_file_or_directory));
        QCOMPARE(tree.path(), dir);
        QCOMPARE(RowTexts(&tree), before);

        const int row = RowOf(&tree, QStringLiteral("vanishing"));
        QVERIFY(row > openRow);
        fs::remove(dir + "/vanishing");  // gone between the listing and the user's Enter
        QSignalSpy failed(&tree, &DirTree::openFailed);
        ModalScript warned({Key(Qt::Key_Return)});
        QVERIFY(!tree.OpenEntry(row));
        QVERIFY(warned.AllAnswered());
        QCOMPARE(failed.count(), 1);
        const QString sGone = QFile::decodeName(QByteArray::fromStdString(dir + "/vanishing"));
        QCOMPARE(failed.at(0).at(0).toString(), sGone);
        QVERIFY2(warned.seen[0].sText.contains(sGone), qPrintable(warned.seen[0].sText));
        QCOMPARE(tree.path(), dir);
        QCOMPARE(tree.openRow(), openRow);
        QCOMPARE(RowTexts(&tree), before);
    }
};

QTEST_MAIN(TestDirTree)
#include "test_dir_tree.moc"
