#include "ui/frame/CMainFrame.h"

#include "client/catalog_items.h"
#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/folder_requests.h"
#include "client/local_sources.h"
#include "client/local_walk.h"
#include "client/pack_edit_session.h"
#include "client/pack_export.h"
#include "client/pack_requests.h"
#include "client/progress_job.h"
#include "client/progress_model.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/write_checks.h"
#include "codec/document_file.h"
#include "codec/pack_file.h"
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CFolderDialog.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/CSearchDlg.h"
#include "ui/dialogs/default_compression.h"
#include "ui/dialogs/edit_front.h"
#include "ui/dialogs/pack_build.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/frame_commands.h"
#include "ui/frame/help_pages.h"
#include "ui/frame/pack_exchange.h"
#include "ui/shell/CColorizedTheme2005.h"
#include "ui/shell/CMainSplitter.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/CThemedProgressCtrl.h"
#include "ui/shell/CTranslatedMenuBar.h"
#include "ui/shell/CUserToolBar.h"
#include "ui/shell/command_images.h"
#include "ui/shell/customize_document.h"
#include "ui/shell/damaged_pack_notice.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/language_setting.h"
#include "ui/shell/member_refusal.h"
#include "ui/shell/translated_menus.h"
#include "ui/shell/work_folder.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace {

CMainFrame* g_frame = nullptr;

void on_catalog_changed() {
    if (g_frame && g_frame->tree_view()) g_frame->tree_view()->refresh();
}

class StatvfsDiskSpace final : public DiskSpace {
public:
    int free_mb(const std::string& path, uint64_t& free) override {
        uint64_t total = 0;
        return disk_space_mb(path, total, free);
    }
};

// The menus: top-level popups by text id, each with its commands (0: a separator,
// negative: a sub-popup by text id).
// The menu bar's own title ("Menubar").
constexpr int kMenuBarTitle = TEXT_CMD_MENU_BAR;

struct MenuDef {
    int text_id;
    std::initializer_list<int> items;
};
const MenuDef kMenus[] = {
    {TEXT_MENU_FILE,
     {cmd::NEW_DIRECTORY, cmd::NEW_PACK, cmd::NEW_FILE, cmd::NEW_PASSWORD_FILE, 0, cmd::BACKUP, 0,
      cmd::EXPORT, cmd::PACK_OPEN, cmd::PROPERTIES, 0, cmd::EXIT}},
    {TEXT_MENU_EDIT, {cmd::CUT, cmd::COPY, cmd::PASTE, 0, cmd::DELETE, cmd::RENAME, 0, cmd::FIND}},
    {TEXT_MENU_ADMIN, {cmd::CHANGE_PASSWORD, cmd::LOGIN_INFO, cmd::CONTAINERS}},
    {TEXT_MENU_VIEW, {-TEXT_POPUP_TOOLBARS, -TEXT_POPUP_COLORS}},
    {TEXT_MENU_OPTIONS, {cmd::CHANGE_LANGUAGE, cmd::SHOW_CLIPBOARD, cmd::SETTINGS}},
    {TEXT_MENU_HELP, {cmd::ABOUT, 0, cmd::HELP_CONTENTS, cmd::HELP_INDEX, cmd::HELP_SEARCH}},
};
const std::initializer_list<int> kToolbarsPopup = {
    cmd::TOOLBAR_FIRST, cmd::TOOLBAR_FIRST + 1, cmd::TOOLBAR_FIRST + 2, cmd::TOOLBAR_FIRST + 3, 0,
    cmd::CUSTOMIZE};
const std::initializer_list<int> kColorsPopup = {cmd::SCHEME_LUNA_BLUE, cmd::SCHEME_LUNA_SILVER,
                                                 cmd::SCHEME_VS2005};

