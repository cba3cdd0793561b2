// The main window on a real store with the engine in-process: the folder tree and the pack
// list filled from the catalog, the command rules driven by real focus and selection
// changes, and the frame's own commands read back through the engine.
#include "tests/ui/main_frame_fixture.h"

#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "core/ui_hooks.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/frame/frame_commands.h"
#include "ui/shell/CLabelEdit.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/CUserToolBar.h"
#include "ui/shell/customize_document.h"
#include "ui/shell/dataman_text.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using uitest::MainFrameTest;

// The tree holds the root and its folders, while the list holds only the packs of the selected
// folder. At open the root's own pack is shown; Documents shows its pack but not its subfolder;
// Letters shows nothing.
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
    // Selecting a folder in the tree also sets the client's current directory id.
    EXPECT_EQ(dm_text(&DataMan::get_cur_dir_id), docs);
    // The folder "Letters" is not a row; only the pack is.
    EXPECT_EQ(list_titles(), QStringList{"tax.txt"});
    ASSERT_TRUE(frame->tree_view()->select_folder(sub));
    EXPECT_TRUE(list_titles().isEmpty());
    // Moving to an empty folder leaves no current pack open in the client.
    EXPECT_FALSE(DataMan::is_cur_pack_open());
}

}  // namespace

namespace {

using uitest::FakeExchange;
using uitest::MainFrameTest;

// One expectation: a command id and whether it should be enabled.
struct RuleRow {
    int id;
    bool enabled;
};

// Checks each row through the given predicate. Failures are tagged with the situation name and the
// command id.
void expect_rules(MainFrameTest* t, const char* where, std::initializer_list<RuleRow> rows,
                  const std::function<bool(int)>& enabled) {
    (void)t;
    for (const RuleRow& r : rows) EXPECT_EQ(enabled(r.id), r.enabled) << where << ": command " << r.id;
}

// Walks the command rules through the tree root, a folder, a list pack, the list with nothing
// selected, a read-only folder, a read-only pack, and then the clipboard rules with a FakeExchange
// installed.
TEST_F(MainFrameTest, RulesFollowFocusSelectionRightsAndClipboard) {
    std::string docs = make_folder("Docs");
    std::string inner = make_folder("Inner", docs);
    std::string locked = make_folder("Locked");
    add_pack("a.txt", docs, "a");
    add_pack("b.txt", locked, "b");
    // The right is lowered in the client's document before open_frame, so the window reads the
    // read-only right for Locked from the start.
    limit_right(locked);
    open_frame();
    auto on = [this](int id) { return enabled(id); };

    focus_tree();
    // An empty id selects the root item.
    ASSERT_TRUE(frame->tree_view()->select_folder(""));
    expect_rules(this, "tree, root",
                 {{cmd::NEW_DIRECTORY, true},
                  {cmd::NEW_FILE, true},
                  {cmd::DELETE, false},
                  {cmd::RENAME, false},
                  {cmd::EXPORT, false},
                  {cmd::PACK_OPEN, false},
                  {cmd::COPY, false},
                  {cmd::CUT, false},
                  {cmd::PASTE, false},
                  {cmd::SETTINGS, true},
                  {cmd::EXIT, true}},
                 on);
    // A dialog of another part of the program opens once that part is built; until then its
    // command is disabled, never a key that does nothing.
    for (int id : {cmd::NEW_PACK, cmd::NEW_PASSWORD_FILE, cmd::LOGIN_INFO, cmd::CONTAINERS, cmd::FIND,
                   cmd::BACKUP, cmd::CHANGE_PASSWORD, cmd::CHANGE_LANGUAGE, cmd::CUSTOMIZE, cmd::ABOUT})
        EXPECT_EQ(enabled(id), frame->has_launcher(id)) << id;
    EXPECT_FALSE(enabled(cmd::PROPERTIES)) << "not with the focus in the tree";
    // Removing the FIND launcher disables the command. Installing a counting lambda enables it,
    // and Ctrl+F must then run it exactly once.
    frame->set_launcher(cmd::FIND, nullptr);
    EXPECT_FALSE(enabled(cmd::FIND));
    int finds = 0;
    frame->set_launcher(cmd::FIND, [&finds](CMainFrame&) { ++finds; });
    EXPECT_TRUE(enabled(cmd::FIND));
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(finds, 1);

    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    expect_rules(this, "tree, folder",
                 {{cmd::NEW_DIRECTORY, true},
                  {cmd::DELETE, true},
                  {cmd::RENAME, true},
                  {cmd::EXPORT, false},
                  {cmd::PACK_OPEN, false}},
                 on);

    select_row("a.txt");
    expect_rules(this, "list, pack",
                 {{cmd::EXPORT, true},
                  {cmd::PACK_OPEN, true},
                  {cmd::DELETE, true},
                  {cmd::RENAME, true},
                  {cmd::NEW_FILE, true},
                  {cmd::COPY, true}},
                 on);
    // Clearing the selection while the list keeps the focus is enough to disable the pack-only
    // commands.
    frame->list_view()->list()->clearSelection();
    QApplication::processEvents();
    expect_rules(this, "list, no pack", {{cmd::EXPORT, false}, {cmd::DELETE, false}, {cmd::RENAME, false}},
                 on);

    focus_tree();
    // The tree is focused both before and after the selection, so the rules are read with the tree
    // holding the focus.
    ASSERT_TRUE(frame->tree_view()->select_folder(locked));
    focus_tree();
    expect_rules(
        this, "tree, read-only folder",
        {{cmd::NEW_DIRECTORY, false}, {cmd::NEW_FILE, false}, {cmd::DELETE, false}, {cmd::RENAME, false}},
        on);
    select_row("b.txt");
    expect_rules(this, "list, read-only pack",
                 {{cmd::EXPORT, true}, {cmd::PACK_OPEN, true}, {cmd::DELETE, false}, {cmd::RENAME, false}},
                 on);

    // The clipboard rules, with an exchange in place.
    auto exchange = std::make_unique<FakeExchange>();
    FakeExchange* fake = exchange.get();
    frame->set_exchange(std::move(exchange));
    // With the read-only pack still selected, copy stays possible but cut does not.
    EXPECT_TRUE(enabled(cmd::COPY));
    EXPECT_FALSE(enabled(cmd::CUT)) << "a read-only pack cannot be cut";
    EXPECT_FALSE(enabled(cmd::PASTE)) << "nothing on the clipboard";
    EXPECT_FALSE(enabled(cmd::SHOW_CLIPBOARD));

    focus_tree();
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    focus_tree();
    // The cut goes to the fake, which counts it and makes the selected Docs folder the cut item.
    ASSERT_TRUE(frame->run_command(cmd::CUT));
    EXPECT_EQ(fake->cuts, 1);
    EXPECT_EQ(frame->cut_item_kind(), "folder");
    // A folder never into itself or its own subtree; elsewhere it may go.
    EXPECT_FALSE(enabled(cmd::PASTE)) << "into itself";
    ASSERT_TRUE(frame->tree_view()->select_folder(inner));
    EXPECT_FALSE(enabled(cmd::PASTE)) << "into its own subfolder";
    ASSERT_TRUE(frame->tree_view()->select_folder(""));
    EXPECT_TRUE(enabled(cmd::PASTE)) << "into the root";
    EXPECT_TRUE(enabled(cmd::SHOW_CLIPBOARD));
    ASSERT_TRUE(frame->tree_view()->select_folder(locked));
    EXPECT_FALSE(enabled(cmd::PASTE)) << "into a read-only folder";
    // Files from a file manager go into any writable folder.
    fake->clipboard = {true, false};
    ASSERT_TRUE(frame->tree_view()->select_folder(inner));
    // Changing the fake's state raises no event the window sees, so the commands are re-evaluated
    // by hand.
    frame->update_commands();
    EXPECT_TRUE(enabled(cmd::PASTE));
    // The paste reaches the fake, which only counts it.
    EXPECT_TRUE(frame->run_command(cmd::PASTE));
    EXPECT_EQ(fake->pastes, 1);
}

// With the list focused and no row selected, Del and Ctrl+E must do nothing. No message is shown,
// no exchange is recorded, running DELETE directly returns false, and the pack stays in the list.
TEST_F(MainFrameTest, AnAcceleratorNeverRunsADisabledCommand) {
    std::string docs = make_folder("Docs");
    add_pack("a.txt", docs, "a");
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    focus_list();
    frame->list_view()->list()->clearSelection();
    QApplication::processEvents();
    // The recorder is emptied so that only exchanges caused by the key presses would show up.
    recorder->clear();
    press(Qt::Key_Delete);
    press(Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(seams.messages.calls.empty());
    EXPECT_TRUE(recorder->exchanges().empty());
    EXPECT_FALSE(frame->run_command(cmd::DELETE));
    EXPECT_EQ(list_titles(), QStringList{"a.txt"});
}

// Every command the menus, their sub-menus and the toolbars name has exactly one row, and
// the row has a handler the frame runs.
TEST_F(MainFrameTest, EveryCommandOfTheMenusAndToolbarsHasOneRowWithAHandler) {
    // Gathers every numeric object name from the menu bar (recursing into sub-menus) and from each
    // toolbar, plus the positive ids of kDefaultToolbars. Each one must have exactly one
    // frame_commands row with a run handler, a launcher and an action.
    open_frame();
    std::set<int> named;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            if (a->menu()) {
                walk(a->menu()->actions());
                continue;
            }
            // Actions whose object name is not an integer are skipped.
            bool number = false;
            const int id = a->objectName().toInt(&number);
            if (number) named.insert(id);
        }
    };
    walk(frame->menuBar()->actions());
    for (int i = 0; i < cmd::TOOLBAR_COUNT; ++i)
        if (CUserToolBar* bar = frame->toolbar(i)) walk(bar->actions());
    // The default bars: -1 a separator, 0 a bar's end, a second 0 the list's end.
    for (const int* id = kDefaultToolbars; !(id[0] == 0 && id[1] == 0); ++id)
        if (*id > 0) named.insert(*id);
    // Guards against a walk that found almost nothing, which would make the per-id checks pass
    // vacuously.
    ASSERT_GT(named.size(), 30u);
    for (int id : named) {
        SCOPED_TRACE(id);
        const auto rows = std::count_if(frame_commands().begin(), frame_commands().end(),
                                        [id](const FrameCommand& row) { return row.def.id == id; });
        EXPECT_EQ(rows, 1);
        const FrameCommand* row = find_frame_command(id);
        ASSERT_NE(row, nullptr);
        EXPECT_NE(row->run, nullptr);
        EXPECT_TRUE(frame->has_launcher(id));
        EXPECT_NE(frame->action(id), nullptr);
    }
}

