// The user toolbars: the "Customize" document and its edits, the toolbars the main window
// builds from it (first start, saved state, toggles, the bars' context menu, unknown ids),
// the customisation dialog, the menu bar's hover tips and the texts after a language change.
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "tests/support/temp_dir_test.h"
#include "tests/ui/main_frame_fixture.h"
#include "ui/dialogs/CCustomToolbarsTab.h"
#include "ui/dialogs/CCustomizeDlg.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/CTranslatedMenuBar.h"
#include "ui/shell/CUserToolBar.h"
#include "ui/shell/command_images.h"
#include "ui/shell/customize_document.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/menu_bar_tips.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/translated_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <string>
#include <vector>

namespace {

using uitest::MainFrameTest;

// One name for the separator id, used both in the expected tables and in what toolbar_ids reports,
// so a toolbar's contents compare directly with these vectors.
constexpr int SEP = SEPARATOR_ID;

// The two default toolbars, written out here as the program's own table should give them.
const std::vector<int> kToolbar0 = {20201, 20202, 20203, 20204, SEP,   20205, 20206, 20215, SEP,
                                    20210, 20216, 20211, SEP,   20208, 20209, SEP,   20214};
// Eight entries, two of them separators; the unused-list test leaves these ids out of the imaged
// commands to get what toolbar 1 does not hold.
const std::vector<int> kToolbar1 = {27011, SEP, 20213, SEP, 57667, 57666, 27019, 57664};

// Drops the has_text flags and keeps the order customize_buttons returns, which is position order,
// so a toolbar's contents compare with the plain id tables.
std::vector<int> ids_of(const std::vector<ToolbarButton>& buttons) {
    std::vector<int> ids;
    for (const ToolbarButton& b : buttons) ids.push_back(b.cmd_id);
    return ids;
}

// The "cmd_index" texts of a toolbar's commands in document order.
std::vector<std::string> positions(xml& doc, int toolbar) {
    std::vector<std::string> out;
    // Only the root's toolbar elements are counted, so the index is the toolbar number the
    // customize functions take.
    xml::node* bar =
        xml_nodes::children(xml_nodes::at(doc, "Customize"), "toolbar").at(static_cast<size_t>(toolbar));
    // The texts are kept as stored, not parsed, so callers can check both the numeric order and
    // that no number is missing or repeated.
    for (const xml::node* c : xml_nodes::children(bar, "command"))
        out.push_back(xml_nodes::child_text(c, "cmd_index"));
    return out;
}

std::string compact(xml& doc) {
    std::string text;
    // EXPECT rather than ASSERT because the gtest ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(doc.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    return text;
}

// The stored "Customize" in compact form; empty when none is stored.
std::string stored_customize() {
    xml doc;
    // Any nonzero result of the load is treated as nothing stored, so the tests compare with "" to
    // show that no document was written.
    if (settings_load_xml(SETTING_CUSTOMIZE, doc, "Customize")) return {};
    return compact(doc);
}

void store_customize(const char* text) {
    xml doc;
    // Parsing first makes a malformed literal fail here with its text printed; an ASSERT in this
    // void helper only leaves the helper, so callers go on after a failure.
    ASSERT_EQ(doc.parse(nullptr, text), 0) << text;
    ASSERT_EQ(save_customize(doc), 0);
}

// What a toolbar shows: command ids, -1 for a separator.
std::vector<int> toolbar_ids(const QToolBar* bar) {
    std::vector<int> ids;
    // A command button's objectName holds its command id as decimal text; separators become SEP so
    // the list matches the expected tables.
    for (QAction* a : bar->actions()) ids.push_back(a->isSeparator() ? SEP : a->objectName().toInt());
    return ids;
}

// The entries of the bars' context menu.
QList<QAction*> bars_menu(CMainFrame& frame) {
    // createPopupMenu hands the menu to the caller, and the unique_ptr deletes it on return;
    // callers only compare the returned pointers or count them and never use them through the
    // menu.
    std::unique_ptr<QMenu> menu(frame.createPopupMenu());
    return menu->actions();
}

TEST(CustomizeDocument, TheDefaultDocumentIsTheTwoDefaultToolbars) {
    xml doc;
    ASSERT_EQ(build_default_customize(kDefaultToolbars, doc), 0);
    ASSERT_EQ(customize_toolbar_count(doc), 2);
    EXPECT_EQ(ids_of(customize_buttons(doc, 0)), kToolbar0);
    EXPECT_EQ(ids_of(customize_buttons(doc, 1)), kToolbar1);
    for (int t : {0, 1}) {
        std::vector<std::string> expected;
        // Each toolbar's positions must be "0" to "n-1" in document order, e.g. "0" to "16" for
        // the 17 entries of toolbar 0 and "0" to "7" for toolbar 1.
        for (size_t i = 0; i < (t ? kToolbar1 : kToolbar0).size(); ++i) expected.push_back(std::to_string(i));
        EXPECT_EQ(positions(doc, t), expected) << t;
        for (const ToolbarButton& b : customize_buttons(doc, t)) EXPECT_FALSE(b.has_text);
    }
    std::string text = compact(doc);
    // rfind from position 0 can only match at the start, so this is a starts-with check on the
    // element order cmd_id, cmd_index, has_text of the first command.
    EXPECT_EQ(text.rfind("<Customize><toolbar><command><cmd_id/>20201<cmd_index/>0<has_text/>no</>", 0), 0u)
        << text;

    // Any array of the same shape: a zero starts a new toolbar, two zeros end it.
    const int two[] = {1, 2, 0, 3, 0, 0, 99};
    // Traced: 1 and 2 fill toolbar 0, the first zero starts toolbar 1 with 3, the next two zeros
    // end the build, so 99 is never read and no third toolbar appears.
    ASSERT_EQ(build_default_customize(two, doc), 0);
    ASSERT_EQ(customize_toolbar_count(doc), 2);
    EXPECT_EQ(ids_of(customize_buttons(doc, 0)), (std::vector<int>{1, 2}));
    EXPECT_EQ(ids_of(customize_buttons(doc, 1)), (std::vector<int>{3}));
}

TEST(CustomizeDocument, PositionsNotDocumentOrderGiveTheOrderAndEditsKeepThemConsecutive) {
    xml doc;
    ASSERT_EQ(
        doc.parse(nullptr,
                  "<Customize><toolbar>"
                  "<command><cmd_id>30</cmd_id><cmd_index>10</cmd_index><has_text>yes</has_text></command>"
                  "<command><cmd_id>10</cmd_id><cmd_index>2</cmd_index><has_text>no</has_text></command>"
                  "<command><cmd_id>20</cmd_id><cmd_index>9</cmd_index><has_text>no</has_text></command>"
                  "</toolbar></Customize>"),
        0);
    // Numerically: 2, 9, 10 (not "10" before "2").
    EXPECT_EQ(customize_buttons(doc, 0), (std::vector<ToolbarButton>{{10, false}, {20, false}, {30, true}}));

    // Each step edits the same document in turn, so its expected ids depend on all the steps
    // before it; result is the edit's own return value.
    struct Step {
        const char* what;
        std::function<int(xml&)> edit;
        int result;
        std::vector<int> ids;
    };
    // Returns traced: append gives the new index (3 after three commands), a move gives the new
    // index or -1 when it would leave the list, and remove gives 0 when done or 1 for an index
    // past the end.
    const std::vector<Step> steps = {
        {"append", [](xml& d) { return customize_append(d, 0, 40); }, 3, {10, 20, 30, 40}},
        {"first up", [](xml& d) { return customize_move(d, 0, 0, -1); }, -1, {10, 20, 30, 40}},
        {"last down", [](xml& d) { return customize_move(d, 0, 3, 1); }, -1, {10, 20, 30, 40}},
        {"down", [](xml& d) { return customize_move(d, 0, 1, 1); }, 2, {10, 30, 20, 40}},
        {"up", [](xml& d) { return customize_move(d, 0, 3, -1); }, 2, {10, 30, 40, 20}},
        {"remove first", [](xml& d) { return customize_remove(d, 0, 0); }, 0, {30, 40, 20}},
        {"remove middle", [](xml& d) { return customize_remove(d, 0, 1); }, 0, {30, 20}},
        {"remove past the end", [](xml& d) { return customize_remove(d, 0, 2); }, 1, {30, 20}},
        {"separator", [](xml& d) { return customize_append(d, 0, SEP); }, 2, {30, 20, SEP}},
    };
    // After each step the positions, sorted numerically, must be exactly 0 to n-1, so no edit
    // leaves a gap or a duplicate.
    for (const Step& s : steps) {
        EXPECT_EQ(s.edit(doc), s.result) << s.what;
        std::vector<ToolbarButton> buttons = customize_buttons(doc, 0);
        EXPECT_EQ(ids_of(buttons), s.ids) << s.what;
        std::vector<std::string> sorted = positions(doc, 0);
        // A numeric comparator is needed because as strings "10" would sort before "2".
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
        for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], std::to_string(i)) << s.what;
    }
    // The text choice stays with its command wherever it moves.
    EXPECT_TRUE(customize_buttons(doc, 0)[0].has_text);
    // Index 1 is command 20; index 3 is past the three entries, so the call returns 1 and nothing
    // changes.
    ASSERT_EQ(customize_set_has_text(doc, 0, 1, true), 0);
    EXPECT_TRUE(customize_buttons(doc, 0)[1].has_text);
    EXPECT_EQ(customize_set_has_text(doc, 0, 3, true), 1);

    // At most four toolbars.
    EXPECT_EQ(customize_add_toolbar(doc), 1);
    // Each add returns the new toolbar's index, 1 to 3, and -1 once four exist; deleting index 2
    // brings the count back to 3, and deleting the absent index 5 returns 1.
    EXPECT_EQ(customize_add_toolbar(doc), 2);
    EXPECT_EQ(customize_add_toolbar(doc), 3);
    EXPECT_EQ(customize_add_toolbar(doc), -1);
    EXPECT_EQ(customize_delete_toolbar(doc, 2), 0);
    EXPECT_EQ(customize_toolbar_count(doc), 3);
    EXPECT_EQ(customize_delete_toolbar(doc, 5), 1);
}