// The colour of each scheme: a base colour lightened and desaturated as the theme asks,
// and its second colour.
struct SchemeColours {
    QRgb base;
    double lightness;
    double saturation;
    QRgb second;
};
constexpr SchemeColours kSchemeColours[3] = {
    {qRgb(151, 190, 244), -0.07, -0.1, qRgb(255, 200, 91)},
    {qRgb(188, 189, 207), -0.07, -0.1, qRgb(255, 200, 91)},
    {qRgb(225, 225, 210), -0.05, -0.05, qRgb(49, 106, 197)},
};

QColor adjust_hls(QRgb rgb, double lightness, double saturation) {
    QColor c = QColor(rgb).toHsl();
    auto scale = [](double v, double change) {
        v = change < 0 ? v * (1 + change) : v + (1 - v) * change;
        return std::clamp(v, 0.0, 1.0);
    };
    return QColor::fromHslF(c.hslHueF(), static_cast<float>(scale(c.hslSaturationF(), saturation)),
                            static_cast<float>(scale(c.lightnessF(), lightness)));
}

std::string read_plain_setting(const char* name) {
    std::u16string value;
    if (settings_get_string(name, value)) return {};
    return to_utf8_any(value);
}

}  // namespace

std::string DiskSpace::mount_point(const std::string& path) {
    return mount_point_of(path);
}

DiskSpace& default_disk_space() {
    static StatvfsDiskSpace disk;
    return disk;
}

CMainFrame::CMainFrame(const UiSeams& seams, QWidget* parent)
    : QMainWindow(parent), seams_(seams), disk_(&default_disk_space()) {
    // The language the user chose last time, before any text is set.
    apply_language_setting();
    setWindowTitle(QStringLiteral("Cofferette"));
    setObjectName(QStringLiteral("CMainFrame"));

    splitter_ = new CMainSplitter(this);
    tree_ = new CCofferixTreeView(this, splitter_);
    list_ = new CCofferixListView(this, splitter_);
    splitter_->addWidget(tree_);
    splitter_->addWidget(list_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({200, 600});
    setCentralWidget(splitter_);
    tree_->initial_update();
    list_->initial_update();

    build_actions();
    build_menus();
    build_status_bar();
    translate_commands();
    build_toolbars();

    std::string color;
    {
        std::u16string stored;
        if (settings_get_string(SETTING_COLOR, stored, nullptr, true) == 0) color = to_utf8_any(stored);
    }
    set_color_scheme(color == "1" ? 1 : color == "2" ? 2 : 0);

    std::string placement = read_plain_setting(SETTING_WINDOW_PLACEMENT);
    if (placement.empty() || !restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(placement))))
        resize(800, 560);
    // The toolbars exist by now, so a saved state finds them by their names; without one
    // they are laid out as at the first start.
    std::string bars = read_plain_setting(SETTING_BAR_STATE);
    if (bars.empty() || !restoreState(QByteArray::fromBase64(QByteArray::fromStdString(bars))))
        dock_toolbars_in_rows();

    exchange_ = make_pack_exchange();
    for (const FrameCommand& row : frame_commands())
        launchers_[row.def.id] = [run = row.run, id = row.def.id](CMainFrame& f) { run(f, id); };
    install_pack_open_dialogs(*this);

    timer_ = new QTimer(this);
    timer_->setInterval(SERVER_TIME_PERIOD_MS);
    connect(timer_, &QTimer::timeout, this, [this] { update_server_time(); });
    timer_->start();

    g_frame = this;
    client_host().catalog_changed = &on_catalog_changed;
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (in_tree(now)) last_pane_ = tree_;
        if (in_list(now)) last_pane_ = list_;
        update_commands();
    });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { update_commands(); });
    update_commands();
}

CMainFrame::~CMainFrame() {
    // Nothing may reach this object's commands or views while they go.
    updating_ = true;
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    tree_->tree()->blockSignals(true);
    list_->list()->blockSignals(true);
    delete splitter_;
    splitter_ = nullptr;
    tree_ = nullptr;
    list_ = nullptr;
    if (g_frame == this) {
        g_frame = nullptr;
        if (client_host().catalog_changed == &on_catalog_changed) client_host().catalog_changed = nullptr;
    }
}

