/*
 * Test helpers for the main window that sit on VaultFixture. They create folders and packs through
 * the client's DataMan calls, write a whole folder catalog straight into the store, and open,
 * close and drive a CMainFrame by focus, keys and selection. FakeExchange takes the window's
 * clipboard requests, reports whatever clipboard state a test sets, and counts the calls.
 * install_folders, login_again and catalog_titles log out and in again, so the client reads the
 * catalog the engine holds. TearDown deletes the frame and then puts back the English language and
 * the Luna Blue scheme, so no test inherits another's look.
 */
#include "tests/ui/main_frame_fixture.h"

#include "client/catalog_views.h"
#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/document_file.h"
#include "codec/pack_file.h"
#include "codec/password_code.h"
#include "codec/string_crypt.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/translation.h"
#include "core/xml_nodes.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/ui/members_pack.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CColorizedTheme2005.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <filesystem>
#include <set>

namespace uitest {

// With the tree focused, the current folder becomes the frame's cut item of kind "folder".
// Otherwise the current pack becomes a "pack". Tests then read cut_item_kind and the counters.
void FakeExchange::cut_or_copy(CMainFrame& frame, bool cut, FocusSide focus) {
    ++(cut ? cuts : copies);
    if (focus == FocusSide::TREE)
        frame.set_cut_item(dm_text(&DataMan::get_cur_dir_id), "folder");
    else
        frame.set_cut_item(dm_text(&DataMan::get_cur_pack_id), "pack");
    // The fake now reports its own clipboard as occupied, and as holding files only when the list
    // had the focus. That is the state the paste rules are checked against.
    clipboard.ours = true;
    clipboard.files = focus == FocusSide::LIST;
}

void MainFrameTest::SetUp() {
    VaultFixture::SetUp();
}

void MainFrameTest::TearDown() {
    // The window is deleted before the shared language and colour scheme are reset, so nothing of
    // it is still using them.
    frame.reset();
    // The window takes the stored language and scheme; the next test starts from the defaults.
    tr_set_language(LANG_ENGLISH);
    CColorizedTheme2005::current().apply(CColorizedTheme2005::SCHEME_LUNA_BLUE);
    // The base teardown runs last, once the window that used the store is gone.
    VaultFixture::TearDown();
}

// With an empty parent the new folder goes under "/". Otherwise the tree view map is searched for
// the node whose pack_id equals parent, and its pack_long_id becomes the location. If no node
// matches, long_id stays "/" and the folder lands in the root.
std::string MainFrameTest::make_folder(const std::string& title, const std::string& parent) {
    std::string long_id = "/";
    if (!parent.empty()) {
        xml map;
        EXPECT_EQ(DataMan::build_tree_view_map(map), 0);
        for (const xml::node* n : xml_nodes::children(xml_nodes::at(map, "TreeViewMap"), "Node"))
            if (xml_nodes::child_text(n, "pack_id") == parent)
                long_id = dm_id(xml_nodes::child_text(n, "pack_long_id"));
    }
    std::string id;
    // On failure the client's last error text is printed with the expectation. The id is returned
    // as UTF-8.
    EXPECT_EQ(DataMan::new_directory(dm_id(title), id, long_id), 0) << get_last_error();
    return to_utf8_any(id);
}

std::set<std::string> MainFrameTest::catalog_ids() {
    return catalog_pack_ids();
}

// Writes content to a file in a fresh source directory and describes it in a filelist owned by the
// current coffer. It builds a pack from that list with the unmasked coffer key, then hands
// new_pack a temp_copy of the built file, placed in the given folder with the given subtype.
std::string MainFrameTest::add_pack(const std::string& title, const std::string& folder,
                                    const std::string& content, const std::string& subtype) {
    // The counter is static, so it keeps counting across every call in the process. Each call
    // therefore gets its own directory (src1, src2, ...), even within one test.
    static int n = 0;
    std::string dir = path("src" + std::to_string(++n));
    std::filesystem::create_directories(dir);
    std::string file = dir + "/" + title;
    testsupport::write_file(file, content);
    xml list;
    EXPECT_EQ(list.create(nullptr, "filelist"), 0);
    EXPECT_EQ(list.set_text(0, "filelist/title", title.c_str()), 0);
    EXPECT_EQ(list.set_text(0, "filelist/owner", dm_text(&DataMan::get_cur_coffer_id).c_str()), 0);
    EXPECT_EQ(list.set_text(0, "filelist/file/fullfilename", file.c_str()), 0);
    Secret key;
    EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
    std::string target = dir + ".pack";
    PackFile builder;
    EXPECT_EQ(builder.create_from_filelist(list, target, key.str(), nullptr), 0) << get_last_error();
    // The ids are snapshotted before new_pack so that the difference afterwards picks out the new
    // pack.
    std::set<std::string> before = catalog_ids();
    EXPECT_EQ(DataMan::new_pack(testsupport::temp_copy(target), dm_id(folder), dm_id(subtype)), 0)
        << get_last_error();
    // The built pack file is deleted once new_pack has returned.
    std::filesystem::remove(target);
    // The catalog keeps its own order: the new pack is the id that was not there before.
    std::string id;
    // If several ids are new, the last one in catalog order wins. If none is new, an empty id is
    // returned.
    for (const std::string& each : catalog_ids())
        if (!before.count(each)) id = each;
    return id;
}

// Builds a coffer_catalog for FIRST_STORE_COFFER by hand, stamped with a key stamp made from the
// unmasked coffer key. Each spec becomes one folder element whose title is encrypted inside
// pack_info. The document is saved encrypted to a local file and put into the store under the
// coffer's catalog name, and login_again reopens everything so the client reads it.
void MainFrameTest::install_folders(const std::vector<FolderSpec>& folders) {
    Secret key;
    ASSERT_EQ(DataMan::unmask_coffer_key(key), 0);
    xml catalog;
    ASSERT_EQ(catalog.create(nullptr, "coffer_catalog"), 0);
    xml::node* root = catalog.root();
    ASSERT_EQ(xml_nodes::set_child_text(catalog, root, "coffer_id", FIRST_STORE_COFFER), 0);
    ASSERT_EQ(xml_nodes::set_child_text(catalog, root, "coffer_key_stamp",
                                        make_coffer_key_stamp(key.view(), FIRST_STORE_COFFER)),
              0);
    for (const FolderSpec& f : folders) {
        std::string info;
        ASSERT_EQ(encrypt_string("<pack_info><title>" + f.title + "</title></pack_info>", info, key.c_str()),
                  0);
        xml::node* pack = xml_nodes::add(catalog, root, "pack");
        // Every spec gets the same seven children: its id and path, type "folder", size "0", the
        // encrypted info, a fixed creation time and the fixture's login.
        for (auto [name, value] : {std::pair<const char*, std::string>{"pack_id", f.id},
                                   {"pack_type", "folder"},
                                   {"path", f.path},
                                   {"size", "0"},
                                   {"encrypted_pack_info", info},
                                   {"created_on", "2026-03-01T10:00:00Z"},
                                   {"created_by", testsupport::VAULT_LOGIN}})
            ASSERT_EQ(xml_nodes::set_child_text(catalog, pack, name, value), 0);
    }
    std::string local = path("catalog.cfv");
    ASSERT_EQ(xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr), 0);
    // The session ends before put_store_file replaces the catalog file, and login_again at the end
    // opens the replaced one.
    DataMan::logout();
    ASSERT_EQ(StoreHandler::put_store_file(local, coffer_catalog_file_name(FIRST_STORE_COFFER)), 0);
    std::filesystem::remove(local);
    login_again();
}

