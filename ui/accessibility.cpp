// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QListView>
#include <QPointer>
#include <QWindow>
#include <unordered_map>

#include "ui/dir_tree.h"

namespace pairsift {
namespace {

// One row of a single-column view. It holds no copy of what the row shows: every answer is read
// from the model when asked, so a refilled list never shows a stale name.
class RowAccessible : public QAccessibleInterface {
  public:
    RowAccessible(QAbstractItemView* view, int nRow, QAccessible::Role role)
        : view_(view), row_(nRow), role_(role) {}

    bool isValid() const override {
        return view_ && view_->model() && row_ < view_->model()->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return role_; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const QModelIndex index = Index();
        switch (t) {
            case QAccessible::Name: {
                const QString sText = index.data(Qt::AccessibleTextRole).toString();
                return sText.isEmpty() ? index.data(Qt::DisplayRole).toString() : sText;
            }
            case QAccessible::Description:
                if (const auto* tree = qobject_cast<const DirTree*>(view_.data()))
                    return TreeEntryDescription(tree->EntryDepth(row_), row_ == tree->openRow());
                return index.data(Qt::AccessibleDescriptionRole).toString();
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = view_->visualRect(Index());
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid()) return st;
        const QModelIndex index = Index();
        const QRect shown = view_->viewport()->rect();
        if (!view_->isVisible() || !shown.intersects(view_->visualRect(index))) {
            st.invisible = true;
            st.offscreen = true;
        }
        st.focusable = true;
        st.selectable = true;
        if (view_->selectionModel() && view_->selectionModel()->isSelected(index)) st.selected = true;
        // The current row has the focus only while its view has: a list the user left keeps
        // its current row, but the focus is elsewhere.
        if (view_->hasFocus() && view_->currentIndex() == index) st.focused = true;
        if (const auto* tree = qobject_cast<const DirTree*>(view_.data())) {
            // Every directory can be opened; the chain down to the open one is open.
            st.expandable = true;
            const bool bExpanded = row_ <= tree->openRow();
            st.expanded = bExpanded;
            st.collapsed = !bExpanded;
        }
        return st;
    }

  private:
    QModelIndex Index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

    QPointer<QAbstractItemView> view_;
    int row_;
    QAccessible::Role role_;
};

// A single-column view as a list or a tree of rows. Being a QAccessibleWidget, it takes its name
// and its labelled-by relation from the QLabel whose buddy it is.
class ItemViewAccessible : public QAccessibleWidget {
  public:
    ItemViewAccessible(QAbstractItemView* view, QAccessible::Role role, QAccessible::Role rowRole)
        : QAccessibleWidget(view, role), rowRole_(rowRole) {}

    ~ItemViewAccessible() override {
        for (const auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const QAbstractItemModel* model = View()->model();
        return model ? model->rowCount(View()->rootIndex()) : 0;
    }

    // Made when first asked for, once per row: a list may hold a million.
    QAccessibleInterface* child(int nRow) const override {
        if (nRow < 0 || nRow >= childCount()) return nullptr;
        if (const auto it = rows_.find(nRow); it != rows_.end())
            return QAccessible::accessibleInterface(it->second);
        auto* row = new RowAccessible(View(), nRow, rowRole_);
        rows_.emplace(nRow, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [row, id] : rows_)
            if (QAccessible::accessibleInterface(id) == child) return row;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = View()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = View()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        return View()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

  private:
    QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }

    QAccessible::Role rowRole_;
    mutable std::unordered_map<int, QAccessible::Id> rows_;
};

QAccessibleInterface* Factory(const QString& sClass, QObject* object) {
    if (sClass == QLatin1String("pairsift::frmCompare") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (sClass == QLatin1String("pairsift::DirTree"))
        return new ItemViewAccessible(static_cast<DirTree*>(object), QAccessible::Tree,
                                      QAccessible::TreeItem);
    // The main window's lists; a list view elsewhere (a combo box's popup) keeps Qt's own.
    if (sClass == QLatin1String("QListView") && object->parent() &&
        object->parent()->inherits("pairsift::frmCompare"))
        return new ItemViewAccessible(static_cast<QListView*>(object), QAccessible::List,
                                      QAccessible::ListItem);
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    static const bool bInstalled = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)bInstalled;
}

QString TreeEntryDescription(int nDepth, bool bOpen) {
    return bOpen ? QCoreApplication::translate("DirTree", "Level %1, open directory").arg(nDepth + 1)
                 : QCoreApplication::translate("DirTree", "Level %1").arg(nDepth + 1);
}

}  // namespace pairsift
