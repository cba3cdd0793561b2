// The bars a dialog shows: a menu bar whose captions and commands follow the language, and a
// status bar that shows the tip of the menu item under the pointer and otherwise the
// window's own text, with no size grip and no context menu.
#include "core/text_ids.h"
#include "core/translation.h"
#include "ui/shell/CDialogStatusBar.h"
#include "ui/shell/CTranslatedMenuBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QSizeGrip>
#include <QStatusTipEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Checks the dialog bars on a real QDialog: a CTranslatedMenuBar loaded from popups of command
// ids, and a CDialogStatusBar placed below a stretch. SetUp builds both on a vertical layout, with
// the menu set as the layout's menu bar. TearDown returns the language to English, since
// tr_set_language changes state that later tests share. The tests switch the language and
// retranslate with update_menu_bar, feed status tips through the menu to pane 0, and send a
// context menu event straight to the status bar.
class DialogBarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&dialog);
        menu = new CTranslatedMenuBar(&dialog);
        layout->setMenuBar(menu);
        // Two popups; the second holds a 0 between two ids, which becomes a separator, as the
        // first test checks.
        menu->load({{TEXT_MENU_FILE, {27252}}, {TEXT_MENU_ACTIONS, {27250, 0, 27253}}});
        status = new CDialogStatusBar(&dialog);
        layout->addStretch(1);
        layout->addWidget(status);
    }
    void TearDown() override { tr_set_language(LANG_ENGLISH); }

    // The top-level captions, in the order of the bar.
    QStringList captions() const {
        QStringList out;
        for (QAction* a : menu->actions()) out << a->text();
        return out;
    }

    QDialog dialog;
    CTranslatedMenuBar* menu = nullptr;
    CDialogStatusBar* status = nullptr;
};

TEST_F(DialogBarsTest, CaptionsAndCommandsFollowTheLanguage) {
    struct Case {
        unsigned language;
        QStringList captions;
        const char* close;
        const char* view_tip;
        const char* view_tooltip;
    };
    // Per language: the top captions, one command's text, and another command's status tip and
    // tool tip; the expected strings are UTF-8, hence fromUtf8 below.
    const Case cases[] = {
        {LANG_ENGLISH, {"&File", "&Actions"}, "&Close", "View file", "View"},
        {LANG_HUNGARIAN, {"&Fájl", "&Műveletek"}, "&Bezárás", "Fájl megtekintése", "Megtekintés"},
        {LANG_CZECH, {"&Soubor", "&Akce"}, "&Zavřít", "Zobrazí soubor", "Zobrazit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        tr_set_language(c.language);
        // The bar is retranslated after each switch of language.
        menu->update_menu_bar(true);
        EXPECT_EQ(captions(), c.captions);
        ASSERT_NE(menu->action(27252), nullptr);
        EXPECT_EQ(menu->action(27252)->text(), QString::fromUtf8(c.close));
        EXPECT_EQ(menu->action(27253)->statusTip(), QString::fromUtf8(c.view_tip));
        EXPECT_EQ(menu->action(27253)->toolTip(), QString::fromUtf8(c.view_tooltip));
    }
    // The commands in their popups, in order, with the separator; each named by its id.
    QMenu* actions = menu->popup(TEXT_MENU_ACTIONS);
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->actions().size(), 3);
    // Each action's object name is its id written in decimal.
    EXPECT_EQ(actions->actions()[0]->objectName(), QStringLiteral("27250"));
    EXPECT_TRUE(actions->actions()[1]->isSeparator());
    // The popup holds the very QAction that action() returns for that id.
    EXPECT_EQ(actions->actions()[2], menu->action(27253));
    // An id that was never loaded gives null.
    EXPECT_EQ(menu->action(1), nullptr);
}

TEST_F(DialogBarsTest, TheWindowsOwnActionsAreUsed) {
    QAction own(&dialog);
    // A second load with a lookup: an id the lookup answers uses the window's own action, which
    // gets the translated text, while any other id gets a new action owned by the menu bar.
    menu->load({{TEXT_MENU_FILE, {27252, 27250}}}, [&](int id) { return id == 27252 ? &own : nullptr; });
    EXPECT_EQ(menu->action(27252), &own);
    EXPECT_EQ(own.text(), QStringLiteral("&Close"));
    ASSERT_NE(menu->action(27250), nullptr);
    EXPECT_EQ(menu->action(27250)->parent(), menu);
    // SetUp loaded two popups; after this load the bar holds just one.
    EXPECT_EQ(menu->actions().size(), 1) << "a second load replaces the popups";
}

TEST_F(DialogBarsTest, PaneZeroShowsTheTipOfTheItemUnderThePointerElseTheIdleText) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The idle text is what pane 0 shows while no tip is active.
    status->set_idle_text(QStringLiteral("3 file(s)"));
    EXPECT_EQ(status->pane_text(0), QStringLiteral("3 file(s)"));

    // A menu opened from the bar sends the hovered item's tip up to the window.
    QMenu* actions = menu->popup(TEXT_MENU_ACTIONS);
    // Making the popup's action active on the bar opens the popup, which must be on screen before
    // its items can be hovered.
    menu->setActiveAction(actions->menuAction());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(actions));
    // Hovering an item sends its status tip up through the window to pane 0.
    actions->setActiveAction(menu->action(27250));
    EXPECT_EQ(status->pane_text(0), QStringLiteral("Export"));
    actions->setActiveAction(menu->action(27253));
    EXPECT_EQ(status->pane_text(0), QStringLiteral("View file"));
    // The idle text changes meanwhile; it shows once the tip goes.
    status->set_idle_text(QStringLiteral("4 file(s)"));
    // The new idle text waits while a tip is shown.
    EXPECT_EQ(status->pane_text(0), QStringLiteral("View file"));
    actions->close();
    menu->setActiveAction(nullptr);
    // Lets the events from closing the menu arrive before pane 0 is read.
    QApplication::processEvents();
    EXPECT_EQ(status->pane_text(0), QStringLiteral("4 file(s)"));

    // Only the first line of a tip is shown.
    QStatusTipEvent tip(QStringLiteral("first\nsecond"));
    // A tip sent to the menu reaches pane 0 the same way a hovered item's does; of "first\nsecond"
    // only "first" stays.
    QApplication::sendEvent(menu, &tip);
    EXPECT_EQ(status->pane_text(0), QStringLiteral("first"));
    // An empty tip clears the shown one, and pane 0 goes back to the latest idle text.
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(menu, &none);
    EXPECT_EQ(status->pane_text(0), QStringLiteral("4 file(s)"));
}

TEST_F(DialogBarsTest, NoSizeGripNoContextMenuAndPanesInRange) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(status->isSizeGripEnabled());
    EXPECT_EQ(status->findChild<QSizeGrip*>(), nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), status->mapToGlobal(QPoint(2, 2)));
    // The event starts ignored, so isAccepted afterwards shows that the bar itself took it.
    event.ignore();
    QApplication::sendEvent(status, &event);
    EXPECT_TRUE(event.isAccepted()) << "taken by the bar, not handed on to the dialog";
    // Taking the event opened no popup menu.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // The second argument gives the number of panes.
    CDialogStatusBar two(&dialog, 2);
    EXPECT_EQ(two.pane_count(), 2);
    two.set_pane_text(1, QStringLiteral("right"));
    // Index 5 is out of range for two panes: the set is dropped and the read below gives an empty
    // string.
    two.set_pane_text(5, QStringLiteral("nowhere"));
    EXPECT_EQ(two.pane_text(1), QStringLiteral("right"));
    EXPECT_EQ(two.pane_text(5), QString());
}

}  // namespace
