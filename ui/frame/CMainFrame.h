// The program's main window: the folder tree and the pack list in a splitter, the menus,
// the status bar with its progress and server-time panes, and the commands with their
// update rules. Each command runs the handler of its row (frame_commands) unless one is set
// here; a command without one is disabled.
#pragma once

#include "core/text_ids.h"
#include "ui/shell/command_table.h"
#include "ui/shell/ui_seams.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

class CCofferixListView;
class CCofferixTreeView;
class CMainSplitter;
class CSearchDlg;
class CThemedProgressCtrl;
class CUserToolBar;
class PackExchange;
class QAction;
class QLabel;
class QMenu;
class QTimer;

constexpr const char* SETTING_COLOR = "Color";
constexpr const char* SETTING_WINDOW_PLACEMENT = "WindowPlacement";
constexpr const char* SETTING_BAR_STATE = "BarState";

// Free space of the volume holding a path, for the export checks; tests give their own.
class DiskSpace {
public:
    virtual ~DiskSpace() = default;
    // 0 and the free megabytes (MiB) for this user, or 1.
    virtual int free_mb(const std::string& path, uint64_t& free_mb) = 0;
    // The mount point that messages name for the disk holding path.
    virtual std::string mount_point(const std::string& path);
};
DiskSpace& default_disk_space();

class CMainFrame : public QMainWindow {
public:
    // The panes and the menu bar are found by these ids; they show no text of their own, so the
    // text table has no row for them.
    static constexpr int PROGRESS_PANE_ID = 20104;
    static constexpr int SERVER_TIME_PANE_ID = 20105;
    static constexpr int STATUS_BAR_ID = TEXT_CMD_STATUS_BAR;
    static constexpr int MENU_BAR_ID = 59397;
    static constexpr int SERVER_TIME_PERIOD_MS = 10000;

    explicit CMainFrame(const UiSeams& seams = default_seams(), QWidget* parent = nullptr);
    ~CMainFrame() override;

    CCofferixTreeView* tree_view() const { return tree_; }
    CCofferixListView* list_view() const { return list_; }
    PackExchange* exchange() const { return exchange_.get(); }
    const UiSeams& seams() const { return seams_; }
    QAction* action(int id) const;
    // The status bar's progress pane, for the long jobs that show their progress there.
    CThemedProgressCtrl* progress_ctrl() const { return progress_; }

    // After login: the tree filled from the catalog, the server time shown.
    void show_catalog();

    // Computes every command's state from the focus, the selections, the clipboard and
    // the documents. Called on each of their changes and before a menu shows.
    void update_commands();
    // The command's state as the rules see it now.
    CommandState command_state_of(int id);
    // Runs the command when its rule allows it now (an accelerator never runs a disabled
    // command); false when it did not run.
    bool run_command(int id);

    // Where the keyboard focus is, as the rules see it.
    FocusSide focus_side() const;
    bool in_tree(const QWidget* w) const;
    bool in_list(const QWidget* w) const;
    // The folder tree or the pack list, whichever had the keyboard focus last (null before
    // either had it). After a dialog or a long job the focus goes back to it.
    QWidget* last_pane() const { return last_pane_; }

    // A popup of the commands (0 for a separator) at a screen point.
    void popup_menu(std::initializer_list<int> ids, const QPoint& global_pos);

    // The command's handler: its row's (frame_commands) unless set here; without one the
    // command is disabled.
    using Launcher = std::function<void(CMainFrame&)>;
    void set_launcher(int id, Launcher launcher);
    bool has_launcher(int id) const { return launchers_.count(id) > 0; }
    // The dialogs behind Pack open for packs that are not a single file: the password
    // file editor (given the extracted "password_file.xml") and the file list dialog.
    std::function<void(CMainFrame&, const std::string& password_file)> open_password_file;
    std::function<void(CMainFrame&)> open_file_list;

    // The one modeless search window while it is open (it clears itself when destroyed).
    CSearchDlg* search_dialog() const;
    void set_search_dialog(CSearchDlg* dialog);

    // Installs the clipboard and drag exchange (the frame makes the default one itself).
    void set_exchange(std::unique_ptr<PackExchange> exchange);
    void set_disk_space(DiskSpace* disk) { disk_ = disk; }

    // The cut or copied item (a folder or pack id and "folder" or "pack"); empty when none.
    const std::string& cut_item_id() const { return cut_id_; }
    const std::string& cut_item_kind() const { return cut_kind_; }
    void set_cut_item(const std::string& id, const std::string& kind);
    void clear_cut_item();

    int color_scheme() const { return scheme_; }
    // One of the three schemes: the theme's colours and the checked menu item.
    void set_color_scheme(int scheme);
    // Texts of menus, commands, columns and status after a language change.
    void update_language();
    // Shows the server time now.
    void update_server_time();

    // The user toolbar of slot i (0..3), or null when that slot holds none.
    CUserToolBar* toolbar(int i) const;
    // The toolbars again from "Customize" (after the customisation dialog's OK), docked
    // at the top edge in rows as at the first start.
    void customize_toolbars();
    // The bars' context menu: the toggles of the toolbars that exist.
    QMenu* createPopupMenu() override;

    // Writes the window's placement and bars, "Language", "Color" and the views' states.
    // The close path calls it before the session ends; later calls do nothing.
    void save_state();

    // The frame's own commands.
    void delete_item();
    void export_command();
    // Export of the current pack into the folder: 0, or 1 with the last error set.
    int export_pack(const std::string& folder);
    void open_pack();
    void new_file();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The language dialog announces a new language to every window this way; activation
    // and enabling after a dialog or a long job come this way too.
    void changeEvent(QEvent* event) override;

private:
    // The free-space refusal of an export: names the disk and the figures; returns 1.
    int refuse_for_space(const std::string& path, uint64_t free_mb, uint64_t needed_mb);
    void build_actions();
    void build_menus();
    void build_status_bar();
    void build_toolbars();
    // Docks the toolbars at the top, each to the right of the one before while the row's
    // width stays below the window's, else on a new row.
    void dock_toolbars_in_rows();
    void translate_commands();
    void dispatch(int id);
    CommandContext context_for(int id);
    bool cut_item_inside(const std::string& folder_id);
    void forget_cut_item();
    void open_single_file();
    void return_focus_to_last_pane();

    UiSeams seams_;
    DiskSpace* disk_;
    CMainSplitter* splitter_ = nullptr;
    CCofferixTreeView* tree_ = nullptr;
    CCofferixListView* list_ = nullptr;
    CThemedProgressCtrl* progress_ = nullptr;
    QLabel* server_time_ = nullptr;
    QTimer* timer_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<int, QMenu*> menus_;  // top-level popups and the two sub-popups by text id
    std::map<int, Launcher> launchers_;
    std::array<CUserToolBar*, 4> toolbars_{};
    std::unique_ptr<PackExchange> exchange_;
    QPointer<CSearchDlg> search_;
    QPointer<QWidget> last_pane_;
    std::string cut_id_;
    std::string cut_kind_;
    int scheme_ = 0;
    bool state_saved_ = false;
    bool updating_ = false;
};

// The dialogs behind Pack open: the password file editor and the file list.
void install_pack_open_dialogs(CMainFrame& frame);
// A new search window whose Go to shows its hits in this main window.
CSearchDlg* new_search_dialog(CMainFrame& frame);
