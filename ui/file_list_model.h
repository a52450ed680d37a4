// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_set.h"

namespace pairsift {

// The rows of one of the main window's lists: the names of a file set (for a tree's, their paths
// below the scanned directory: RelativePath), sorted once when the list is filled,
// case-insensitively (by FoldName, the fold every name comparison uses) with ties broken by the
// exact name, so "apple", "Banana", "cherry".
//
// Lists may hold a million names, so the model keeps no QString or copy of a name per row: a row
// is the record it shows, whose name (native bytes) is decoded for display (ShownText) only when
// the row is drawn. The rows keep the records' owners, so they stay valid however the sets change.
//
// Filling is split in two so that the costly half can run off the window's thread: SortRows makes
// the rows from a set (it only reads the set and touches no Qt object), SetRows shows them.
class FileListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    // The sorted rows of one list: the record of each row, and what keeps them alive; and where
    // each row's record was in the set the rows were made from (0-based), so that rows can follow
    // the records when the set's classes change (see RowsAfterComparison).
    // The two lists of a million entries are of the bulk kind: the threads that lay out the rows
    // are the only ones that write them.
    struct Rows {
        FileSet::Records records;
        std::vector<std::shared_ptr<const void>> owners;
        BulkVector<std::uint32_t> positions;
    };

    explicit FileListModel(QObject* parent = nullptr);

    // The rows for the relative path of each record of oFiles (none for a null set), sorted. It
    // uses the folds a keyed set keeps, and folds the names itself only for a set without them.
    // Safe on any thread while nobody changes oFiles. A requested stop gives no rows, soon.
    static Rows SortRows(const FileSet* oFiles, std::stop_token stop = {});
    // Shows rows in place of every row before.
    void SetRows(Rows rows);
    // The rows shown.
    [[nodiscard]] const Rows& rows() const { return rows_; }

    // Both at once: replaces every row with the relative path of each record of oFiles.
    void SetFiles(const FileSet* oFiles);

    // The name of a row exactly as listed (native bytes): its record's relative path.
    std::string NativeName(int row) const;
    // What a row shows.
    QString DisplayName(int row) const;
    static QString DecodeName(std::string_view sName);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // A list's view asks for every row's index as it lays a million rows out: answered here
    // without asking rowCount and columnCount each time.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Typing in a list searches by prefix; the rows are sorted by their fold, so a case-insensitive
    // prefix search is a binary search instead of a walk over every row.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

  private:
    Rows rows_;
};

}  // namespace pairsift