QAction* CMainFrame::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::build_actions() {
    for (const FrameCommand& row : frame_commands()) {
        const CommandDef& def = row.def;
        auto* a = new QAction(this);
        a->setObjectName(QString::number(def.id));
        a->setIcon(command_icon(def.id));
        if (def.key) {
            a->setShortcut(QKeySequence(QString::fromLatin1(def.key), QKeySequence::PortableText));
            a->setShortcutContext(Qt::WindowShortcut);
        }
        if (def.rule == CommandRule::SCHEME || def.rule == CommandRule::TOOLBAR) a->setCheckable(true);
        const int id = def.id;
        connect(a, &QAction::triggered, this, [this, id] { run_command(id); });
        addAction(a);
        actions_[id] = a;
    }
}

void CMainFrame::build_menus() {
    auto* bar = new CTranslatedMenuBar(this);
    bar->setObjectName(QString::number(MENU_BAR_ID));
    setMenuBar(bar);
    std::vector<CTranslatedMenuBar::Popup> popups;
    for (const MenuDef& m : kMenus) {
        CTranslatedMenuBar::Popup popup{m.text_id, {}};
        for (int id : m.items)
            if (id >= 0) popup.commands.push_back(id);
        popups.push_back(std::move(popup));
    }
    bar->load(popups, [this](int id) { return action(id); });
    bar->setWindowTitle(qtr_caption(kMenuBarTitle));
    // The sub-popups (a negative id in the table) go where the table puts them; the bar
    // translates them by the text id they carry.
    for (const MenuDef& m : kMenus) {
        QMenu* menu = bar->popup(m.text_id);
        menus_[m.text_id] = menu;
        connect(menu, &QMenu::aboutToShow, this, [this] { update_commands(); });
        QAction* before = nullptr;
        for (auto it = std::rbegin(m.items); it != std::rend(m.items); ++it) {
            const int id = *it;
            if (id >= 0) {
                if (id > 0) before = action(id);
                continue;
            }
            auto* sub = new QMenu(menu);
            sub->menuAction()->setData(-id);
            menu->insertMenu(before, sub);
            before = sub->menuAction();
            menus_[-id] = sub;
            connect(sub, &QMenu::aboutToShow, this, [this] { update_commands(); });
            for (int item : -id == TEXT_POPUP_TOOLBARS ? kToolbarsPopup : kColorsPopup) {
                if (item == 0)
                    sub->addSeparator();
                else if (QAction* a = action(item))
                    sub->addAction(a);
            }
        }
    }
    bar->update_menu_bar();
    auto* schemes = new QActionGroup(this);
    schemes->setExclusive(true);
    for (int id : kColorsPopup) schemes->addAction(action(id));
}

void CMainFrame::build_status_bar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString::number(STATUS_BAR_ID));
    progress_ = new CThemedProgressCtrl(bar);
    progress_->setObjectName(QString::number(PROGRESS_PANE_ID));
    progress_->setFixedWidth(100);
    progress_->setFixedHeight(14);
    server_time_ = new QLabel(bar);
    server_time_->setObjectName(QString::number(SERVER_TIME_PANE_ID));
    server_time_->setAlignment(Qt::AlignCenter);
    server_time_->setMinimumWidth(90);
    bar->addPermanentWidget(progress_);
    bar->addPermanentWidget(server_time_);
}

void CMainFrame::translate_commands() {
    for (auto& [id, a] : actions_) {
        tr_command(id, a);
        // The menus show the fixed key, whatever the translated accelerator text says.
        QString shown = split_command_text(::tr(id)).menu_text;
        a->setText(shown);
    }
}