TEST(CustomizeDocument, UnusedListsWhatIsNotOnTheToolbarByIdThenTheSeparator) {
    xml doc;
    ASSERT_EQ(build_default_customize(kDefaultToolbars, doc), 0);
    xml unused;
    // Built for toolbar 1 only: each imaged command not on that toolbar, in imaged_commands order,
    // then one separator entry, which stays at the end although toolbar 1 already holds
    // separators.
    ASSERT_EQ(build_unused(doc, 1, imaged_commands(), unused), 0);
    std::vector<int> expected;
    for (int id : imaged_commands())
        if (std::find(kToolbar1.begin(), kToolbar1.end(), id) == kToolbar1.end()) expected.push_back(id);
    expected.push_back(SEP);
    EXPECT_EQ(unused_ids(unused), expected);
    // 20214 lies on toolbar 0 only, so it must be listed: only the named toolbar's commands are
    // left out.
    EXPECT_NE(std::find(expected.begin(), expected.end(), 20214), expected.end());

    // In Hungarian "Find" and the help's "Search" share a caption; each stays its own entry.
    tr_set_language(LANG_HUNGARIAN);
    // Precondition of the check below: without the shared caption it would prove nothing.
    ASSERT_EQ(qtr_caption(20214), qtr_caption(27019));
    xml one;
    ASSERT_EQ(one.parse(nullptr,
                        "<Customize><toolbar><command><cmd_id>20214</cmd_id><cmd_index>0</cmd_index>"
                        "<has_text>no</has_text></command></toolbar></Customize>"),
              0);
    // The toolbar holds only 20214; 27019 has the same caption and must still be listed once, so
    // the filter goes by id and not by caption.
    ASSERT_EQ(build_unused(one, 0, imaged_commands(), unused), 0);
    std::vector<int> ids = unused_ids(unused);
    // Switched back as soon as the ids are read, since the checks below need only the ids.
    tr_set_language(LANG_ENGLISH);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 20214), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 27019), 1);
}

