// The folder tree: the left pane of the main window. The coffer's folders under a root
// item named after the user; the expanded and selected folders kept across runs in
// "TreeViewState"; selecting a folder makes it the client's current folder and refills the
// pack list; new folders and renames in place; a drop target for folders, packs and files.
#pragma once

#include "client/view_states.h"
#include "core/text_ids.h"
#include "ui/shell/drop_rules.h"

#include <QTreeWidget>
#include <QWidget>

#include <string>
#include <vector>

class CCaptionLabel;
class CMainFrame;
class QLabel;

using DataMan::SETTING_TREE_VIEW_STATE;

class CCofferixTreeView : public QWidget {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int FORM_ID = 27300;
    static constexpr int TREE_ID = 27307;
    static constexpr int CAPTION_ID = 27309;
    static constexpr int STATUS_ID = TEXT_PACK_STATISTICS;
    static constexpr int ID_ROLE = Qt::UserRole;
    static constexpr int LONG_ID_ROLE = Qt::UserRole + 1;
    static constexpr int PARENT_ROLE = Qt::UserRole + 2;

    explicit CCofferixTreeView(CMainFrame* frame, QWidget* parent = nullptr);

    // Loads "TreeViewState" (the default state when absent or unreadable). Runs once.
    void initial_update();
    // Rebuilds the tree from the catalog, restores the expanded and selected folders and
    // updates the status text.
    void refresh();
    // Selects the folder (empty id: the root); false when it has no item.
    bool select_folder(const std::string& id);
    // New folder in the current folder, selected with its name open for editing.
    void new_directory();
    // Edits the selected folder's name in place (not the root's).
    void begin_rename();
    void update_status();
    // Writes the state to "TreeViewState"; the window's close path calls it.
    void save_state();

    QTreeWidget* tree() const { return tree_; }
    bool is_editing() const;
    // The item of the folder; null when none.
    QTreeWidgetItem* item_of(const std::string& id) const;
    // The expanded folders and the selected one as they would be saved now.
    std::vector<std::string> expanded_ids() const;

    // The drop rules for a drag over the item at pos (tree control coordinates).
    TreeDropQuery drop_query(DropPayload payload, const QPoint& pos, Qt::KeyboardModifiers keys) const;
    // Carries out a drop: the outcome of the rules, acted on. True when something moved.
    bool drop(DropPayload payload, const QMimeData* data, const QPoint& pos, Qt::KeyboardModifiers keys,
              Qt::DropAction action);
    // What a drag's data holds, trusting the private type only from this program's views.
    DropPayload payload_of(const QMimeData* data, QObject* source) const;

    // The folder being dragged out of this tree (empty when none).
    const std::string& dragged_folder_id() const { return dragged_folder_id_; }
    void start_folder_drag();
    // The folder context menu at a screen point.
    void show_context_menu_at(const QPoint& global_pos);

private:
    void build();
    void capture_state();
    void restore_state();
    void on_current_changed(QTreeWidgetItem* current);
    void commit_rename(const QString& text);

    CMainFrame* frame_;
    CCaptionLabel* caption_;
    QTreeWidget* tree_;
    QLabel* status_;
    DataMan::TreeViewState state_;
    bool state_loaded_ = false;
    bool refreshing_ = false;
    std::string dragged_folder_id_;
};
