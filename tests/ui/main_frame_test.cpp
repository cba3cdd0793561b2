// The main window on a real store with the engine in-process: the folder tree and the pack
// list filled from the catalog, the command rules driven by real focus and selection
// changes, and the frame's own commands read back through the engine.
#include "tests/ui/main_frame_fixture.h"

#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "core/ui_hooks.h"
#include "ui/shell/CCofferixListView.h"
#include "ui/shell/CCofferixTreeView.h"
#include "ui/shell/CLabelEdit.h"
#include "ui/shell/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTest>

namespace {

using uitest::MainFrameTest;

TEST_F(MainFrameTest, TreeShowsFoldersAndListShowsOnlyPacksOfTheFolder) {
    std::string docs = make_folder("Documents");
    std::string sub = make_folder("Letters", docs);
    add_pack("tax.txt", docs, "tax");
    add_pack("root pack", "", "root");
    open_frame();

    QTreeWidgetItem* root = frame->tree_view()->tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("alice"));
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Documents"));
    ASSERT_EQ(root->child(0)->childCount(), 1);
    EXPECT_EQ(root->child(0)->child(0)->text(0), QStringLiteral("Letters"));
    EXPECT_EQ(list_titles(), QStringList{"root pack"});

    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    EXPECT_EQ(dm_text(&DataMan::get_cur_dir_id), docs);
    // The folder "Letters" is not a row; only the pack is.
    EXPECT_EQ(list_titles(), QStringList{"tax.txt"});
    ASSERT_TRUE(frame->tree_view()->select_folder(sub));
    EXPECT_TRUE(list_titles().isEmpty());
    EXPECT_FALSE(DataMan::is_cur_pack_open());
}

}  // namespace