TEST_F(MainFrameTest, FirstStartShowsTheDefaultToolbarsAndLaterStartsRestoreTheirState) {
    open_frame();
    // Only slots 0 and 1 exist on a first start; toolbar(i) gives null for the other two.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->toolbar(i) != nullptr, i < 2) << i;
    CUserToolBar* first = frame->toolbar(0);
    CUserToolBar* second = frame->toolbar(1);
    ASSERT_TRUE(first && second);
    // The bars carry the ids 27680 and 27681, the same ids as their toggle commands below.
    EXPECT_EQ(first, uitest::control<QToolBar>(frame.get(), 27680));
    EXPECT_EQ(second, uitest::control<QToolBar>(frame.get(), 27681));
    EXPECT_EQ(toolbar_ids(first), kToolbar0);
    EXPECT_EQ(toolbar_ids(second), kToolbar1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Toolbar"));
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Toolbar1"));
    EXPECT_EQ(frame->toolBarArea(first), Qt::TopToolBarArea);
    EXPECT_TRUE(first->isVisible());
    // Together narrower than the window: one row, the second to the right of the first.
    EXPECT_FALSE(frame->toolBarBreak(second));
    EXPECT_EQ(second->geometry().top(), first->geometry().top());
    EXPECT_GT(second->geometry().left(), first->geometry().left());
    // The buttons are the window's commands, with their pictures.
    EXPECT_EQ(first->actions().first(), frame->action(20201));
    for (QAction* a : first->actions())
        if (!a->isSeparator()) {
            EXPECT_TRUE(has_command_image(a->objectName().toInt())) << a->objectName().toStdString();
        }
    // A first start builds the default document in memory; the check is that nothing lands in the
    // settings.
    EXPECT_EQ(stored_customize(), "") << "the default document is not stored";
    // User toolbars show no tooltips; the status bar shows the command's tip.
    QWidget* find_button = first->widgetForAction(frame->action(20214));
    ASSERT_TRUE(find_button);
    QHelpEvent help(QEvent::ToolTip, find_button->rect().center(),
                    find_button->mapToGlobal(find_button->rect().center()));
    // The help event is delivered synchronously, so the check right after sees whether a tooltip
    // was shown.
    QApplication::sendEvent(find_button, &help);
    EXPECT_FALSE(QToolTip::isVisible());

    // The toggles: enabled and checked for the toolbars there are.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(enabled(27680 + i), i < 2) << i;
        EXPECT_EQ(frame->action(27680 + i)->isChecked(), i < 2) << i;
    }
    // run_command returns true when the command was handled; the toggle hides the second bar and
    // unchecks its own action.
    ASSERT_TRUE(frame->run_command(27681));
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(frame->action(27681)->isChecked());
    // 27682 is the toggle of the third slot, which has no toolbar, so it is disabled and
    // run_command reports false.
    EXPECT_FALSE(frame->run_command(27682)) << "no such toolbar";

    // The bars' context menu lists the toolbars there are, and not the menu bar.
    EXPECT_EQ(bars_menu(*frame), (QList<QAction*>{frame->action(27680), frame->action(27681)}));

    // A later start finds the bars where they were left.
    frame->addToolBar(Qt::LeftToolBarArea, first);
    close_frame();
    open_frame();
    EXPECT_EQ(frame->toolBarArea(frame->toolbar(0)), Qt::LeftToolBarArea);
    EXPECT_FALSE(frame->toolbar(1)->isVisible());
    EXPECT_FALSE(frame->action(27681)->isChecked());
    close_frame();
}

