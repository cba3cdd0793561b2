/*
 * Holds the main window's command table and the hooks the frame calls when a pack is opened. Each
 * row of kCommands pairs a CommandDef (id, update rule, key) with a handler that takes the frame
 * and the command id, plus an optional ready check. frame_commands hands out the whole table in
 * its order, and find_frame_command looks up one row by id. Most handlers build a dialog on the
 * stack and run it modally; only the search window lives on, held by the frame. Pack open is ready
 * for password files and file lists only after install_pack_open_dialogs has set the hooks that
 * pack_open_ready tests.
 */
#include "ui/frame/frame_commands.h"

#include "client/admin_requests.h"
#include "client/catalog_items.h"
#include "client/pack_requests.h"
#include "client/password_file_pack.h"
#include "client/selections.h"
#include "core/error_codes.h"
#include "core/ui_hooks.h"
#include "core/xml_document.h"
#include "ui/dialogs/CAboutDlg.h"
#include "ui/dialogs/CBackupListDlg.h"
#include "ui/dialogs/CCreatePackDlg.h"
#include "ui/dialogs/CCustomizeDlg.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/dialogs/CLanguageDlg.h"
#include "ui/dialogs/CLoginListDlg.h"
#include "ui/dialogs/CPackRightsDlg.h"
#include "ui/dialogs/CPassModifyDlg.h"
#include "ui/dialogs/CPasswordFileDlg.h"
#include "ui/dialogs/CSearchDlg.h"
#include "ui/dialogs/CSettingsDlg.h"
#include "ui/dialogs/CStoreDlg.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/frame/help_pages.h"
#include "ui/frame/pack_exchange.h"
#include "ui/shell/CUserToolBar.h"
#include "ui/shell/customize_document.h"
#include "ui/shell/dataman_text.h"

namespace {

// The file list of the current pack, at a folder and a file (the search's Go to; empty for none).
void run_file_list(CMainFrame& frame, const QString& folder = {}, const QString& file = {}) {
    // The dialog exports through the frame: its callback passes the target path to export_pack and
    // returns that result. The frame is captured by reference, and the capture is used only while
    // exec runs.
    CFileListDlg dialog(
        &frame, [&frame](const std::string& target) { return frame.export_pack(target); }, frame.seams());
    dialog.set_folder_to_select(folder);
    dialog.set_file_to_select(file);
    dialog.exec();
}

}  // namespace

// Builds the search window with three Go to actions: select a folder in the tree, select a pack in
// the list, or open the file list at a folder and file. The lambdas hold a reference to the frame,
// so the window must not outlive it.
CSearchDlg* new_search_dialog(CMainFrame& frame) {
    SearchGoTo go_to{
        [&frame](const std::string& id) { return frame.tree_view()->select_folder(id); },
        [&frame](const std::string& id) { return frame.list_view()->select_pack(id); },
        [&frame](const QString& folder, const QString& file) { run_file_list(frame, folder, file); },
    };
    return new CSearchDlg(&frame, std::move(go_to), frame.seams());
}

void install_pack_open_dialogs(CMainFrame& frame) {
    // The record of an opened password file leaves the disk before the dialog shows it.
    // The frame is disabled for the pack's fetch; its dialog must not be.
    frame.open_password_file = [](CMainFrame& f, const std::string& file) {
        xml record;
        // A nonzero result means the record could not be taken; the bad-data error is shown
        // instead of the dialog.
        if (DataMan::take_password_file(file, record)) {
            f.seams().messages->show(&f, ERR_BAD_DATA, {}, MB_OK | MB_ICONERROR);
            return;
        }
        // The inner block destroys the dialog before the frame gets back exactly the enabled state
        // it had before.
        const bool was_enabled = f.isEnabled();
        f.setEnabled(true);
        {
            CPasswordFileDlg dialog(&f, record, f.seams());
            dialog.exec();
        }
        f.setEnabled(was_enabled);
    };
    // Pack open on a pack of several files.
    frame.open_file_list = [](CMainFrame& f) { run_file_list(f); };
}

