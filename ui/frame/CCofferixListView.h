// The pack list: the right pane of the main window. The packs of the current folder with
// name, date, size and owner, sorted by any column (kept in "ListViewState" with the
// selected pack), renamed in place, opened by a double click, dragged out through the
// exchange, and a drop target for files.
#pragma once

#include "client/view_states.h"

#include <QWidget>

#include <string>

class CCaptionLabel;
class CMainFrame;
class CSelKeepListCtrl;
class QTreeWidgetItem;

using DataMan::SETTING_LIST_VIEW_STATE;

class CCofferixListView : public QWidget {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int FORM_ID = 27301;
    static constexpr int LIST_ID = 27306;
    static constexpr int CAPTION_ID = 27308;
    static constexpr int COLUMN_COUNT = DataMan::ListViewState::COLUMN_COUNT;
    static constexpr int INDEX_ROLE = Qt::UserRole;        // the pack's position in the catalog
    static constexpr int PACK_ID_ROLE = Qt::UserRole + 1;  // its id, as the current pack's id reads

    explicit CCofferixListView(CMainFrame* frame, QWidget* parent = nullptr);

    // Columns and "ListViewState" (defaults when absent or unreadable). Runs once.
    void initial_update();
    // Fills the list, restores the selected pack and sets the caption.
    void refresh();
    // Selects the pack's row; an empty id clears the selection (true). False, with the
    // client's current pack closed, when the pack has no row.
    bool select_pack(const std::string& id);
    // Edits the selected pack's name in place.
    void begin_rename();
    void translate_columns();
    // A click on a column header: sorts by it, or turns the order round when it already is
    // the sort column; the selected pack stays selected.
    void sort_by_column(int column);
    // Writes "ListViewState"; the window's close path calls it.
    void save_state();

    CSelKeepListCtrl* list() const { return list_; }
    bool is_editing() const;
    int sort_column() const { return sort_by_; }
    bool sort_ascending() const { return sort_down_; }

private:
    void fill();
    void restore_selection();
    void on_selection_changed();
    void commit_rename(const QString& text);
    void remember_selected();
    void show_sort_mark();

    CMainFrame* frame_;
    CCaptionLabel* caption_;
    CSelKeepListCtrl* list_;
    DataMan::ListViewState state_;
    bool state_loaded_ = false;
    bool filling_ = false;
    int sort_by_ = 0;
    bool sort_down_ = true;
};
