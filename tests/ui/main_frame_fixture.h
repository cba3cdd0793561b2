// The main window's tests: a real store with the engine in-process (VaultFixture), scripted
// seams, helpers that make folders and packs through the client, and the frame itself.
#pragma once

#include "tests/support/vault_fixture.h"
#include "tests/ui/ui_test_util.h"

#include <QStringList>

#include <memory>
#include <string>

class CMainFrame;

namespace uitest {

class MainFrameTest : public testsupport::VaultFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A folder with the title in the parent folder (empty: the root); its id.
    std::string make_folder(const std::string& title, const std::string& parent = "");
    // A pack of one file named title holding content in the folder; its id.
    std::string add_pack(const std::string& title, const std::string& folder, const std::string& content,
                         const std::string& subtype = "file");

    // Opens the main window on the catalog, shown and active.
    void open_frame();
    // Closes it the way the program does (state saved) and deletes it.
    void close_frame();

    // The pack list's titles from the top.
    QStringList list_titles() const;
    // Gives the keyboard focus to the tree or the list control.
    void focus_tree();
    void focus_list();

    // Logs out and in again: the catalog as the engine has it now.
    void login_again();
    // The titles of the catalog's packs (folders too), read from a fresh login.
    std::vector<std::string> catalog_titles();

    Seams seams;
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace uitest
