// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_list_model.h"

#include "core/fold_order.h"
#include "core/parallel.h"
#include "ui/native_text.h"

namespace pairsift {

// Serves a list view from rows sorted by folded name. SortRows builds the rows without touching
// the model, and SetRows swaps them in; SetFiles does both in one call. After that, names are made
// from the records on demand: data goes through DisplayName, and match folds names as it probes
// them. The binary searches in match rely on the order that SortRows produced, so rows given to
// SetRows must keep it.
FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

FileListModel::Rows FileListModel::SortRows(const FileSet* oFiles, std::stop_token stop) {
    Rows rows;
    const std::size_t n = oFiles ? oFiles->count() : 0;
    if (n == 0) return rows;
    rows.positions = FoldOrder(*oFiles, stop);
    // A stopped or incomplete order gives empty rows, never a partly filled list.
    if (stop.stop_requested() || rows.positions.size() != n) return {};
    // Each row's record; a class's records lie all over memory, so on every core.
    const FileSet::Records& records = oFiles->records();
    rows.records.resize(n);
    const unsigned nShares = SharesFor(n, std::size_t{1} << 12);
    // Each share writes only its own range of the presized vector, so the threads need no lock.
    RunShares(nShares, {}, [&](unsigned share, const std::stop_token&) {
        const ShareRange range = RangeOf(n, share, nShares);
        for (std::size_t r = range.begin; r < range.end; ++r)
            rows.records[r] = records[rows.positions[r]];
    });
    // The records are plain pointers; holding the owners is what keeps them valid.
    rows.owners = oFiles->owners();
    return rows;
}

void FileListModel::SetRows(Rows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void FileListModel::SetFiles(const FileSet* oFiles) {
    SetRows(SortRows(oFiles));
}

std::string FileListModel::NativeName(int row) const {
    // The row is not range-checked here, so callers must pass one below rowCount().
    return RelativePath(*rows_.records[static_cast<std::size_t>(row)]);
}

QString FileListModel::DecodeName(std::string_view sName) {
    return ShownText(sName);
}

QString FileListModel::DisplayName(int row) const {
    return DecodeName(NativeName(row));
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.records.size());
}

QModelIndex FileListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || column != 0 || row < 0 ||
        static_cast<std::size_t>(row) >= rows_.records.size())
        return {};
    return createIndex(row, 0);
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
    return DisplayName(index.row());
}

QModelIndexList FileListModel::match(const QModelIndex& start, int role, const QVariant& value,
                                     int hits, Qt::MatchFlags flags) const {
    const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
    const bool bPrefixSearch = role == Qt::DisplayRole && kind == Qt::MatchStartsWith &&
                               !(flags & Qt::MatchCaseSensitive) && hits == 1 && start.isValid() &&
                               start.model() == this && value.typeId() == QMetaType::QString;
    // Any other kind of search, including one for several hits, takes the base class's row-by-row
    // walk.
    if (!bPrefixSearch) return QAbstractListModel::match(start, role, value, hits, flags);

    const std::string sPrefix = FoldName(NativeText(value.toString()));
    std::string folded;
    const auto foldedPrefixOf = [&](std::size_t row) {
        // The buffer is reused between probes, so a returned view holds only until the next call.
        FoldNameInto(NativeName(static_cast<int>(row)), folded);
        return std::string_view(folded).substr(0, sPrefix.size());
    };
    // Rows are ordered by their fold, so the rows that start with the prefix are one run.
    std::size_t lo = 0, hi = rows_.records.size();
    // Finds the first row not below the prefix. With apple, Banana, band, cherry and "ban", lo
    // ends at 1 and the second search puts end at 3.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (foldedPrefixOf(mid) < sPrefix)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::size_t end = lo;
    hi = rows_.records.size();
    while (end < hi) {
        const std::size_t mid = end + (hi - end) / 2;
        if (foldedPrefixOf(mid) == sPrefix)
            end = mid + 1;
        else
            hi = mid;
    }
    if (lo == end) return {};

    // With that run of 1 to 2, a start at 0 gives row 1, a start at 2 stays there, and a start at
    // 3 gives row 1 only when wrapping.
    const auto from = static_cast<std::size_t>(start.row());
    if (from < lo) return {index(static_cast<int>(lo))};
    if (from < end) return {start};
    if (flags & Qt::MatchWrap) return {index(static_cast<int>(lo))};
    return {};
}

}  // namespace pairsift