void MainFrameTest::open_frame() {
    open_frame(seams.bundle());
}

// The window is shown and made active, and the helper waits until the window system reports it
// active, so later key presses reach it. Only then is the catalog shown. If activation times out,
// the test is marked failed but goes on.
void MainFrameTest::open_frame(const UiSeams& with) {
    frame = std::make_unique<CMainFrame>(with);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->show_catalog();
}

// Does nothing when no window is open. processEvents runs whatever the close and the deletion
// queued before the test continues.
void MainFrameTest::close_frame() {
    if (!frame) return;
    frame->close();
    frame.reset();
    QApplication::processEvents();
}

// Needs an open frame. It reads column 0 of each top-level row in display order.
QStringList MainFrameTest::list_titles() const {
    QStringList out;
    CSelKeepListCtrl* list = frame->list_view()->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
    return out;
}

void MainFrameTest::focus_tree() {
    // processEvents lets the focus-change handlers run before the test reads any command state.
    frame->tree_view()->tree()->setFocus();
    QApplication::processEvents();
}

void MainFrameTest::focus_list() {
    // Same as focus_tree: the window's handlers see the new focus before the helper returns.
    frame->list_view()->list()->setFocus();
    QApplication::processEvents();
}

// Appends a pack_right element (pack_id, right) under the current user's user_rights entry for the
// coffer "Cofferette" in the client's own document. The engine is not told, and the test stops if
// either node is missing.
void MainFrameTest::limit_right(const std::string& folder_id, const char* right) {
    xml& doc = DataMan::doc();
    xml::node* rights = xml_nodes::at(doc, "DataMan/cur_user/rights");
    ASSERT_NE(rights, nullptr);
    xml::node* entry = xml_nodes::find_by_child(rights, "user_rights", "coffer_id", "Cofferette");
    ASSERT_NE(entry, nullptr);
    xml::node* limit = xml_nodes::add(doc, entry, "pack_right");
    ASSERT_EQ(xml_nodes::set_child_text(doc, limit, "pack_id", folder_id), 0);
    ASSERT_EQ(xml_nodes::set_child_text(doc, limit, "right", right), 0);
}

