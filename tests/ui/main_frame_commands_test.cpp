// The main window's views and own commands on a real store: sorting, state across refreshes
// and restarts, awkward folder trees, drops onto the tree, opening a pack with a viewer,
// export and new file.
#include "tests/ui/main_frame_fixture.h"

#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_document.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CColorizedTheme2005.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/work_folder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using uitest::MainFrameTest;

// Joins the digits of a size text into one number, skipping separators and units; for example "12
// 345" gives 12345, and a text without digits gives 0.
uint64_t size_number(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c.isDigit()) digits += c;
    return digits.toULongLong();
}

TEST_F(MainFrameTest, SizeSortIsNumericInBothDirections) {
    // Incompressible contents give packs of three and of four digits: as texts "1..." would
    // come before "9...".
    uint32_t state = 2463534242u;
    // Xorshift steps with shifts 13, 17 and 5, from a fixed seed, give the same hard-to-compress
    // bytes on every run, so pack sizes follow the content length: 300 bytes give three digits,
    // 3000 give four.
    auto noise = [&state](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            out += static_cast<char>(state & 0xFF);
        }
        return out;
    };
    std::string small = noise(300), large = noise(3000);
    add_pack("large.bin", "", large, "");
    add_pack("small.bin", "", small, "");
    add_pack("medium.bin", "", small + small, "");
    open_frame();
    CCofferixListView* view = frame->list_view();
    CSelKeepListCtrl* list = view->list();
    auto sizes = [&] {
        std::vector<uint64_t> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out.push_back(size_number(list->topLevelItem(i)->text(2)));
        return out;
    };
    // The first click on the size column sorts ascending, and a second click on it turns the order
    // round.
    view->sort_by_column(2);
    std::vector<uint64_t> up = sizes();
    ASSERT_EQ(up.size(), 3u);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    // The smallest size has fewer digits than the largest, which is the case where comparing texts
    // would give the wrong order.
    EXPECT_LT(up.front(), 1000u);
    EXPECT_GE(up.back(), 1000u);
    EXPECT_EQ(list->header()->sortIndicatorSection(), 2);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    view->sort_by_column(2);
    std::vector<uint64_t> down = sizes();
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Names sort with letter case folded.
    view->sort_by_column(0);
    EXPECT_EQ(list_titles(), (QStringList{"large.bin", "medium.bin", "small.bin"}));
}

TEST_F(MainFrameTest, NamesSortWithCaseFoldedAndOwnerShowsLoginAndName) {
    add_pack("beta", "", "1", "");
    add_pack("Alpha", "", "2", "");
    add_pack("alpha2", "", "3", "");
    open_frame();
    // The list opens sorted by name, ascending; a click on that column turns the order round.
    EXPECT_EQ(list_titles(), (QStringList{"Alpha", "alpha2", "beta"}));
    frame->list_view()->sort_by_column(0);
    EXPECT_EQ(list_titles(), (QStringList{"beta", "alpha2", "Alpha"}));
    // The owner column shows the login followed by the user name in brackets.
    EXPECT_EQ(frame->list_view()->list()->topLevelItem(0)->text(3), QStringLiteral("alice (Alice Example)"));
}