TEST_F(MainFrameTest, DeleteRenameAndNewFolderByKeysChangeTheCatalog) {
    std::string docs = make_folder("Docs");
    std::string old = make_folder("Old", docs);
    add_pack("keep.txt", docs, "k");
    add_pack("drop.txt", docs, "d");
    open_frame();

    // Rename a folder: Ctrl+E, a new name, Enter.
    focus_tree();
    ASSERT_TRUE(frame->tree_view()->select_folder(old));
    focus_tree();
    press(Qt::Key_E, Qt::ControlModifier);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(dynamic_cast<CLabelEdit*>(editor), nullptr);
    // Selecting all first means the typed text replaces the old name instead of being inserted
    // into it.
    static_cast<QLineEdit*>(editor)->selectAll();
    QTest::keyClicks(editor, "Archive");
    press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(frame->tree_view()->item_of(old)->text(0), QStringLiteral("Archive"));

    // A new folder in Docs, selected with its name open for editing.
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    focus_tree();
    // Ctrl+D creates a folder named "New directory" in Docs and opens its editor. Escape keeps
    // that default name, which the final catalog listing confirms.
    press(Qt::Key_D, Qt::ControlModifier);
    editor = QApplication::focusWidget();
    ASSERT_NE(dynamic_cast<CLabelEdit*>(editor), nullptr);
    EXPECT_EQ(static_cast<QLineEdit*>(editor)->text(), QStringLiteral("New directory"));
    press(Qt::Key_Escape);

    // Delete a pack with the Del key, answering Yes.
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    select_row("drop.txt");
    // The message seam answers the confirmation from this queue, and the recorded call's text id
    // identifies which question was asked.
    seams.messages.answers = {ID_YES};
    press(Qt::Key_Delete);
    ASSERT_FALSE(seams.messages.calls.empty());
    EXPECT_EQ(seams.messages.calls.back().text_id, 16101);
    EXPECT_EQ(list_titles(), QStringList{"keep.txt"});

    // Delete the renamed folder, answering No first, then Yes.
    ASSERT_TRUE(frame->tree_view()->select_folder(old));
    focus_tree();
    // The first Del is answered No and must leave the folder. The second, answered Yes, removes
    // it.
    seams.messages.answers = {ID_NO};
    press(Qt::Key_Delete);
    EXPECT_NE(frame->tree_view()->item_of(old), nullptr);
    seams.messages.answers = {ID_YES};
    press(Qt::Key_Delete);
    EXPECT_EQ(seams.messages.calls.back().text_id, 16102);
    EXPECT_EQ(frame->tree_view()->item_of(old), nullptr);

    close_frame();
    // The titles come from a fresh login and are sorted, so the check does not depend on catalog
    // order. The folder renamed Archive is gone because it was deleted.
    std::vector<std::string> titles = catalog_titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Docs", "New directory", "keep.txt"}));
}