TEST_F(MainFrameTest, WithoutSavedStateWideToolbarsAreDockedInRows) {
    // Four toolbars, each with every command's text: far wider than the window together.
    std::string doc = "<Customize>";
    // Each of the four bars gets the 13 commands of kToolbar0 without its four separators, at
    // positions 0 to 12, all with text.
    for (int t = 0; t < 4; ++t) {
        doc += "<toolbar>";
        int index = 0;
        for (int id : kToolbar0)
            if (id != SEP)
                doc += "<command><cmd_id>" + std::to_string(id) + "</cmd_id><cmd_index>" +
                       std::to_string(index++) + "</cmd_index><has_text>yes</has_text></command>";
        doc += "</toolbar>";
    }
    doc += "</Customize>";
    store_customize(doc.c_str());
    open_frame();
    // Every bar must be in the top area, at least one must start a new row, and the fourth must
    // lie lower than the first.
    auto expect_rows = [&](const char* when) {
        int breaks = 0;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(frame->toolbar(i)) << when;
            if (frame->toolBarBreak(frame->toolbar(i))) ++breaks;
            EXPECT_EQ(frame->toolBarArea(frame->toolbar(i)), Qt::TopToolBarArea) << when;
        }
        EXPECT_GE(breaks, 1) << when;
        EXPECT_GT(frame->toolbar(3)->geometry().top(), frame->toolbar(0)->geometry().top()) << when;
    };
    expect_rows("first start");
    // Text beside the picture, as the document asks.
    auto* button = qobject_cast<QToolButton*>(frame->toolbar(0)->widgetForAction(frame->action(20201)));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // The customisation's OK docks them at the top in rows again, each measured as it lies
    // there, also when it stood upright on a side before.
    for (int i = 0; i < 4; ++i) frame->addToolBar(Qt::LeftToolBarArea, frame->toolbar(i));
    // with_modal runs the first function, which opens the dialog, and the second on the modal
    // window; control 1 is pressed as the OK.
    uitest::with_modal(
        [&] { frame->run_command(cmd::CUSTOMIZE); },
        [](QWidget* modal) { QTest::mouseClick(uitest::control<QPushButton>(modal, 1), Qt::LeftButton); });
    expect_rows("after the customisation");
    close_frame();
}

TEST_F(MainFrameTest, TheStoredDocumentDecidesWhichToolbarsThereAre) {
    // One toolbar holding only 20214, repeated below to build a document with five toolbars.
    const std::string find =
        "<toolbar><command><cmd_id>20214</cmd_id><cmd_index>0</cmd_index>"
        "<has_text>no</has_text></command></toolbar>";
    std::string five;
    for (int i = 0; i < 5; ++i) five += find;
    struct Row {
        const char* what;
        std::string document;  // empty: a value that does not decrypt to a document
        int toolbars;
    };
    const Row rows[] = {
        {"no toolbar", "<Customize/>", 0},
        {"a fifth toolbar is ignored", "<Customize>" + five + "</Customize>", 4},
        {"unreadable: the default toolbars", "", 2},
        {"another document: the default toolbars", "<Settings>" + find + "</Settings>", 2},
    };
    for (const Row& r : rows) {
        if (r.document.empty())
            ASSERT_EQ(settings_set_string(SETTING_CUSTOMIZE, u"not a document", nullptr, true), 0);
        else
            store_customize(r.document.c_str());
        open_frame();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->toolbar(i) != nullptr, i < r.toolbars) << r.what << i;
        // Counts the toolbar widgets themselves, so a fifth bar or a replaced default must not be
        // created at all, not even hidden.
        EXPECT_EQ(frame->findChildren<CUserToolBar*>().size(), r.toolbars) << r.what;
        EXPECT_EQ(bars_menu(*frame).size(), r.toolbars) << r.what;
        // A toggle is enabled only for a slot that has a bar; with no toolbar all four are
        // disabled.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(enabled(27680 + i), i < r.toolbars) << r.what << i;
        close_frame();
    }
}

