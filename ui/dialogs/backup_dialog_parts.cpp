/*
 * Makes the lists of the backup dialogs. Each row keeps its element's document index in the item
 * data of column 0 under INDEX_ROLE, so sorting may move rows without losing their element;
 * row_of_index finds a row by that index with a linear scan. DialogProgressBar passes the run's
 * range and position on to a QProgressBar and ignores steps.
 */
#include "ui/dialogs/backup_dialog_parts.h"

#include <QHeaderView>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>

namespace {

constexpr int INDEX_ROLE = Qt::UserRole;

}  // namespace

QTreeWidget* make_report_list(QWidget* parent, int id, int columns) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::number(id));
    list->setColumnCount(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->header()->setSectionsClickable(true);
    list->setSortingEnabled(true);
    // Rows are placed by sorting as they are added, so a row's position says nothing about its
    // element: use row_index.
    list->sortByColumn(0, Qt::AscendingOrder);
    return list;
}

int row_index(const QTreeWidgetItem* row) {
    if (!row) return -1;
    bool ok = false;
    const int index = row->data(0, INDEX_ROLE).toInt(&ok);
    // -1 for a null row or for data that does not convert to a whole number, such as a row given
    // no index.
    return ok ? index : -1;
}

void set_row_index(QTreeWidgetItem* row, int index) {
    row->setData(0, INDEX_ROLE, index);
}

QTreeWidgetItem* row_of_index(QTreeWidget* list, int index) {
    // Without this guard, -1 would match the first row that has no index.
    if (index < 0) return nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (row_index(list->topLevelItem(i)) == index) return list->topLevelItem(i);
    return nullptr;
}

QListWidget* make_sorted_list_box(QWidget* parent, int id) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::number(id));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return list;
}

void DialogProgressBar::set_range(int low, int high) {
    bar_->setRange(low, high);
}

void DialogProgressBar::set_pos(int pos) {
    bar_->setValue(pos);
    // The runs keep the event loop busy; the bar is drawn at once.
    bar_->repaint();
}
