// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dir_tree.h"

#include <QAccessible>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "core/case_fold.h"
#include "core/platform.h"
#include "ui/work_progress.h"
#include "ui/native_text.h"

namespace fs = std::filesystem;

namespace pairsift {
namespace {

constexpr int kPathRole = Qt::UserRole;       // QByteArray: the entry's full native path
constexpr int kDepthRole = Qt::UserRole + 1;  // int: how far the entry is indented

QString Shown(const std::string& sNative) {
    return ShownText(sNative);
}

// Absolute, lexically normal, no trailing separator except for the root itself.
std::string Normalize(const std::string& sPath) {
    fs::path p = PathOf(sPath);
    if (p.is_relative()) {
        std::error_code ec;
        p = fs::absolute(p, ec);
    }
    p = p.lexically_normal();
    std::string out = NativeOf(p);
    // The root keeps its separator: "C:" alone would mean that drive's working directory.
    const std::size_t nRoot = std::max<std::size_t>(1, NativeOf(p.root_path()).size());
    while (out.size() > nRoot && out.back() == fs::path::preferred_separator) out.pop_back();
    return out;
}

bool Within(const std::string& sRoot, const std::string& sPath) {
    if (sPath == sRoot) return true;
    if (!sPath.starts_with(sRoot)) return false;
    return sRoot.back() == fs::path::preferred_separator ||
           sPath[sRoot.size()] == fs::path::preferred_separator;
}

// The directories from sRoot down to sPath, both included; sPath lies within sRoot.
std::vector<std::string> Chain(const std::string& sRoot, const std::string& sPath) {
    std::vector<std::string> chain{sRoot};
    if (sPath == sRoot) return chain;
    fs::path current = PathOf(sRoot);
    for (const fs::path& part : PathOf(sPath).lexically_relative(current)) {
        current /= part;
        chain.push_back(NativeOf(current));
    }
    return chain;
}

// The names of sDir's visible subdirectories (links to directories count), sorted the way every
// list of this program sorts: by the case fold, then by the exact bytes.
std::error_code ListSubdirectories(const std::string& sDir, std::vector<std::string>& names,
                                   std::stop_token stop) {
    if (const std::error_code ec = platform::ListSubdirectoryNames(sDir, names, stop)) return ec;
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) keyed.emplace_back(FoldName(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
    return {};
}

// Draws each entry shifted right by its depth, so the chain reads as a tree.
class IndentDelegate : public QStyledItemDelegate {
  public:
    IndentDelegate(int nStep, QObject* parent) : QStyledItemDelegate(parent), step_(nStep) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(shifted.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += Indent(index);
        return size;
    }

  private:
    int Indent(const QModelIndex& index) const { return step_ * index.data(kDepthRole).toInt(); }
    int step_;
};

}  // namespace

DirTree::DirTree(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int step = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) * 3 / 4;
    setItemDelegate(new IndentDelegate(step, this));
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OpenEntry(row(item)); });
}

std::error_code DirTree::setPath(const std::string& sPath) {
    return setPath(sPath, root_);
}

std::error_code DirTree::setPath(const std::string& sPath, const std::string& sRoot) {
    if (sPath.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    const std::string path = Normalize(sPath);
    std::string root = sRoot.empty() ? NativeText(QDir::rootPath()) : Normalize(sRoot);
    if (!Within(root, path)) root = path.substr(0, path.find(fs::path::preferred_separator) + 1);

    // Read first: a directory that cannot be listed must leave the list as it was. A directory
    // of a million files, or one on a slow share, takes a while even without a stat per file.
    std::vector<std::string> subdirs;
    std::error_code ec;
    const WorkEnd end = RunWithProgress(
        window(), window()->windowTitle(), nProgressDelayMs,
        [sText = tr("Reading the directory\n%1").arg(ShownPath(path))] { return sText; },
        [&](std::stop_token stop) { ec = ListSubdirectories(path, subdirs, stop); });
    if (end == WorkEnd::Cancelled) return std::make_error_code(std::errc::operation_canceled);
    if (ec) return ec;

    Fill(Chain(root, path), subdirs);
    path_ = path;
    root_ = root;
    return {};
}

void DirTree::Fill(const std::vector<std::string>& chain, const std::vector<std::string>& subdirs) {
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon, nullptr, this);
    const auto add = [this](const QIcon& icon, const QString& text, const std::string& full,
                            int depth) {
        auto* item = new QListWidgetItem(icon, text, this);
        item->setData(kPathRole, QByteArray::fromStdString(full));
        item->setData(kDepthRole, depth);
    };

    clear();
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // The root is shown whole; below it each directory by its own name.
        const std::string text = i == 0 ? chain[i] : NativeOf(PathOf(chain[i]).filename());
        add(open, Shown(text), chain[i], static_cast<int>(i));
    }
    const int depth = static_cast<int>(chain.size());
    const fs::path parent = PathOf(chain.back());
    for (const std::string& name : subdirs)
        add(closed, Shown(name), NativeOf(parent / PathOf(name)), depth);

    openRow_ = depth - 1;
    setCurrentRow(openRow_);
    scrollToTop();
    scrollToItem(item(openRow_));
}

std::string DirTree::EntryPath(int nRow) const {
    const QListWidgetItem* entry = item(nRow);
    return entry ? entry->data(kPathRole).toByteArray().toStdString() : std::string();
}

int DirTree::EntryDepth(int nRow) const {
    const QListWidgetItem* entry = item(nRow);
    return entry ? entry->data(kDepthRole).toInt() : -1;
}

void DirTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // QListView's own would announce the entry whether or not the tree has the focus.
    QAbstractItemView::currentChanged(current, previous);
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

bool DirTree::OpenEntry(int nRow) {
    if (!item(nRow)) return false;
    return OpenReported(EntryPath(nRow));
}

bool DirTree::OpenReported(const std::string& sPath) {
    const std::error_code ec = setPath(sPath);
    if (!ec) return true;
    if (ec == std::errc::operation_canceled) return false;  // the user's own choice: nothing to say
    const QString directory = Shown(sPath);
    const QString reason = ReasonText(ec);
    emit openFailed(directory, reason);
    QMessageBox box(QMessageBox::Warning, window()->windowTitle(),
                    tr("Cannot open the directory \"%1\".\n\n%2").arg(directory, reason),
                    QMessageBox::Ok, window());
    box.setObjectName(QStringLiteral("msgCannotOpen"));
    box.exec();
    return false;
}

void DirTree::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QListWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (currentRow() >= 0 && currentRow() != openRow_) {
                OpenEntry(currentRow());
                event->accept();
            } else {
                event->ignore();  // already open: the dialog's default button takes it
            }
            return;
        case Qt::Key_Backspace:
            if (!path_.empty() && path_ != root_)
                OpenReported(NativeOf(PathOf(path_).parent_path()));
            event->accept();
            return;
        default:
            QListWidget::keyPressEvent(event);
    }
}

}  // namespace pairsift