// The cells a screen reader (and the desktop tests) read of a view, in the order it hands
// them out after the column headers; "(none)" where it hands out nothing.
QStringList accessible_cells(QTreeWidget* view) {
    // Children before columnCount are the column headers. Those after it are cells, read row by
    // row, so each row contributes columnCount entries.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    QStringList cells;
    if (!table) return {"(no accessible view)"};
    for (int i = view->columnCount(); i < table->childCount(); ++i) {
        QAccessibleInterface* cell = table->child(i);
        cells << (cell ? cell->text(QAccessible::Name) : QStringLiteral("(none)"));
    }
    return cells;
}

// Qt's warnings while the views are read.
QStringList g_warnings;
void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Only warnings are collected. Other message types are dropped and not passed on to the
    // previous handler.
    if (type == QtWarningMsg) g_warnings << text;
}

TEST_F(MainFrameTest, AfterARefillTheViewsHandOutTheirNewRowsAtOnce) {
    std::string docs = make_folder("Docs");
    make_folder("Old", docs);
    for (const char* title : {"a.txt", "b.txt", "c.txt"}) add_pack(title, docs, title);
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    frame->tree_view()->item_of(docs)->setExpanded(true);
    QApplication::processEvents();
    CSelKeepListCtrl* list = frame->list_view()->list();
    QTreeWidget* tree = frame->tree_view()->tree();
    EXPECT_EQ(accessible_cells(list).size(), 3 * CCofferixListView::COLUMN_COUNT);
    select_row("b.txt");

    // The pack goes and both views refill; nothing else runs before a reader asks again.
    g_warnings.clear();
    // The handler is active only around the delete and the immediate reads, and the previous one
    // is restored before any assertion.
    QtMessageHandler previous = qInstallMessageHandler(&keep_warning);
    // Deletes the current pack, b.txt, selected above. Both views are read straight after, with no
    // processEvents in between.
    const int deleted = DataMan::delete_pack();
    const QStringList tree_cells = accessible_cells(tree);
    const QStringList list_cells = accessible_cells(list);
    qInstallMessageHandler(previous);
    ASSERT_EQ(deleted, 0);
    // What a reader gets at once is what it gets once the views have settled.
    QApplication::processEvents();
    EXPECT_EQ(tree_cells.join('|').toStdString(), accessible_cells(tree).join('|').toStdString());
    EXPECT_EQ(tree_cells.join('|').toStdString(), "alice|Docs|Old");
    QStringList names;
    // Every COLUMN_COUNT-th cell starts a row and holds its name. With two rows left these are
    // cells 0 and COLUMN_COUNT.
    for (int i = 0; i < list_cells.size(); i += CCofferixListView::COLUMN_COUNT) names << list_cells[i];
    EXPECT_EQ(names.join('|').toStdString(), "a.txt|c.txt");
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
}

