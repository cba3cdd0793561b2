#include "ui/shell/file_dialog_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileDialog>
#include <QHash>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

namespace {

// One file or folder of the list: the row's text, where it shows and whether it is selected.
class FileListItem final : public QAccessibleInterface {
public:
    FileListItem(QListView* view, const QModelIndex& index) : view_(view), index_(index) {}

    QModelIndex index() const { return index_; }

    bool isValid() const override { return view_ && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* list = parent();
        return list ? list->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        if (kind == QAccessible::Name) {
            const QString spoken = index_.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? index_.data(Qt::DisplayRole).toString() : spoken;
        }
        if (kind == QAccessible::Description) return index_.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect shown = view_->visualRect(index_);
        if (!shown.isValid()) return {};
        return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        if (!view_->isVisible() || !view_->viewport()->rect().intersects(view_->visualRect(index_)))
            st.invisible = true;
        if (index_.flags() & Qt::ItemIsSelectable) {
            st.selectable = true;
            st.focusable = true;
            st.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
            st.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        if (const QItemSelectionModel* selection = view_->selectionModel()) {
            st.selected = selection->isSelected(index_);
            st.focused = selection->currentIndex() == index_;
        }
        return st;
    }

private:
    QPointer<QListView> view_;
    QPersistentModelIndex index_;  // follows the row while the folder is sorted or refilled
};

// The list: one child per row of the folder shown, in the column the list shows.
class FileListAccessible final : public QAccessibleWidget {
public:
    explicit FileListAccessible(QListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~FileListAccessible() override {
        for (QAccessible::Id id : std::as_const(items_)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const QListView* v = list();
        return v && v->model() ? v->model()->rowCount(v->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int row) const override {
        QListView* v = list();
        if (!v || !v->model()) return nullptr;
        const QModelIndex index = v->model()->index(row, v->modelColumn(), v->rootIndex());
        if (!index.isValid()) return nullptr;
        // An item made for this row stays the row's own while it still names the same entry
        // (screen readers hold on to it by its id); after a move to another folder or a
        // refill it is replaced.
        if (auto known = items_.constFind(row); known != items_.constEnd()) {
            auto* item = dynamic_cast<FileListItem*>(QAccessible::accessibleInterface(*known));
            if (item && item->index() == index) return item;
            if (item) QAccessible::deleteAccessibleInterface(*known);
        }
        auto* item = new FileListItem(v, index);
        items_.insert(row, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const FileListItem*>(child);
        const QListView* v = list();
        if (!item || !item->isValid() || !v || item->index().parent() != v->rootIndex()) return -1;
        return item->index().row();
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        QListView* v = list();
        if (!v) return nullptr;
        const QModelIndex index = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() && index.parent() == v->rootIndex() ? child(index.row()) : nullptr;
    }

private:
    QListView* list() const { return qobject_cast<QListView*>(object()); }

    mutable QHash<int, QAccessible::Id> items_;  // by row
};

bool in_file_dialog(const QWidget* widget) {
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const QFileDialog*>(w)) return true;
    return false;
}

QAccessibleInterface* file_list_factory(const QString& class_name, QObject* object) {
    // The dialog's file list is a plain QListView to the meta-object system; its name is the
    // one Qt's dialog gives it. The side bar and the pop-up lists show their model's top rows
    // and keep Qt's own form.
    if (class_name != QLatin1String("QListView") || object->objectName() != QLatin1String("listView"))
        return nullptr;
    auto* view = qobject_cast<QListView*>(object);
    if (!view || !in_file_dialog(view)) return nullptr;
    return new FileListAccessible(view);
}

}  // namespace

void install_file_dialog_accessible() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&file_list_factory);
}