TEST_F(MainFrameTest, SelectionAndExpansionSurviveRefreshColumnClickAndRestart) {
    std::string docs = make_folder("Docs");
    std::string inner = make_folder("Inner", docs);
    make_folder("Deep", inner);
    std::string other = make_folder("Other");
    make_folder("Child", other);
    add_pack("one.txt", inner, "1");
    add_pack("two.txt", inner, "22");
    add_pack("three.txt", inner, "333");
    open_frame();

    ASSERT_TRUE(frame->tree_view()->select_folder(inner));
    frame->tree_view()->item_of(docs)->setExpanded(true);
    frame->tree_view()->item_of(inner)->setExpanded(true);
    select_row("two.txt");
    // Checks the current folder and pack, the selected row and which folders are expanded; `when`
    // names the step in any failure.
    auto expect_state = [&](const char* when) {
        EXPECT_EQ(dm_text(&DataMan::get_cur_dir_id), inner) << when;
        EXPECT_EQ(dm_text(&DataMan::get_cur_pack_title), "two.txt") << when;
        ASSERT_NE(frame->list_view()->list()->currentItem(), nullptr) << when;
        EXPECT_EQ(frame->list_view()->list()->currentItem()->text(0), QStringLiteral("two.txt")) << when;
        EXPECT_TRUE(frame->tree_view()->item_of(docs)->isExpanded()) << when;
        EXPECT_TRUE(frame->tree_view()->item_of(inner)->isExpanded()) << when;
        EXPECT_FALSE(frame->tree_view()->item_of(other)->isExpanded()) << when;
    };
    expect_state("at first");
    frame->tree_view()->refresh();
    expect_state("after a refresh");
    frame->list_view()->sort_by_column(2);
    expect_state("after a column click");
    // A change elsewhere in the catalog rebuilds the tree.
    std::string id;
    // Making a folder at the top changes the catalog, which rebuilds the tree; the state must come
    // back after the rebuild.
    ASSERT_EQ(DataMan::new_directory("Elsewhere", id, "/"), 0);
    expect_state("after a catalog change");

    close_frame();
    // Reopening restores the view from the saved settings, including the sort column.
    open_frame();
    expect_state("after a restart");
    EXPECT_EQ(frame->list_view()->sort_column(), 2);
}

// The saved view states as the program writes them, and a stored list state with its own
// order and an element this version does not know, which keeps both.
std::string stored_state(const char* value) {
    xml doc;
    std::string text;
    if (settings_load_xml(value, doc, nullptr) || doc.to_string(0, nullptr, text, xml::TEXT_COMPACT))
        return "(unreadable)";
    return text;
}

TEST_F(MainFrameTest, TheSavedViewStatesKeepTheirStoredForm) {
    std::string docs = make_folder("Docs");
    std::string inner = make_folder("Inner", docs);
    std::string other = make_folder("Other");
    make_folder("Child", other);
    std::string pack = add_pack("one.txt", inner, "1");
    add_pack("two.txt", inner, "22");
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(inner));
    frame->tree_view()->item_of(docs)->setExpanded(true);
    frame->tree_view()->item_of(other)->setExpanded(true);
    select_row("one.txt");
    frame->list_view()->sort_by_column(2);
    // Two clicks on the size column are stored as sort_by 2 with sort_down no.
    frame->list_view()->sort_by_column(2);
    close_frame();
    // The settings hold the document's compact text form ("<name/>text" per element).
    EXPECT_EQ(stored_state(SETTING_TREE_VIEW_STATE), "<TreeViewState><expanded_pack_id/>" + docs +
                                                         "<expanded_pack_id/>" + other +
                                                         "<selected_pack_id/>" + inner + "</>");
    EXPECT_EQ(stored_state(SETTING_LIST_VIEW_STATE),
              "<ListViewState><sort_by/>2<sort_down/>no<selected_pack_id/>" + pack + "</>");

    // A stored state with its own element order and an element the program does not use; after
    // reopening and clicking column 1, the stored form keeps that order and the element, sets
    // sort_by last, and the selected pack comes back from it.
    xml own;
    ASSERT_EQ(own.parse(nullptr, ("<ListViewState><selected_pack_id>" + pack +
                                  "</selected_pack_id><columns>4</columns><sort_down>yes</sort_down>"
                                  "</ListViewState>")
                                     .c_str()),
              0);
    ASSERT_EQ(settings_save_xml(SETTING_LIST_VIEW_STATE, own), 0);
    open_frame();
    ASSERT_NE(frame->list_view()->list()->currentItem(), nullptr);
    EXPECT_EQ(frame->list_view()->list()->currentItem()->text(0), QStringLiteral("one.txt"));
    frame->list_view()->sort_by_column(1);
    close_frame();
    EXPECT_EQ(stored_state(SETTING_LIST_VIEW_STATE),
              "<ListViewState><selected_pack_id/>" + pack + "<columns/>4<sort_down/>yes<sort_by/>1</>");
}

