// The main window's command that opens the store dialog on the engine's main store.
#include "tests/ui/main_frame_fixture.h"

#include "client/selections.h"
#include "ui/dialogs/CStoreDlg.h"
#include "ui/dialogs/CStoreTab.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"

#include <gtest/gtest.h>

namespace {

// Two containers are set in the constructor, which gtest runs before SetUp, so the fixture builds
// a store of two containers; the row count of 2 checked at the end comes from this number.
class StoreCommandTest : public uitest::MainFrameTest {
protected:
    StoreCommandTest() { containers = 2; }
};

TEST_F(StoreCommandTest, OpensTheStoreDialogOnTheEnginesCatalog) {
    // The object cache must open without error (0) before the main frame is opened.
    ASSERT_EQ(DataMan::open_object_cache(), 0);
    open_frame();
    EXPECT_TRUE(enabled(cmd::CONTAINERS));
    // The recorder is emptied after the frame has opened and the command's state was read, so the
    // single exchange checked at the end can only come from running the command.
    recorder->clear();
    // Starts at -1 so that if the modal callback never runs, or stops at its assertion before
    // reading the list, the count cannot match the expected 2.
    int rows = -1;
    // with_modal runs the first lambda, which opens the modal dialog, and hands the modal widget
    // to the second lambda while it is up.
    uitest::with_modal([&] { frame->run_command(cmd::CONTAINERS); },
                       [&](QWidget* modal) {
                           auto* dlg = dynamic_cast<CStoreDlg*>(modal);
                           ASSERT_NE(dlg, nullptr);
                           rows = dlg->store_page()->list()->topLevelItemCount();
                           // Rejecting closes the modal so that run_command returns; without it
                           // the test would wait on the open dialog.
                           dlg->reject();
                       });
    EXPECT_EQ(rows, 2);
    ASSERT_EQ(recorder->exchanges().size(), 1u);
    EXPECT_EQ(recorder->exchanges()[0].command, "get_store_catalog");
}

}  // namespace