void CMainFrame::update_language() {
    if (auto* bar = dynamic_cast<CTranslatedMenuBar*>(menuBar())) {
        bar->update_menu_bar(true);
        bar->setWindowTitle(qtr_caption(kMenuBarTitle));
    }
    translate_commands();
    for (CUserToolBar* bar : toolbars_)
        if (bar) bar->translate();
    if (list_) list_->translate_columns();
    if (tree_) tree_->update_status();
    if (search_) search_->update_language();
}

void CMainFrame::set_color_scheme(int scheme) {
    if (scheme < 0 || scheme > 2) scheme = 0;
    scheme_ = scheme;
    CColorizedTheme2005& theme = CColorizedTheme2005::current();
    theme.apply(scheme);
    const SchemeColours& c = kSchemeColours[scheme];
    theme.set_colors(adjust_hls(c.base, c.lightness, c.saturation), QColor(c.second));
    update_commands();
}

void CMainFrame::update_server_time() {
    server_time_->setText(to_qstring(DataMan::format_server_time()));
}

void CMainFrame::show_catalog() {
    tree_->refresh();
    update_server_time();
    update_commands();
}

bool CMainFrame::in_tree(const QWidget* w) const {
    return w && tree_ && (w == tree_ || tree_->isAncestorOf(w));
}

bool CMainFrame::in_list(const QWidget* w) const {
    return w && list_ && (w == list_ || list_->isAncestorOf(w));
}

FocusSide CMainFrame::focus_side() const {
    QWidget* focus = QApplication::focusWidget();
    if (in_tree(focus)) return FocusSide::TREE;
    if (in_list(focus)) return FocusSide::LIST;
    return FocusSide::NONE;
}

CommandContext CMainFrame::context_for(int id) {
    CommandContext c;
    c.focus = focus_side();
    c.editing = (tree_ && tree_->is_editing()) || (list_ && list_->is_editing());
    std::string dir_id = dm_text(&DataMan::get_cur_dir_id);
    c.cur_dir_is_root = dir_id.empty();
    c.may_write_folder = DataMan::may_write_folder();
    c.cur_pack_open = DataMan::is_cur_pack_open();
    c.may_write_cur_pack = c.cur_pack_open && DataMan::may_write_cur_pack();
    c.exchange = exchange_ != nullptr;
    if (exchange_ && (id == cmd::PASTE || id == cmd::SHOW_CLIPBOARD)) {
        c.clipboard = exchange_->clipboard_state();
        if (cut_kind_ == "folder") c.cut_folder_id = cut_id_;
        c.cur_dir_long_id = dm_text(&DataMan::get_cur_dir_long_id);
    }
    c.scheme = scheme_;
    const FrameCommand* row = find_frame_command(id);
    c.has_handler = has_launcher(id) && row && (!row->ready || row->ready(*this));
    if (id >= cmd::TOOLBAR_FIRST && id < cmd::TOOLBAR_FIRST + cmd::TOOLBAR_COUNT) {
        const CUserToolBar* bar = toolbars_[static_cast<size_t>(id - cmd::TOOLBAR_FIRST)];
        c.toolbar_exists = bar != nullptr;
        c.toolbar_visible = bar && bar->isVisibleTo(this);
    }
    return c;
}

CommandState CMainFrame::command_state_of(int id) {
    const FrameCommand* row = find_frame_command(id);
    if (!row) return {};
    return command_state(row->def, context_for(id));
}

void CMainFrame::update_commands() {
    if (updating_ || actions_.empty()) return;
    updating_ = true;
    for (auto& [id, a] : actions_) {
        CommandState s = command_state_of(id);
        a->setEnabled(s.enabled);
        if (a->isCheckable()) a->setChecked(s.checked);
    }
    updating_ = false;
}

bool CMainFrame::run_command(int id) {
    // The rule is asked again: a key may come before the states were last updated.
    if (!command_state_of(id).enabled) {
        update_commands();
        return false;
    }
    dispatch(id);
    update_commands();
    return true;
}

void CMainFrame::dispatch(int id) {
    auto it = launchers_.find(id);
    if (it != launchers_.end()) it->second(*this);
}

