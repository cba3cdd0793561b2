// The dialogs the main window's commands open, as far as this build has them. A command
// whose dialog is not here stays disabled.
#include "client/admin_requests.h"
#include "client/pack_requests.h"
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
#include "ui/dialogs/password_file_pack.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/command_table.h"
#include "ui/shell/customize_document.h"

namespace {

// The file list of the current pack, at a folder and a file (the search's Go to; empty for none).
void run_file_list(CMainFrame& frame, const QString& folder = {}, const QString& file = {}) {
    CFileListDlg dialog(
        &frame, [&frame](const std::string& target) { return frame.export_pack(target); }, frame.seams());
    dialog.set_folder_to_select(folder);
    dialog.set_file_to_select(file);
    dialog.exec();
}

}  // namespace

CSearchDlg* new_search_dialog(CMainFrame& frame) {
    SearchGoTo go_to{
        [&frame](const std::string& id) { return frame.tree_view()->select_folder(id); },
        [&frame](const std::string& id) { return frame.list_view()->select_pack(id); },
        [&frame](const QString& folder, const QString& file) { run_file_list(frame, folder, file); },
    };
    return new CSearchDlg(&frame, std::move(go_to), frame.seams());
}

void install_frame_launchers(CMainFrame& frame) {
    frame.set_launcher(cmd::SETTINGS, [](CMainFrame& f) {
        CSettingsDlg dialog(nullptr, f.seams());
        dialog.exec();
    });
    frame.set_launcher(cmd::LOGIN_INFO, [](CMainFrame&) {
        CLoginListDlg dialog(nullptr);
        dialog.exec();
    });
    frame.set_launcher(cmd::CHANGE_PASSWORD, [](CMainFrame& f) {
        CPassModifyDlg dialog(nullptr, f.seams());
        dialog.exec();
    });
    // The dialog itself tells every window of a new language.
    frame.set_launcher(cmd::CHANGE_LANGUAGE, [](CMainFrame&) {
        CLanguageDlg dialog(nullptr);
        dialog.exec();
    });
    // The main store as the engine has it now; the client has said why when that fails.
    frame.set_launcher(cmd::CONTAINERS, [](CMainFrame& f) {
        xml store;
        if (DataMan::get_main_store(store)) return;
        CStoreDlg dialog(&f, store, f.seams());
        dialog.exec();
    });
    // A new pack of the user's files in the current folder.
    frame.set_launcher(cmd::NEW_PACK, [](CMainFrame& f) {
        CCreatePackDlg dialog(&f, f.seams());
        dialog.exec();
    });
    frame.set_launcher(cmd::NEW_PASSWORD_FILE, [](CMainFrame& f) {
        xml record;
        if (record.create(nullptr, PASSWORD_FILE_ROOT)) return;
        CPasswordFileDlg dialog(&f, record, f.seams());
        dialog.exec();
    });
    // The record of an opened password file leaves the disk before the dialog shows it.
    // The frame is disabled for the pack's fetch; its dialog must not be.
    frame.open_password_file = [](CMainFrame& f, const std::string& file) {
        xml record;
        if (take_password_file(file, record)) {
            f.seams().messages->show(&f, ERR_BAD_DATA, {}, MB_OK | MB_ICONERROR);
            return;
        }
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
    frame.set_launcher(cmd::BACKUP, [](CMainFrame& f) {
        CBackupListDlg dialog(&f, f.seams());
        dialog.exec();
    });
    frame.set_launcher(cmd::ABOUT, [](CMainFrame& f) {
        CAboutDlg dialog(&f);
        dialog.exec();
    });
    frame.set_launcher(cmd::PROPERTIES, [](CMainFrame& f) {
        xml rights;
        if (DataMan::get_pack_right(rights)) return;
        CPackRightsDlg dialog(&f, rights, 0, f.seams());
        dialog.exec();
    });
    // One search window: made on first use, brought forward after that.
    frame.set_launcher(cmd::FIND, [](CMainFrame& f) {
        CSearchDlg* search = f.search_dialog();
        if (!search) {
            search = new_search_dialog(f);
            f.set_search_dialog(search);
        }
        search->show();
        search->raise();
        search->activateWindow();
    });
    // After OK the toolbars are built again from the stored document.
    frame.set_launcher(cmd::CUSTOMIZE, [](CMainFrame& f) {
        CCustomizeDlg dialog(&f, kDefaultToolbars, f.seams());
        if (dialog.exec() == QDialog::Accepted) f.customize_toolbars();
    });
}