TEST_F(MainFrameTest, AMissingRememberedPackLeavesNoRowSelected) {
    std::string first = add_pack("first.txt", "", "1");
    add_pack("second.txt", "", "2");
    open_frame();
    select_row("first.txt");
    close_frame();
    ASSERT_EQ(DataMan::delete_pack_by_id(dm_id(first)), 0);
    open_frame();
    EXPECT_EQ(list_titles(), QStringList{"second.txt"});
    // The deleted pack cannot be found again, so no row is selected and no pack is open.
    EXPECT_TRUE(frame->list_view()->list()->selectedItems().isEmpty());
    EXPECT_FALSE(DataMan::is_cur_pack_open());
}

TEST_F(MainFrameTest, AwkwardTreesBuildRight) {
    // A thousand folders: twenty-five at the top with thirty-nine below each, every child
    // listed before its parent; and two names that differ only in letter case.
    std::vector<FolderSpec> folders;
    // Ids have seven digits, so id_of(100) is "t0000100-00".
    auto id_of = [](int i) {
        char id[16];
        std::snprintf(id, sizeof id, "t%07d-00", i);
        return std::string(id);
    };
    std::vector<std::string> tops;
    for (int i = 0; i < 25; ++i) tops.push_back(id_of(i));
    // Child i goes under top i % 25, so each of the 25 tops gets 975 / 25 = 39 children;
    // id_of(100) is child 0 and goes under tops[0].
    for (int i = 0; i < 975; ++i) {
        const std::string& top = tops[static_cast<size_t>(i % 25)];
        folders.push_back({id_of(100 + i), "/" + top, "leaf " + std::to_string(i)});
    }
    for (int i = 0; i < 25; ++i)
        folders.push_back({tops[static_cast<size_t>(i)], "/", "top " + std::to_string(i)});
    std::string lower = "lower000-00", upper = "upper000-00";
    folders.push_back({lower, "/", "docs"});
    folders.push_back({upper, "/", "Docs"});
    install_folders(folders);
    // "Moved" is made first, then moved by the engine under a folder made after it.
    std::string moved = make_folder("Moved");
    std::string later = make_folder("Later");
    std::string under = make_folder("Under moved", moved);
    // The engine moves "Moved", with its child, under "Later", which was made after it, so a
    // parent can come after its child.
    ASSERT_EQ(DataMan::move_directory(dm_id(moved), dm_id(later)), 0);
    open_frame();

    CCofferixTreeView* tree = frame->tree_view();
    ASSERT_NE(tree->item_of(moved), nullptr);
    EXPECT_EQ(tree->item_of(moved)->parent(), tree->item_of(later));
    EXPECT_EQ(tree->item_of(under)->parent(), tree->item_of(moved));
    QTreeWidgetItem* root = tree->tree()->topLevelItem(0);
    EXPECT_EQ(tree->item_of(lower)->parent(), root);
    EXPECT_EQ(tree->item_of(upper)->parent(), root);
    EXPECT_NE(tree->item_of(lower), tree->item_of(upper));
    int items = 0;
    for (QTreeWidgetItemIterator it(root); *it; ++it) ++items;
    // One root, the five named folders (docs, Docs, Moved, Later, Under moved), the 25 tops and
    // the 975 leaves.
    EXPECT_EQ(items, 1 + 5 + 25 + 975);
    EXPECT_EQ(tree->item_of(id_of(100))->parent(), tree->item_of(tops[0]));
    EXPECT_EQ(tree->item_of(tops[3])->childCount(), 39);
    // Siblings in alphabetical order, letter case folded.
    QStringList names;
    for (int i = 0; i < root->childCount(); ++i) names << root->child(i)->text(0);
    QStringList sorted = names;
    // stable_sort with a case-insensitive compare keeps names that differ only in letter case in
    // place, so the tree's own order must already be sorted that way.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names, sorted);
}

TEST_F(MainFrameTest, TheStatusTextCountsPacks) {
    add_pack("a", "", "a");
    add_pack("b", "", "b");
    open_frame();
    // The status label is found by its object name, which is the number of STATUS_ID.
    auto* status = frame->tree_view()->findChild<QLabel*>(QString::number(CCofferixTreeView::STATUS_ID));
    ASSERT_NE(status, nullptr);
    // Two packs of one byte each; the text starts with the pack count and the total size.
    EXPECT_TRUE(status->text().startsWith(QStringLiteral(" 2 Pack(s), Total size 0.1 MB")))
        << status->text().toStdString();
}

}  // namespace