void CMainFrame::build_toolbars() {
    (void)apply_customize(*this, toolbars_.data(), cmd::TOOLBAR_COUNT, kDefaultToolbars,
                          [this](int id) { return action(id); });
    for (CUserToolBar* bar : toolbars_) {
        // A bar closed through its own menu or dragged off changes its toggle.
        if (!bar) continue;
        disconnect(bar, &QToolBar::visibilityChanged, this, nullptr);
        connect(bar, &QToolBar::visibilityChanged, this, [this] { update_commands(); });
    }
    update_commands();
}

CUserToolBar* CMainFrame::toolbar(int i) const {
    return i >= 0 && i < cmd::TOOLBAR_COUNT ? toolbars_[static_cast<size_t>(i)] : nullptr;
}

void CMainFrame::dock_toolbars_in_rows() {
    std::array<bool, cmd::TOOLBAR_COUNT> hidden{};
    for (size_t i = 0; i < toolbars_.size(); ++i) {
        if (!toolbars_[i]) continue;
        hidden[i] = !toolbars_[i]->isVisibleTo(this);
        removeToolBarBreak(toolbars_[i]);
        removeToolBar(toolbars_[i]);
        // A bar that stood upright on a side is measured as it will lie at the top.
        toolbars_[i]->setOrientation(Qt::Horizontal);
    }
    int row_width = 0;
    bool first = true;
    for (size_t i = 0; i < toolbars_.size(); ++i) {
        CUserToolBar* bar = toolbars_[i];
        if (!bar) continue;
        const int w = bar->sizeHint().width();
        if (!first && row_width + w >= width()) {
            addToolBarBreak(Qt::TopToolBarArea);
            row_width = 0;
        }
        addToolBar(Qt::TopToolBarArea, bar);
        bar->setVisible(!hidden[i]);
        row_width += w;
        first = false;
    }
}

void CMainFrame::customize_toolbars() {
    for (CUserToolBar* bar : toolbars_)
        if (bar) bar->setUpdatesEnabled(false);
    build_toolbars();
    dock_toolbars_in_rows();
    for (CUserToolBar* bar : toolbars_)
        if (bar) bar->setUpdatesEnabled(true);
    update_commands();
}

QMenu* CMainFrame::createPopupMenu() {
    update_commands();
    auto* menu = new QMenu(this);
    for (int i = 0; i < cmd::TOOLBAR_COUNT; ++i)
        if (toolbars_[static_cast<size_t>(i)]) menu->addAction(action(cmd::TOOLBAR_FIRST + i));
    return menu;
}

void CMainFrame::popup_menu(std::initializer_list<int> ids, const QPoint& global_pos) {
    update_commands();
    QMenu menu(this);
    for (int id : ids) {
        if (id == 0)
            menu.addSeparator();
        else if (QAction* a = action(id))
            menu.addAction(a);
    }
    menu.exec(global_pos);
}

void CMainFrame::set_launcher(int id, Launcher launcher) {
    if (launcher)
        launchers_[id] = std::move(launcher);
    else
        launchers_.erase(id);
    update_commands();
}

CSearchDlg* CMainFrame::search_dialog() const {
    return search_;
}

void CMainFrame::set_search_dialog(CSearchDlg* dialog) {
    search_ = dialog;
}

void CMainFrame::set_exchange(std::unique_ptr<PackExchange> exchange) {
    exchange_ = std::move(exchange);
    update_commands();
}

void CMainFrame::set_cut_item(const std::string& id, const std::string& kind) {
    cut_id_ = id;
    cut_kind_ = kind;
    update_commands();
}

void CMainFrame::clear_cut_item() {
    cut_id_.clear();
    cut_kind_.clear();
    update_commands();
}

void CMainFrame::forget_cut_item() {
    clear_cut_item();
    if (exchange_) exchange_->forget_own_clipboard();
}

