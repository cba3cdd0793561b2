// The main window's tests: a real store with the engine in-process (VaultFixture), scripted
// seams, helpers that make folders and packs through the client, and the frame itself.
#pragma once

#include "tests/support/vault_fixture.h"
#include "tests/ui/ui_test_util.h"

#include <QStringList>
#include <Qt>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/frame/pack_exchange.h"

class CMainFrame;

namespace uitest {

// An exchange that answers the clipboard state it is given and records what the window
// asked of it.
class FakeExchange final : public PackExchange {
public:
    ClipboardState clipboard_state() override { return clipboard; }
    void cut_or_copy(CMainFrame& frame, bool cut, FocusSide focus) override;
    void paste(CMainFrame&) override { ++pastes; }
    void forget_own_clipboard() override { ++forgets; }
    void show_clipboard(CMainFrame&) override {}
    void drag_pack(CMainFrame&, QWidget*) override {}
    bool holds_files(const QMimeData*) override { return false; }
    bool drop_files(CMainFrame&, const QMimeData*, const std::string&, Qt::DropAction) override {
        return false;
    }
    void pack_moved_by_drop(const QMimeData*) override {}

    ClipboardState clipboard;
    int pastes = 0;
    int forgets = 0;
    int cuts = 0;
    int copies = 0;
};

class MainFrameTest : public testsupport::VaultFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A folder with the title in the parent folder (empty: the root); its id.
    std::string make_folder(const std::string& title, const std::string& parent = "");
    // A pack of one file named title holding content in the folder; its id.
    std::string add_pack(const std::string& title, const std::string& folder, const std::string& content,
                         const std::string& subtype = "file");

    // The ids of the catalog's packs and folders.
    std::set<std::string> catalog_ids();

    // Puts a catalog of these folders (in this order) into the store in place of the
    // coffer's, and logs in again: large catalogs without a request per folder.
    struct FolderSpec {
        std::string id;    // "xxxxxxxx-00"
        std::string path;  // the long id of the folder it lies in ("/" for the root)
        std::string title;
    };
    void install_folders(const std::vector<FolderSpec>& folders);

    // Opens the main window on the catalog, shown and active.
    void open_frame();
    void open_frame(const UiSeams& with);
    // Closes it the way the program does (state saved) and deletes it.
    void close_frame();

    // The pack list's titles from the top.
    QStringList list_titles() const;
    // Gives the keyboard focus to the tree or the list control.
    void focus_tree();
    void focus_list();

    // Lowers the user's right on the folder to read, as the engine's rights answer would
    // (the client's rights are where the window's rules read them).
    void limit_right(const std::string& folder_id, const char* right = "r");
    // The action's enabled state as the window shows it now.
    bool enabled(int id) const;
    // Presses a key on the widget that has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Selects the pack's row in the list (by title) and gives the list the focus.
    void select_row(const QString& title);

    // Logs out and in again: the catalog as the engine has it now.
    void login_again();
    // The titles of the catalog's packs (folders too), read from a fresh login.
    std::vector<std::string> catalog_titles();

    Seams seams;
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace uitest
