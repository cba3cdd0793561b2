// A window's menu bar in the current language: its popups are known by the text ids of
// their captions and its commands by their command ids, so update_menu_bar can give every
// caption, sub-popup and command its text again after a language change. A button's tip
// shows below it while the pointer rests on it (MenuBarTips).
#pragma once

#include <QMenuBar>

#include <functional>
#include <map>
#include <vector>

class MenuBarTips;
class QAction;
class QMenu;

class CTranslatedMenuBar : public QMenuBar {
public:
    // A top-level popup: its caption's text id and its commands in order (0 a separator).
    struct Popup {
        int text_id;
        std::vector<int> commands;
    };
    // The window's own action for a command id, or null for one the bar makes itself.
    using ActionFor = std::function<QAction*(int id)>;

    explicit CTranslatedMenuBar(QWidget* parent = nullptr);

    // Fills the bar with the popups and translates it. An action the bar makes is named by
    // its command id and belongs to the bar; the window connects to its triggered signal.
    void load(const std::vector<Popup>& popups, const ActionFor& action_for = {});

    // The command's action; null when the bar has no such command.
    QAction* action(int id) const;
    // The top-level popup of the caption's text id; null when none.
    QMenu* popup(int text_id) const;

    // Captions, sub-popups (tr_menu) and commands (tr_command) in the current language.
    // With recalculate the bar is laid out again for the new texts.
    void update_menu_bar(bool recalculate = false);

    MenuBarTips* tips() const { return tips_; }

private:
    MenuBarTips* tips_;
    std::map<int, QAction*> actions_;
    std::map<int, QMenu*> popups_;
};
