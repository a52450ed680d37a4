// SPDX-License-Identifier: GPL-3.0-or-later
// What the chooser's tree tests share: a file of some size, the tree's rows as text, and a key.
#pragma once

#include <QListWidget>
#include <QStringList>
#include <QTest>
#include <fstream>
#include <string>

#include "ui/dir_tree.h"

namespace pairsift::testing {

inline void MakeFile(const std::string& path, std::size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

inline QStringList RowTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// The row of the subdirectory named text, below the open directory; -1 when there is none.
inline int RowOf(const DirTree* tree, const QString& text) {
    for (int i = tree->openRow() + 1; i < tree->count(); ++i)
        if (tree->item(i)->text() == text) return i;
    return -1;
}

inline void Press(QWidget* widget, Qt::Key key) {
    QTest::keyClick(widget, key);
}

}  // namespace pairsift::testing