TEST_F(MainFrameTest, AnUnknownCommandIdIsDroppedAndTheDocumentWrittenBack) {
    // Sorted by position this reads 20201, 4242, 20214, -1, 20208: 4242 is no known command and -1
    // is a separator.
    store_customize(
        "<Customize><toolbar>"
        "<command><cmd_id>20214</cmd_id><cmd_index>2</cmd_index><has_text>yes</has_text></command>"
        "<command><cmd_id>4242</cmd_id><cmd_index>1</cmd_index><has_text>no</has_text></command>"
        "<command><cmd_id>20201</cmd_id><cmd_index>0</cmd_index><has_text>no</has_text></command>"
        "<command><cmd_id>-1</cmd_id><cmd_index>3</cmd_index><has_text>no</has_text></command>"
        "<command><cmd_id>20208</cmd_id><cmd_index>4</cmd_index><has_text>no</has_text></command>"
        "</toolbar></Customize>");
    open_frame();
    ASSERT_TRUE(frame->toolbar(0));
    // The unknown id is gone and the order follows the positions, not the document order.
    EXPECT_EQ(toolbar_ids(frame->toolbar(0)), (std::vector<int>{20201, 20214, SEP, 20208}));
    auto* find = qobject_cast<QToolButton*>(frame->toolbar(0)->widgetForAction(frame->action(20214)));
    auto* new_dir = qobject_cast<QToolButton*>(frame->toolbar(0)->widgetForAction(frame->action(20201)));
    ASSERT_TRUE(find && new_dir);
    // Only 20214 was stored with has_text yes, so it alone shows its text.
    EXPECT_EQ(find->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(new_dir->toolButtonStyle(), Qt::ToolButtonIconOnly);
    close_frame();

    // On close the document is written back without 4242 and renumbered, so the positions are 0 to
    // 3 with no gap where it stood.
    xml doc;
    ASSERT_EQ(settings_load_xml(SETTING_CUSTOMIZE, doc, "Customize"), 0);
    EXPECT_EQ(ids_of(customize_buttons(doc, 0)), (std::vector<int>{20201, 20214, SEP, 20208}));
    std::vector<std::string> p = positions(doc, 0);
    // A plain string sort is enough here because every position is a single digit.
    std::sort(p.begin(), p.end());
    EXPECT_EQ(p, (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(compact(doc).find("4242"), std::string::npos);
}

// The texts of the window's bars in the current language.
struct BarTexts {
    QStringList captions;
    QString colors;
    QString toolbars;
    QStringList titles;
};

// Records the menu bar's top captions in order and, inside each top menu, picks the submenu
// entries whose data is 27009 or 27010; titles are taken only from the slots that have a toolbar.
BarTexts bar_texts(CMainFrame& frame) {
    BarTexts t;
    for (QAction* top : frame.menuBar()->actions()) {
        t.captions << top->text();
        for (QAction* item : top->menu()->actions()) {
            if (!item->menu()) continue;
            if (item->data().toInt() == 27009) t.colors = item->text();
            if (item->data().toInt() == 27010) t.toolbars = item->text();
        }
    }
    for (int i = 0; i < 4; ++i)
        if (frame.toolbar(i)) t.titles << frame.toolbar(i)->windowTitle();
    return t;
}

TEST_F(MainFrameTest, ALanguageChangeTranslatesCaptionsPopupsAndToolbarTitles) {
    open_frame();
    // English comes last so the loop leaves the program as the other tests expect it.
    for (unsigned language : {LANG_HUNGARIAN, LANG_ITALIAN, LANG_CZECH, LANG_ENGLISH}) {
        tr_set_language(language);
        retranslate_open_windows();
        BarTexts t = bar_texts(*frame);
        // The six top captions in bar order, which is not ascending id order: 27008 comes before
        // 27007.
        EXPECT_EQ(t.captions,
                  (QStringList{qtr(27002), qtr(27004), qtr(27005), qtr(27006), qtr(27008), qtr(27007)}))
            << language;
        EXPECT_EQ(t.colors, qtr(27009)) << language;
        EXPECT_EQ(t.toolbars, qtr(27010)) << language;
        EXPECT_EQ(t.titles, (QStringList{qtr_caption(27680), qtr_caption(27681)})) << language;
        EXPECT_EQ(frame->menuBar()->windowTitle(), qtr_caption(27012)) << language;
        // An action's text can carry a tab and its accelerator; only the part before the first tab
        // is compared with the split menu text.
        EXPECT_EQ(frame->action(20214)->text().section(QLatin1Char('\t'), 0, 0),
                  split_command_text(tr(20214)).menu_text)
            << language;
    }
    // The texts really change: Hungarian is not English.
    tr_set_language(LANG_HUNGARIAN);
    retranslate_open_windows();
    // Fixed literals make sure the texts really changed, which comparing qtr with itself could not
    // show.
    EXPECT_EQ(frame->toolbar(0)->windowTitle(), QString::fromUtf8("Eszköztár"));
    EXPECT_EQ(frame->menuBar()->actions().value(0)->text(), QString::fromUtf8("&Fájl"));
    // Back to English and retranslated so the frame is closed in the language the later tests
    // assume.
    tr_set_language(LANG_ENGLISH);
    retranslate_open_windows();
    close_frame();
}

TEST_F(MainFrameTest, CustomizeDialogOkStoresAndRebuildsTheToolbarsCancelLeavesThem) {
    open_frame();
    ASSERT_TRUE(enabled(cmd::CUSTOMIZE));
    // Cancel: nothing stored, the toolbars as they were.
    uitest::with_modal([&] { frame->run_command(cmd::CUSTOMIZE); },
                       [](QWidget* modal) {
                           auto* dialog = dynamic_cast<CCustomizeDlg*>(modal);
                           ASSERT_TRUE(dialog);
                           CCustomToolbarsTab* page = dialog->toolbars_page();
                           ASSERT_TRUE(page);
                           page->new_toolbar();
                           QTest::mouseClick(uitest::control<QPushButton>(modal, 2), Qt::LeftButton);
                       });
    // Nothing stored and no third bar: the dialog's edits are dropped with the dialog.
    EXPECT_EQ(stored_customize(), "");
    EXPECT_EQ(frame->toolbar(2), nullptr);

    // OK: a third toolbar with Find as image and text, and the first without "New pack".
    uitest::with_modal([&] { frame->run_command(cmd::CUSTOMIZE); },
                       [](QWidget* modal) {
                           auto* dialog = dynamic_cast<CCustomizeDlg*>(modal);
                           ASSERT_TRUE(dialog);
                           CCustomToolbarsTab* page = dialog->toolbars_page();
                           ASSERT_TRUE(page);
                           // Row 1 of toolbar 0 is 20202, and 27656 is the remove button, so this
                           // takes it off the first toolbar.
                           page->current_list()->setCurrentItem(page->current_list()->topLevelItem(1));
                           QTest::mouseClick(uitest::control<QPushButton>(modal, 27656), Qt::LeftButton);
                           // A new toolbar becomes the selected one, here at index 2.
                           page->new_toolbar();
                           EXPECT_EQ(page->selected_toolbar(), 2);
                           CSelKeepListCtrl* available = page->available_list();
                           // Finds 20214 in the available list by the id kept in Qt::UserRole,
                           // selects it and adds it with 27655.
                           for (int r = 0; r < available->topLevelItemCount(); ++r)
                               if (available->topLevelItem(r)->data(0, Qt::UserRole).toInt() == 20214)
                                   available->setCurrentItem(available->topLevelItem(r));
                           QTest::mouseClick(uitest::control<QPushButton>(modal, 27655), Qt::LeftButton);
                           // The stored document checked below shows that this display choice
                           // applies to the added 20214.
                           page->set_display(true);
                           QTest::mouseClick(uitest::control<QPushButton>(modal, 1), Qt::LeftButton);
                       });
    ASSERT_TRUE(frame->toolbar(2));
    std::vector<int> first = kToolbar0;
    // Removing index 1 drops 20202, the entry taken off in the dialog.
    first.erase(first.begin() + 1);
    EXPECT_EQ(toolbar_ids(frame->toolbar(0)), first);
    EXPECT_EQ(toolbar_ids(frame->toolbar(2)), (std::vector<int>{20214}));
    // A refilled bar keeps no separators of its old buttons.
    int separators = 0;
    // Counts the direct child actions of the bar, so any separator left from the earlier fill
    // would be counted too; the expected count is the four separators of the new contents.
    for (QAction* a : frame->toolbar(0)->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        if (a->isSeparator()) ++separators;
    EXPECT_EQ(separators, std::count(first.begin(), first.end(), SEP));
    EXPECT_TRUE(frame->toolbar(2)->isVisible());
    EXPECT_EQ(frame->toolBarArea(frame->toolbar(2)), Qt::TopToolBarArea);
    auto* find = qobject_cast<QToolButton*>(frame->toolbar(2)->widgetForAction(frame->action(20214)));
    ASSERT_TRUE(find);
    EXPECT_EQ(find->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    xml doc;
    ASSERT_EQ(settings_load_xml(SETTING_CUSTOMIZE, doc, "Customize"), 0);
    EXPECT_EQ(customize_toolbar_count(doc), 3);
    EXPECT_EQ(customize_buttons(doc, 2), (std::vector<ToolbarButton>{{20214, true}}));
    // The third toggle is enabled now that slot 2 has a toolbar.
    EXPECT_TRUE(enabled(27682));
    close_frame();
}

TEST_F(MainFrameTest, CustomizePageButtonsFollowTheSelection) {
    // The dialog is built on its own from the default table, without a main window.
    CCustomizeDlg dlg(nullptr, kDefaultToolbars, seams.bundle());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Customize"));
    ASSERT_EQ(dlg.tab_control()->count(), 1);
    EXPECT_EQ(dlg.tab_control()->tabText(0), QStringLiteral("Toolbars"));
    CCustomToolbarsTab* page = dlg.toolbars_page();
    auto* selector = uitest::control<QComboBox>(&dlg, 27652);
    ASSERT_TRUE(selector);
    // One selector entry per toolbar in the document, two for the defaults.
    EXPECT_EQ(selector->count(), 2);
    EXPECT_EQ(selector->itemText(1), QStringLiteral("Toolbar1"));
    auto button = [&](int id) { return uitest::control<QPushButton>(&dlg, id); };
    CSelKeepListCtrl* current = page->current_list();
    ASSERT_EQ(current->topLevelItemCount(), static_cast<int>(kToolbar0.size()));
    // Row 4 is the first separator of kToolbar0, and the available list ends with its separator
    // entry.
    EXPECT_EQ(current->topLevelItem(4)->text(0), QStringLiteral("--Separator--"));
    EXPECT_EQ(current->topLevelItem(0)->text(0), QStringLiteral("New directory"));
    EXPECT_EQ(page->available_list()->topLevelItem(page->available_list()->topLevelItemCount() - 1)->text(0),
              QStringLiteral("--Separator--"));

    // Nothing selected: only New (fewer than four toolbars) and Default.
    struct Expect {
        // The fields stand for the controls checked below: add 27655, remove 27656, up 27657, down
        // 27658, the display box 27661, delete 27663 and new 27662.
        bool add, remove, up, down, display, del, add_new;
    };
    auto check = [&](const char* what, Expect e) {
        EXPECT_EQ(button(27655)->isEnabled(), e.add) << what;
        EXPECT_EQ(button(27656)->isEnabled(), e.remove) << what;
        EXPECT_EQ(button(27657)->isEnabled(), e.up) << what;
        EXPECT_EQ(button(27658)->isEnabled(), e.down) << what;
        EXPECT_EQ(uitest::control<QComboBox>(&dlg, 27661)->isEnabled(), e.display) << what;
        EXPECT_EQ(button(27663)->isEnabled(), e.del) << what;
        EXPECT_EQ(button(27662)->isEnabled(), e.add_new) << what;
    };
    check("nothing selected", {false, false, false, false, false, false, true});
    current->setCurrentItem(current->topLevelItem(0));
    // The first row cannot move up, the last cannot move down, and a separator has no display
    // choice; delete stays off while toolbar 0 is selected.
    check("first row", {false, true, false, true, true, false, true});
    current->setCurrentItem(current->topLevelItem(4));
    check("separator", {false, true, true, true, false, false, true});
    current->setCurrentItem(current->topLevelItem(current->topLevelItemCount() - 1));
    check("last row", {false, true, true, false, true, false, true});
    // Add needs a selected row in the available list, not in the current one.
    page->available_list()->setCurrentItem(page->available_list()->topLevelItem(0));
    EXPECT_TRUE(button(27655)->isEnabled());

    // Up moves the selection with the row.
    current->setCurrentItem(current->topLevelItem(2));
    // 20203 at row 2 moves to row 1 and stays selected there, so the next click moves it again.
    QTest::mouseClick(button(27657), Qt::LeftButton);
    EXPECT_EQ(current->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 20203);
    EXPECT_TRUE(current->topLevelItem(1)->isSelected());

    // A second toolbar can be deleted, the first cannot; four at most.
    page->select_toolbar(1);
    // Toolbar 1 is now selected with nothing chosen in its list, so only delete and new are on.
    check("second toolbar", {false, false, false, false, false, true, true});
    page->new_toolbar();
    // Two more toolbars make four, the last is selected and new is disabled; deleting it leaves
    // three and selects index 0.
    page->new_toolbar();
    EXPECT_EQ(selector->count(), 4);
    EXPECT_EQ(selector->currentIndex(), 3);
    EXPECT_FALSE(button(27662)->isEnabled());
    QTest::mouseClick(button(27663), Qt::LeftButton);
    EXPECT_EQ(selector->count(), 3);
    EXPECT_EQ(selector->currentIndex(), 0);

    // Default: the default toolbars again, the selected toolbar kept.
    page->select_toolbar(1);
    // Default brings back two toolbars; index 1 still exists, so it stays selected.
    QTest::mouseClick(button(27664), Qt::LeftButton);
    EXPECT_EQ(selector->count(), 2);
    EXPECT_EQ(selector->currentIndex(), 1);
    xml defaults;
    ASSERT_EQ(build_default_customize(kDefaultToolbars, defaults), 0);
    // The dialog's document must match a fresh default build character for character in compact
    // form.
    EXPECT_EQ(compact(dlg.document()), compact(defaults));

    // Every control is known by the text of its label.
    EXPECT_EQ(current->accessibleName(), QStringLiteral("Current selection"));
    EXPECT_EQ(page->available_list()->accessibleName(), QStringLiteral("Available commands"));
    // These buttons are named by the translated text of their own ids.
    for (int id : {27657, 27658, 27662, 27663, 27664}) EXPECT_EQ(button(id)->accessibleName(), qtr(id)) << id;
    EXPECT_EQ(button(27655)->accessibleName(), QStringLiteral(">>"));
    EXPECT_EQ(selector->accessibleName(), QStringLiteral("Toolbars"));
    EXPECT_FALSE(uitest::control<QComboBox>(&dlg, 27661)->accessibleName().isEmpty());
    dlg.reject();
}

// A private temporary folder from TempDirTest, and seams that record the message boxes the dialog
// would show.
class CustomizeDialogTest : public testsupport::TempDirTest {
protected:
    uitest::Seams seams_;
};

TEST_F(CustomizeDialogTest, AStoreThatFailsIsReportedAndTheDialogStaysOpen) {
    // A settings folder that is a file cannot hold the value.
    testsupport::write_file(path("not-a-folder"), "x");
    setenv("COFFERETTE_CONFIG_DIR", path("not-a-folder").c_str(), 1);
    CCustomizeDlg dlg(nullptr, kDefaultToolbars, seams_.bundle());
    dlg.show();
    // Pressing OK tries to store the document; the store fails, so the dialog stays visible with
    // result 0.
    QTest::mouseClick(uitest::control<QPushButton>(&dlg, 1), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    // Exactly one message box, an error box with a single OK button, whose text id is not below
    // ERR_UNKNOWN.
    EXPECT_EQ(seams_.messages.calls[0].flags, unsigned(MB_OK | MB_ICONERROR));
    EXPECT_GE(seams_.messages.calls[0].text_id, ERR_UNKNOWN);
    dlg.reject();
}

TEST_F(MainFrameTest, MenuBarTipFollowsThePointerAndGoesWhenItLeaves) {
    open_frame();
    QMenuBar* bar = frame->menuBar();
    auto* menu_bar = dynamic_cast<CTranslatedMenuBar*>(frame->menuBar());
    ASSERT_TRUE(menu_bar);
    MenuBarTips* tips = menu_bar->tips();
    ASSERT_TRUE(tips);
    QAction* file = bar->actions().at(0);
    QAction* edit = bar->actions().at(1);
    // Moves the real cursor and sends a move event at the centre of the action, so the bar sees
    // the pointer over that button.
    auto hover = [&](QAction* a) {
        const QPoint local = bar->actionGeometry(a).center();
        QCursor::setPos(bar->mapToGlobal(local));
        QMouseEvent move(QEvent::MouseMove, local, bar->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    };
    hover(file);
    ASSERT_TRUE(tips->tip_window());
    EXPECT_TRUE(tips->tip_window()->isVisible());
    EXPECT_EQ(tips->tip_window()->text(), file->toolTip());
    // tip_index is the index of the hovered top entry, 0 for the first; it is -1 while no tip is
    // shown.
    EXPECT_EQ(tips->tip_index(), 0);
    // Just below its button.
    const QRect button(bar->mapToGlobal(bar->actionGeometry(file).topLeft()),
                       bar->actionGeometry(file).size());
    // The tip's left edge lines up with the button and its top lies below the button's bottom.
    EXPECT_EQ(tips->tip_window()->pos().x(), button.left());
    EXPECT_GT(tips->tip_window()->pos().y(), button.bottom());

    hover(edit);
    EXPECT_EQ(tips->tip_index(), 1);
    EXPECT_EQ(tips->tip_window()->text(), edit->toolTip());

    // The pointer leaves the button without another move over the bar: the check notices.
    QCursor::setPos(frame->mapToGlobal(frame->rect().center()));
    // QTRY_VERIFY_WITH_TIMEOUT keeps processing events for up to 2000 ms, so a check that runs
    // later has time to hide the tip.
    QTRY_VERIFY_WITH_TIMEOUT(!tips->tip_window()->isVisible(), 2000);
    EXPECT_EQ(tips->tip_index(), -1);

    // The toolkit's own tooltip of the bar is never asked for.
    hover(file);
    QHelpEvent help(QEvent::ToolTip, bar->actionGeometry(file).center(), QCursor::pos());
    EXPECT_TRUE(QApplication::sendEvent(bar, &help) || help.isAccepted());
    close_frame();
}

TEST_F(MainFrameTest, PicturesOfTheDefaultToolbarsAndTheCustomizeDialog) {
    // One folder with two packs; the first holds 7000 bytes, the second five.
    std::string docs = make_folder("Documents");
    add_pack("Tax return 2025.pdf", docs, std::string(7000, 'x'));
    add_pack("Lease agreement.odt", docs, "lease");
    for (int language : {LANG_ENGLISH, LANG_HUNGARIAN}) {
        const QString lang = language == LANG_ENGLISH ? QStringLiteral("en") : QStringLiteral("hu");
        // The language is stored as the decimal text of its value, and the frame opened next reads
        // it.
        ASSERT_EQ(settings_set_string("Language", to_u16(std::to_string(language)), nullptr, true), 0);
        open_frame();
        // A fixed size, so the pictures of both languages are taken the same way.
        frame->resize(900, 480);
        ASSERT_TRUE(frame->tree_view()->select_folder(docs));
        select_row("Lease agreement.odt");
        QApplication::processEvents();
        uitest::grab_to_png(frame.get(), QStringLiteral("main-window-toolbars-%1").arg(lang));
        // clipped_texts must find no text cut off in either language, neither in the window nor in
        // the dialog.
        EXPECT_EQ(uitest::clipped_texts(frame.get()), std::vector<std::string>{}) << lang.toStdString();

        {
            CCustomizeDlg dlg(frame.get(), kDefaultToolbars, seams.bundle());
            dlg.show();
            CSelKeepListCtrl* current = dlg.toolbars_page()->current_list();
            // Row 1 is selected so that the picture shows the buttons in their enabled state.
            current->setCurrentItem(current->topLevelItem(1));
            QApplication::processEvents();
            uitest::grab_to_png(&dlg, QStringLiteral("customize-dialog-%1").arg(lang));
            EXPECT_EQ(uitest::clipped_texts(&dlg), std::vector<std::string>{}) << lang.toStdString();
            dlg.reject();
        }
        close_frame();
    }
}

}  // namespace
