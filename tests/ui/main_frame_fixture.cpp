#include "tests/ui/main_frame_fixture.h"

#include "client/catalog_views.h"
#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/pack_file.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "ui/shell/CCofferixListView.h"
#include "ui/shell/CCofferixTreeView.h"
#include "ui/shell/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <filesystem>

namespace uitest {

void FakeExchange::cut_or_copy(CMainFrame& frame, bool cut, FocusSide focus) {
    ++(cut ? cuts : copies);
    if (focus == FocusSide::TREE)
        frame.set_cut_item(dm_text(&DataMan::get_cur_dir_id), "folder");
    else
        frame.set_cut_item(dm_text(&DataMan::get_cur_pack_id), "pack");
    clipboard.ours = true;
    clipboard.files = focus == FocusSide::LIST;
}

void MainFrameTest::SetUp() {
    VaultFixture::SetUp();
}

void MainFrameTest::TearDown() {
    frame.reset();
    VaultFixture::TearDown();
}

std::string MainFrameTest::make_folder(const std::string& title, const std::string& parent) {
    std::u16string long_id = u"/";
    if (!parent.empty()) {
        xml map;
        EXPECT_EQ(DataMan::build_tree_view_map(map), 0);
        for (const xml::node* n : xml_nodes::children(xml_nodes::at(map, "TreeViewMap"), "Node"))
            if (xml_nodes::child_text(n, "pack_id") == parent)
                long_id = dm_id(xml_nodes::child_text(n, "pack_long_id"));
    }
    std::u16string id;
    EXPECT_EQ(DataMan::new_directory(dm_id(title), id, long_id), 0) << get_last_error();
    return to_utf8_any(id);
}

std::string MainFrameTest::add_pack(const std::string& title, const std::string& folder,
                                    const std::string& content, const std::string& subtype) {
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
    int before = 0;
    (void)DataMan::get_pack_count(before);
    EXPECT_EQ(DataMan::new_pack(target, dm_id(folder), dm_id(subtype)), 0) << get_last_error();
    std::filesystem::remove(target);
    // The new pack is the catalog's last.
    int count = 0;
    EXPECT_EQ(DataMan::get_pack_count(count), 0);
    EXPECT_EQ(DataMan::open_entry(count - 1), 0);
    std::string id = dm_text(&DataMan::get_entry_pack_id);
    DataMan::close_entry();
    return id;
}

void MainFrameTest::open_frame() {
    frame = std::make_unique<CMainFrame>(seams.bundle());
    frame->show();
    QApplication::setActiveWindow(frame.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->show_catalog();
}

void MainFrameTest::close_frame() {
    if (!frame) return;
    frame->close();
    frame.reset();
    QApplication::processEvents();
}

QStringList MainFrameTest::list_titles() const {
    QStringList out;
    CSelKeepListCtrl* list = frame->list_view()->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
    return out;
}

void MainFrameTest::focus_tree() {
    frame->tree_view()->tree()->setFocus();
    QApplication::processEvents();
}

void MainFrameTest::focus_list() {
    frame->list_view()->list()->setFocus();
    QApplication::processEvents();
}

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
    QAction* a = frame->action(id);
    return a && a->isEnabled();
}

void MainFrameTest::press(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
}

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
    DataMan::logout();
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(DataMan::open_cur_coffer(), 0);
    ASSERT_EQ(DataMan::open_cur_user(), 0);
    ASSERT_EQ(DataMan::open_catalog(), 0);
}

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
