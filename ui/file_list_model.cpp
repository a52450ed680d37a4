// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_list_model.h"

#include <algorithm>
#include <numeric>

#include "core/case_fold.h"

namespace pairsift {

namespace {

// Names laid out back to back with the offset where each one ends.
struct PackedNames {
    std::string text;
    std::vector<std::size_t> ends;

    std::string_view at(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
};

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

void FileListModel::SetFiles(const FileSet* oFiles) {
    const std::size_t n = oFiles ? oFiles->count() : 0;

    // Sort keys are folded once per name, not once per comparison, and dropped after the sort.
    PackedNames names;
    PackedNames keys;
    names.ends.reserve(n);
    keys.ends.reserve(n);
    std::string folded;
    if (oFiles) {
        for (const FileSet::Record& oFile : *oFiles) {
            names.text += oFile->FileName;
            names.ends.push_back(names.text.size());
            FoldNameInto(oFile->FileName, folded);
            keys.text += folded;
            keys.ends.push_back(keys.text.size());
        }
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int byKey = keys.at(a).compare(keys.at(b));
        return byKey != 0 ? byKey < 0 : names.at(a) < names.at(b);
    });
    keys = PackedNames();

    std::string sorted;
    sorted.reserve(names.text.size());
    std::vector<std::size_t> ends;
    ends.reserve(n);
    for (std::size_t i : order) {
        sorted += names.at(i);
        ends.push_back(sorted.size());
    }

    beginResetModel();
    names_ = std::move(sorted);
    ends_ = std::move(ends);
    endResetModel();
}

std::string_view FileListModel::NativeName(int row) const {
    const auto i = static_cast<std::size_t>(row);
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(names_).substr(begin, ends_[i] - begin);
}

QString FileListModel::DecodeName(std::string_view sName) {
    // QString::fromUtf8 puts U+FFFD in place of bytes that are not valid UTF-8.
    return QString::fromUtf8(sName.data(), static_cast<qsizetype>(sName.size()));
}

QString FileListModel::DisplayName(int row) const {
    return DecodeName(NativeName(row));
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ends_.size());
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
    if (!bPrefixSearch) return QAbstractListModel::match(start, role, value, hits, flags);

    const std::string sPrefix = FoldName(value.toString().toStdString());
    std::string folded;
    const auto foldedPrefixOf = [&](std::size_t row) {
        FoldNameInto(NativeName(static_cast<int>(row)), folded);
        return std::string_view(folded).substr(0, sPrefix.size());
    };
    // Rows are ordered by their fold, so the rows that start with the prefix are one run.
    std::size_t lo = 0, hi = ends_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (foldedPrefixOf(mid) < sPrefix)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::size_t end = lo;
    hi = ends_.size();
    while (end < hi) {
        const std::size_t mid = end + (hi - end) / 2;
        if (foldedPrefixOf(mid) == sPrefix)
            end = mid + 1;
        else
            hi = mid;
    }
    if (lo == end) return {};

    const auto from = static_cast<std::size_t>(start.row());
    if (from < lo) return {index(static_cast<int>(lo))};
    if (from < end) return {start};
    if (flags & Qt::MatchWrap) return {index(static_cast<int>(lo))};
    return {};
}

}  // namespace pairsift