// Ctrl+E opens the editor on report.txt, and while it has the focus the DELETE command is
// disabled. After select-all, copy, cut and paste the text is unchanged, because paste puts back
// what cut removed, and the fake records no call.
TEST_F(MainFrameTest, DeleteInsideTheNameEditorDeletesTextNotThePack) {
    add_pack("report.txt", "", "r");
    open_frame();
    select_row("report.txt");
    press(Qt::Key_E, Qt::ControlModifier);
    auto* editor = dynamic_cast<CLabelEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(enabled(cmd::DELETE));
    auto exchange = std::make_unique<FakeExchange>();
    FakeExchange* fake = exchange.get();
    frame->set_exchange(std::move(exchange));
    // The clipboard keys act on the editor's text, never on the pack.
    editor->selectAll();
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_X, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(fake->cuts + fake->copies + fake->pastes, 0);
    EXPECT_EQ(editor->text(), QStringLiteral("report.txt"));
    // With the cursor at 0, two Deletes remove "re". Return then commits "port.txt", which the
    // list and a fresh catalog both show.
    editor->setCursorPosition(0);
    press(Qt::Key_Delete);
    press(Qt::Key_Delete);
    EXPECT_EQ(editor->text(), QStringLiteral("port.txt"));
    EXPECT_TRUE(seams.messages.calls.empty()) << "no delete question";
    press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(list_titles(), QStringList{"port.txt"});
    close_frame();
    EXPECT_EQ(catalog_titles(), std::vector<std::string>{"port.txt"});
}

// Opening the editor and pressing Return without typing must not send rename_pack to the engine.
// The recorder was cleared first, so only this edit's exchanges are checked.
TEST_F(MainFrameTest, RenameSendsOnlyAChangedName) {
    add_pack("same.txt", "", "s");
    open_frame();
    select_row("same.txt");
    recorder->clear();
    press(Qt::Key_E, Qt::ControlModifier);
    press(Qt::Key_Return);
    QApplication::processEvents();
    for (const auto& e : recorder->exchanges()) EXPECT_NE(e.command, "rename_pack");
}

}  // namespace