bool MainFrameTest::enabled(int id) const {
    // Both an id the frame has no action for and a disabled action give false.
    QAction* a = frame->action(id);
    return a && a->isEnabled();
}

void MainFrameTest::press(int key, Qt::KeyboardModifiers modifiers) {
    // The key goes to whichever widget holds the focus at that moment, for example the name editor
    // after Ctrl+E. With no focused widget the helper stops the test.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
}

// Focuses the list first, then makes the first row whose column 0 equals the title current, so
// later rows with the same title are never reached. If no row matches, a non-fatal failure is
// recorded.
void MainFrameTest::select_row(const QString& title) {
    CSelKeepListCtrl* list = frame->list_view()->list();
    focus_list();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) != title) continue;
        list->setCurrentItem(list->topLevelItem(i));
        QApplication::processEvents();
        return;
    }
    ADD_FAILURE() << "no row " << title.toStdString();
}

void MainFrameTest::login_again() {
    // Logs out, logs in, then opens the coffer, the user and the catalog in that order. A failure
    // at any step ends the helper.
    DataMan::logout();
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(DataMan::open_cur_coffer(), 0);
    ASSERT_EQ(DataMan::open_cur_user(), 0);
    ASSERT_EQ(DataMan::open_catalog(), 0);
}

// Because it logs in again first, the titles come from the engine, not from the window. Entries
// are opened by index from 0 to count-1, and each is closed before the next is opened.
std::vector<std::string> MainFrameTest::catalog_titles() {
    login_again();
    std::vector<std::string> out;
    int count = 0;
    EXPECT_EQ(DataMan::get_pack_count(count), 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(DataMan::open_entry(i), 0);
        out.push_back(dm_text(&DataMan::get_entry_title));
        DataMan::close_entry();
    }
    return out;
}

}  // namespace uitest