namespace {

using R = CommandRule;

// The clipboard handlers call through f.exchange() without a null test, so they stay disabled
// until an exchange is installed.
bool exchange_ready(const CMainFrame& f) {
    return f.exchange() != nullptr;
}

// Pack open runs for a file itself, and for the other kinds when their dialog is there.
bool pack_open_ready(const CMainFrame& f) {
    using DataMan::PackSubtype;
    // With no pack open, the subtype counts as several files, so the file list hook decides
    // whether the command is ready.
    const PackSubtype subtype =
        DataMan::is_cur_pack_open() ? DataMan::cur_pack_subtype() : PackSubtype::several_files;
    if (subtype == PackSubtype::file) return true;
    if (subtype == PackSubtype::password_file) return static_cast<bool>(f.open_password_file);
    return static_cast<bool>(f.open_file_list);
}

template <typename Dialog>
void run_modal(CMainFrame& f) {
    Dialog dialog(&f, f.seams());
    dialog.exec();
}

void open_help(CMainFrame& f, int id) {
    // HELP_INDEX and HELP_SEARCH have pages of their own; any other id, including HELP_CONTENTS,
    // gets the contents page.
    const char* page = id == cmd::HELP_INDEX    ? HELP_INDEX_PAGE
                       : id == cmd::HELP_SEARCH ? HELP_SEARCH_PAGE
                                                : HELP_CONTENTS_PAGE;
    open_help_page(&f, *f.seams().messages, QString::fromLatin1(page));
}

void toggle_toolbar(CMainFrame& f, int id) {
    // The toolbar index is the id's offset from TOOLBAR_FIRST, so TOOLBAR_FIRST + 2 toggles bar 2,
    // and an index with no bar does nothing. Visibility is measured relative to the frame, so a
    // bar hidden only because the frame is hidden still counts as shown and gets hidden.
    if (CUserToolBar* bar = f.toolbar(id - cmd::TOOLBAR_FIRST)) bar->setVisible(!bar->isVisibleTo(&f));
}

// One search window: made on first use, brought forward after that.
void find(CMainFrame& f, int) {
    CSearchDlg* search = f.search_dialog();
    if (!search) {
        search = new_search_dialog(f);
        f.set_search_dialog(search);
    }
    // Showing, raising and activating together bring the non-modal window up, on top and focused,
    // even if it was closed or behind other windows.
    search->show();
    search->raise();
    search->activateWindow();
}

// The accelerator keys are fixed; the translated accelerator texts only show them.
const FrameCommand kCommands[] = {
    {{cmd::NEW_DIRECTORY, R::FOLDER_WRITABLE, "Ctrl+D"},
     [](CMainFrame& f, int) { f.tree_view()->new_directory(); }},
    // A new pack of the user's files in the current folder.
    {{cmd::NEW_PACK, R::FOLDER_WRITABLE, "Ctrl+N"}, [](CMainFrame& f, int) { run_modal<CCreatePackDlg>(f); }},
    {{cmd::NEW_FILE, R::FOLDER_WRITABLE, "Ctrl+I"}, [](CMainFrame& f, int) { f.new_file(); }},
    {{cmd::NEW_PASSWORD_FILE, R::FOLDER_WRITABLE, "Ctrl+W"},
     [](CMainFrame& f, int) {
         xml record;
         // A nonzero result from create leaves no record to edit, so the command ends quietly.
         // Otherwise the dialog starts from a new record whose root is PASSWORD_FILE_ROOT.
         if (record.create(nullptr, DataMan::PASSWORD_FILE_ROOT)) return;
         CPasswordFileDlg dialog(&f, record, f.seams());
         dialog.exec();
     }},
    {{cmd::BACKUP, R::ALWAYS, "Ctrl+B"}, [](CMainFrame& f, int) { run_modal<CBackupListDlg>(f); }},
    {{cmd::EXPORT, R::PACK_SELECTED, "Ctrl+G"}, [](CMainFrame& f, int) { f.export_command(); }},
    {{cmd::PACK_OPEN, R::PACK_SELECTED, "Ctrl+O"},
     [](CMainFrame& f, int) { f.open_pack(); },
     &pack_open_ready},
    {{cmd::PROPERTIES, R::PACK_SELECTED, "Ctrl+P"},
     [](CMainFrame& f, int) {
         xml rights;
         // A nonzero result from get_pack_right ends the command without a dialog.
         if (DataMan::get_pack_right(rights)) return;
         CPackRightsDlg dialog(&f, rights, 0, f.seams());
         dialog.exec();
     }},
    {{cmd::EXIT, R::ALWAYS, nullptr}, [](CMainFrame& f, int) { f.close(); }},
    {{cmd::CUT, R::ITEM_WRITABLE, "Ctrl+X"},
     [](CMainFrame& f, int) { f.exchange()->cut_or_copy(f, true, f.focus_side()); },
     &exchange_ready},
    {{cmd::COPY, R::PACK_SELECTED, "Ctrl+C"},
     [](CMainFrame& f, int) { f.exchange()->cut_or_copy(f, false, f.focus_side()); },
     &exchange_ready},
    {{cmd::PASTE, R::PASTE, "Ctrl+V"}, [](CMainFrame& f, int) { f.exchange()->paste(f); }, &exchange_ready},
    {{cmd::DELETE, R::ITEM_WRITABLE, "Del"}, [](CMainFrame& f, int) { f.delete_item(); }},
    {{cmd::RENAME, R::ITEM_WRITABLE, "Ctrl+E"},
     [](CMainFrame& f, int) {
         // Rename goes to whichever side has the focus; with focus on neither the list nor the
         // tree, nothing happens.
         if (f.focus_side() == FocusSide::LIST)
             f.list_view()->begin_rename();
         else if (f.focus_side() == FocusSide::TREE)
             f.tree_view()->begin_rename();
     }},
    {{cmd::FIND, R::ALWAYS, "Ctrl+F"}, &find},
    {{cmd::CHANGE_PASSWORD, R::ALWAYS, "Ctrl+K"},
     [](CMainFrame& f, int) {
         // Change password, login info, language and settings are made without a parent window,
         // unlike the other dialogs, which pass the frame.
         CPassModifyDlg dialog(nullptr, f.seams());
         dialog.exec();
     }},
    {{cmd::LOGIN_INFO, R::ALWAYS, "Ctrl+L"},
     [](CMainFrame&, int) {
         CLoginListDlg dialog(nullptr);
         dialog.exec();
     }},
    // The main store as the engine has it now; the client has said why when that fails.
    {{cmd::CONTAINERS, R::ALWAYS, "Ctrl+U"},
     [](CMainFrame& f, int) {
         xml store;
         if (DataMan::get_main_store(store)) return;
         CStoreDlg dialog(&f, store, f.seams());
         dialog.exec();
     }},
    {{cmd::TOOLBAR_FIRST, R::TOOLBAR, nullptr}, &toggle_toolbar},
    {{cmd::TOOLBAR_FIRST + 1, R::TOOLBAR, nullptr}, &toggle_toolbar},
    {{cmd::TOOLBAR_FIRST + 2, R::TOOLBAR, nullptr}, &toggle_toolbar},
    {{cmd::TOOLBAR_FIRST + 3, R::TOOLBAR, nullptr}, &toggle_toolbar},
    // After OK the toolbars are built again from the stored document.
    {{cmd::CUSTOMIZE, R::ALWAYS, nullptr},
     [](CMainFrame& f, int) {
         // Only Accepted rebuilds the toolbars; cancelling leaves them as they were. The dialog
         // starts from kDefaultToolbars.
         CCustomizeDlg dialog(&f, kDefaultToolbars, f.seams());
         if (dialog.exec() == QDialog::Accepted) f.customize_toolbars();
     }},
    {{cmd::SCHEME_LUNA_BLUE, R::SCHEME, nullptr},
     [](CMainFrame& f, int id) { f.set_color_scheme(id - cmd::SCHEME_LUNA_BLUE); }},
    {{cmd::SCHEME_LUNA_SILVER, R::SCHEME, nullptr},
     [](CMainFrame& f, int id) { f.set_color_scheme(id - cmd::SCHEME_LUNA_BLUE); }},
    {{cmd::SCHEME_VS2005, R::SCHEME, nullptr},
     [](CMainFrame& f, int id) { f.set_color_scheme(id - cmd::SCHEME_LUNA_BLUE); }},
    // The dialog itself tells every window of a new language.
    {{cmd::CHANGE_LANGUAGE, R::ALWAYS, nullptr},
     [](CMainFrame&, int) {
         CLanguageDlg dialog(nullptr);
         dialog.exec();
     }},
    {{cmd::SHOW_CLIPBOARD, R::CLIPBOARD_HOLDS, nullptr},
     [](CMainFrame& f, int) { f.exchange()->show_clipboard(f); },
     &exchange_ready},
    {{cmd::SETTINGS, R::ALWAYS, nullptr},
     [](CMainFrame& f, int) {
         CSettingsDlg dialog(nullptr, f.seams());
         dialog.exec();
     }},
    {{cmd::ABOUT, R::ALWAYS, nullptr},
     [](CMainFrame& f, int) {
         CAboutDlg dialog(&f);
         dialog.exec();
     }},
    // Always there: a missing page is reported when the command runs.
    {{cmd::HELP_CONTENTS, R::ALWAYS, nullptr}, &open_help},
    {{cmd::HELP_INDEX, R::ALWAYS, nullptr}, &open_help},
    {{cmd::HELP_SEARCH, R::ALWAYS, nullptr}, &open_help},
};

}  // namespace

// The span covers the whole static array, so rows come out in table order and stay valid for the
// life of the program.
std::span<const FrameCommand> frame_commands() {
    return kCommands;
}

// A linear scan in table order returns the first row with the id.
const FrameCommand* find_frame_command(int id) {
    for (const FrameCommand& c : kCommands)
        if (c.def.id == id) return &c;
    return nullptr;
}
