// Pieces the backup dialogs share: the sorted report lists whose rows keep the index of
// their element in the document, the list boxes of masks, and the run's bar as the client
// drives it.
#pragma once

#include "client/progress_bar.h"

class QListWidget;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// A report-style list: single selection, selection always shown, sorted ascending by its
// first column. The rows keep their element's index (item data), never their position.
QTreeWidget* make_report_list(QWidget* parent, int id, int columns);
// The document index a row keeps; -1 for none.
int row_index(const QTreeWidgetItem* row);
void set_row_index(QTreeWidgetItem* row, int index);
// The row that keeps the index; null when none does.
QTreeWidgetItem* row_of_index(QTreeWidget* list, int index);
// A list box of masks or names: sorted, single selection, scrolling sideways when needed.
QListWidget* make_sorted_list_box(QWidget* parent, int id);

// The progress bar of a dialog driven by a backup or restore run.
class DialogProgressBar final : public ProgressBar {
public:
    explicit DialogProgressBar(QProgressBar* bar) : bar_(bar) {}
    void set_range(int low, int high) override;
    void set_step(int) override {}
    void set_pos(int pos) override;

private:
    QProgressBar* bar_;
};
