/*
 * Builds a menu bar from popup descriptions and keeps it in the current language. load records
 * each popup by its caption's text id and each command's action by its command id. update_menu_bar
 * then walks those two maps to set every text again, so it works only after load and can be
 * repeated after each language change.
 */
#include "ui/shell/CTranslatedMenuBar.h"

#include "ui/shell/menu_bar_tips.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/translated_menus.h"

#include <QAction>
#include <QMenu>

CTranslatedMenuBar::CTranslatedMenuBar(QWidget* parent) : QMenuBar(parent), tips_(new MenuBarTips(this)) {}

void CTranslatedMenuBar::load(const std::vector<Popup>& popups, const ActionFor& action_for) {
    clear();
    popups_.clear();
    // Only actions the bar made itself (parented to it) are deleted; the window's own actions stay
    // alive.
    for (auto& [id, a] : actions_)
        if (a->parent() == this) delete a;
    actions_.clear();
    for (const Popup& p : popups) {
        QMenu* menu = addMenu(QString());
        menu->setObjectName(QString::number(p.text_id));
        menu->menuAction()->setData(p.text_id);
        popups_[p.text_id] = menu;
        for (int id : p.commands) {
            if (id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* a = action_for ? action_for(id) : nullptr;
            if (!a) {
                a = new QAction(this);
                a->setObjectName(QString::number(id));
            }
            // A command id listed twice leaves only its last action in the map.
            actions_[id] = a;
            menu->addAction(a);
        }
    }
    update_menu_bar();
}

QAction* CTranslatedMenuBar::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* CTranslatedMenuBar::popup(int text_id) const {
    auto it = popups_.find(text_id);
    return it == popups_.end() ? nullptr : it->second;
}

void CTranslatedMenuBar::update_menu_bar(bool recalculate) {
    // Repaints are held off while every text changes, then a single update follows.
    setUpdatesEnabled(false);
    for (auto& [text_id, menu] : popups_) {
        menu->setTitle(qtr(text_id));
        tr_menu(menu);
    }
    for (auto& [id, a] : actions_) tr_command(id, a);
    setUpdatesEnabled(true);
    if (recalculate) {
        updateGeometry();
        adjustSize();
    }
    update();
}