// Whether the cut or copied item is the folder or lies inside it.
bool CMainFrame::cut_item_inside(const std::string& folder_id) {
    if (cut_id_.empty() || folder_id.empty()) return false;
    if (cut_id_ == folder_id) return true;
    int count = 0;
    if (DataMan::get_pack_count(count)) return false;
    for (int i = 0; i < count; ++i) {
        if (DataMan::open_entry(i)) continue;
        std::string id = dm_text(&DataMan::get_entry_pack_id);
        std::string path = dm_text(&DataMan::get_entry_path);
        DataMan::close_entry();
        if (id == cut_id_) return long_id_contains(path, folder_id);
    }
    return false;
}

void CMainFrame::delete_item() {
    FocusSide focus = focus_side();
    if (focus == FocusSide::LIST && DataMan::is_cur_pack_open()) {
        if (seams_.messages->show(this, TEXT_CONFIRM_DELETE_PACK, {}, MB_YESNO | MB_ICONQUESTION) != ID_YES)
            return;
        std::string id = dm_text(&DataMan::get_cur_pack_id);
        if (DataMan::delete_pack()) return;
        if (!id.empty() && id == cut_id_) forget_cut_item();
        DataMan::close_cur_pack();
        return;
    }
    if (focus != FocusSide::TREE) return;
    if (seams_.messages->show(this, TEXT_CONFIRM_DELETE_FOLDER, {}, MB_YESNO | MB_ICONQUESTION) != ID_YES)
        return;
    std::string id = dm_text(&DataMan::get_cur_dir_id);
    // A cut or copied item inside the folder goes with it: asked before the catalog
    // forgets where it was.
    bool inside = cut_item_inside(id);
    if (DataMan::delete_directory()) return;
    if (inside) forget_cut_item();
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && !actions_.empty()) update_language();
    QMainWindow::changeEvent(event);
    const bool back = (event->type() == QEvent::ActivationChange && isActiveWindow()) ||
                      (event->type() == QEvent::EnabledChange && isEnabled());
    if (back) return_focus_to_last_pane();
}

// Disabling the window for a long job takes the focus from the pane, and a window activated
// without a focus widget hands it to its first control, the tree: a pack still shown
// selected would lose its commands. Activation is announced before the focus is handed
// out, so the pane set here is the one that gets it. A pane the window still holds as its
// focus widget (one that another window, the search, gave the focus to) keeps it.
void CMainFrame::return_focus_to_last_pane() {
    if (!last_pane_ || !last_pane_->isVisible() || !last_pane_->isEnabled()) return;
    QWidget* const focus = focusWidget();
    if (in_tree(focus) || in_list(focus)) return;
    last_pane_->setFocus(Qt::ActiveWindowFocusReason);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A long job is stopped only when the user says so, as with the progress window's
    // Cancel, and the question names the job; it then takes back what it had not finished.
    if (Progress::active()) {
        if (seams_.messages->show(this, TEXT_STOP_JOB_TO_QUIT,
                                  {to_qstring(Progress::caption(Progress::mode()))},
                                  MB_YESNO | MB_ICONQUESTION) != ID_YES) {
            event->ignore();
            return;
        }
        Progress::cancel();
    }
    save_state();
    QMainWindow::closeEvent(event);
}

void CMainFrame::save_state() {
    if (state_saved_) return;
    state_saved_ = true;
    (void)settings_set_string(SETTING_WINDOW_PLACEMENT, to_u16(saveGeometry().toBase64().toStdString()));
    (void)settings_set_string(SETTING_BAR_STATE, to_u16(saveState().toBase64().toStdString()));
    (void)save_language_setting();
    (void)settings_set_string(SETTING_COLOR, to_u16(std::to_string(scheme_)), nullptr, true);
    if (timer_) timer_->stop();
    tree_->save_state();
    list_->save_state();
    // No cut or copied item of this run outlives it.
    if (exchange_) exchange_->forget_own_clipboard();
}

// --- The frame's pack commands ---

