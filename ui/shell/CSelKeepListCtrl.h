// A list whose selection survives a click on empty space: the row that last lost its
// selection is selected again when a click hits no row. A deleted row is forgotten.
#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>

class CSelKeepListCtrl : public QTreeWidget {
public:
    explicit CSelKeepListCtrl(QWidget* parent = nullptr);

    // The row that last lost its selection, -1 for none.
    int last_deselected_row() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void reselect_if_missed(const QPoint& pos);
    void remember_deselected(const QItemSelection& selected, const QItemSelection& deselected);

    // Follows the row when others are inserted or removed, and becomes invalid when the
    // row itself is removed.
    QPersistentModelIndex last_deselected_;
};
