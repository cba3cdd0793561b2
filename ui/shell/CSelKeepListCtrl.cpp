/*
 * A single-selection list of rows. Each selectionChanged signal remembers the column-0 index of a
 * row that has lost its selection. After a mouse release or double click, a click that hit no row
 * and left nothing selected selects that row again. The index is persistent, so it follows row
 * moves and becomes invalid when its row is deleted.
 */
#include "ui/shell/CSelKeepListCtrl.h"

#include <QMouseEvent>

CSelKeepListCtrl::CSelKeepListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                remember_deselected(selected, deselected);
            });
}

int CSelKeepListCtrl::last_deselected_row() const {
    return last_deselected_.isValid() ? last_deselected_.row() : -1;
}

void CSelKeepListCtrl::remember_deselected(const QItemSelection&, const QItemSelection& deselected) {
    for (const QModelIndex& index : deselected.indexes()) {
        // Only column 0 is considered, so each row is remembered once. A row that is still
        // selected is skipped.
        if (index.column() != 0) continue;
        if (!selectionModel()->isRowSelected(index.row(), index.parent())) last_deselected_ = index;
    }
}

// A click is complete when the button is released; the view settles its selection then.
void CSelKeepListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    reselect_if_missed(event->position().toPoint());
}

void CSelKeepListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    reselect_if_missed(event->position().toPoint());
}

void CSelKeepListCtrl::reselect_if_missed(const QPoint& pos) {
    // A click on a row, or no remembered row, leaves the view's own selection as it is.
    if (indexAt(pos).isValid() || !last_deselected_.isValid()) return;
    // If the view kept some selection after the click, it is not replaced.
    if (selectionModel()->hasSelection()) return;
    QModelIndex row = last_deselected_;
    setCurrentIndex(row);
    selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