namespace {

uint64_t mib(uint64_t bytes) {
    return bytes / 1048576;
}

// The frame disabled for a long job; afterwards enabled again with the keyboard focus in the
// pane that had it, so the rules see the same side as before. The pane, not the focus widget
// of the moment: right after a dialog closed the desktop may not have activated the frame yet.
class FrameDisabled {
public:
    explicit FrameDisabled(CMainFrame* frame) : frame_(frame), focus_(frame->last_pane()) {
        if (!focus_) focus_ = QApplication::focusWidget();
        frame_->setEnabled(false);
    }
    ~FrameDisabled() {
        frame_->setEnabled(true);
        frame_->activateWindow();
        if (focus_) focus_->setFocus();
    }
    FrameDisabled(const FrameDisabled&) = delete;
    FrameDisabled& operator=(const FrameDisabled&) = delete;

private:
    CMainFrame* frame_;
    QPointer<QWidget> focus_;
};

}  // namespace

void CMainFrame::export_command() {
    CFolderDialog picker(qtr(TEXT_UNPACK_FOLDER), std::nullopt, this,
                         FOLDER_NEW_DIALOG_STYLE | FOLDER_EDIT_BOX | FOLDER_SHAREABLE, seams_);
    if (picker.do_modal() != CFolderDialog::RESULT_OK) return;
    QString target = picker.chosen_folder();
    if (target.isEmpty()) return;
    QDir().mkpath(target);
    if (!QFileInfo(target).isDir()) {
        seams_.messages->show(this, ERR_CANT_CREATE_DIR, {target}, MB_OK | MB_ICONERROR);
        return;
    }
    FrameDisabled disabled(this);
    (void)export_pack(target.toStdString());
}

// Names the disk by its mount point: the temporary folder's own name tells the user nothing
// about which disk to clear.
int CMainFrame::refuse_for_space(const std::string& path, uint64_t free_mb, uint64_t needed_mb) {
    seams_.messages->show(
        this, TEXT_NO_SPACE_ON_MOUNT,
        {to_qstring(disk_->mount_point(path)), QString::number(free_mb), QString::number(needed_mb)},
        MB_OK | MB_ICONERROR);
    set_last_error(ERR_NO_SPACE_ON_DISK);
    return 1;
}

int CMainFrame::export_pack(const std::string& folder) {
    uint64_t pack_size = 0;
    if (DataMan::get_cur_pack_size(pack_size)) return 1;
    std::string temp;
    if (get_temp_dir(temp)) return 1;
    // The free space must exceed what is needed: the exact amount is not enough.
    uint64_t free_mb = 0;
    if (disk_->free_mb(temp, free_mb) == 0 && free_mb <= mib(pack_size) + 8)
        return refuse_for_space(temp, free_mb, mib(pack_size) + 8);
    ProgressBracket progress(this, Progress::MODE_RECEIVING);
    const auto room_for_files = [&](const std::string&) {
        uint64_t files_size = 0;
        (void)DataMan::get_cur_pack_files_size(files_size);
        if (disk_->free_mb(folder, free_mb) == 0 && free_mb <= mib(files_size) + 8)
            return refuse_for_space(folder, free_mb, mib(files_size) + 8);
        return 0;
    };
    DataMan::ExportedPack exported;
    const std::string pack_id = dm_text(&DataMan::get_cur_pack_id);
    const int rc = DataMan::export_pack(pack_id, folder, &progress_notify, exported, room_for_files);
    const int code = get_last_error();
    // Nothing was written: without a word the user would take the pack for exported.
    if (rc && exported.description_damaged) show_damaged_pack(*seams_.messages, this, pack_id);
    // One unsafe name keeps only its own member back: the rest comes out, and the user is
    // told which member stayed in and why.
    if (rc == 0) show_members_left_out(*seams_.messages, this, exported.left_out);
    set_last_error(rc ? code : 0);
    return rc;
}

void CMainFrame::open_pack() {
    // Without its description a pack has no files to show: it is named, not shown empty.
    if (refuse_damaged_pack(*seams_.messages, this, dm_text(&DataMan::get_cur_pack_id))) return;
    if (DataMan::cur_pack_subtype() == DataMan::PackSubtype::several_files) {
        if (open_file_list) open_file_list(*this);
        return;
    }
    open_single_file();
}

void CMainFrame::open_single_file() {
    const bool single_file = DataMan::cur_pack_subtype() == DataMan::PackSubtype::file;
    // The member's name is checked before anything is fetched or run.
    std::string member;
    if (single_file) {
        if (DataMan::open_cur_file(0)) return;
        member = dm_text(&DataMan::get_cur_file_full_name);
        DataMan::close_cur_file();
    } else {
        member = "password_file.xml";
    }
    // A file for a viewer waits on disk, where an edit saved after this run ended is found
    // by the next start; the password file is read by this program alone.
    const WorkPlace place = single_file ? WorkPlace::viewer : WorkPlace::temporary;
    DataMan::PackEditSession session;
    if (session.begin("view", place)) {
        show_work_folder_failed(*seams_.messages, this, place);
        return;
    }
    if (session.take_member(member)) {
        show_member_refused(*seams_.messages, this, member);
        return;
    }

    FrameDisabled disabled(this);
    if (!single_file) {
        // Read by this program alone: it comes out as the pack holds it, never in the clear.
        const std::string& file = session.member_path();
        int rc = 1;
        {
            ProgressBracket progress(this, Progress::MODE_RECEIVING);
            rc = session.extract(&progress_notify);
        }
        if (rc) return;
        if (!mark_of(file).present) {
            seams_.messages->show(this, ERR_FILE_NOT_EXIST, {shown_name(file)}, MB_OK | MB_ICONERROR);
            return;
        }
        if (open_password_file) open_password_file(*this, file);
        return;
    }
    // The steps and their checks are the file list's: the session keeps their order.
    WindowEditFront front(this, seams_, [this](const std::string& folder) { return export_pack(folder); });
    if (session.extract_for_edit(front)) return;
    (void)session.view(member, front);
    session.finish(front);
}

void CMainFrame::new_file() {
    // Named after the command: an untitled chooser says "Open", which is not what happens.
    QString chosen =
        seams_.pickers->choose_file(this, split_command_text(::tr(TEXT_CMD_NEW_FILE)).tooltip, QString());
    if (chosen.isEmpty()) return;
    QFileInfo info(chosen);
    if (!info.exists() || info.isDir()) return;
    const std::string path = chosen.toStdString();
    // The file, and a saved page's folder walked without following its links, go in under the
    // rule every front end shares; what is left out is named once the pack is made.
    std::vector<DataMan::LeftOut> left_out;
    DataMan::LocalSource file;
    DataMan::LocalSource folder;
    if (!DataMan::collect_local_source(path, file, left_out)) {
        show_left_out(this, *seams_.messages, left_out);
        return;
    }
    const std::string companion = html_companion_folder(path);
    const bool has_companion =
        !companion.empty() && DataMan::collect_local_source(companion, folder, left_out);
    {
        WaitCursor wait;
        ProgressBracket progress(this, Progress::MODE_SENDING);
        xml settings;
        load_settings_document(settings);
        const int compress = set_compress_method(settings);
        DataMan::PackOrder order{file.name, {}, compress, {DataMan::PackEntry::of(file)}};
        if (has_companion) order.entries.push_back(DataMan::PackEntry::of(folder));
        std::string target;
        const int rc = DataMan::build_pack(order, target, &progress_notify);
        if (rc == 0)
            (void)DataMan::new_pack(
                target, std::nullopt,
                DataMan::pack_subtype_text(has_companion ? DataMan::PackSubtype::several_files
                                                         : DataMan::PackSubtype::file),
                &progress_notify);
        if (!target.empty()) (void)file_delete(target);
    }
    show_left_out(this, *seams_.messages, left_out);
}
