// Menus and commands in the current language. A command's text holds its menu text, an
// accelerator after a tab, then the status tip and the tooltip on lines of their own;
// any part after the first may be missing.
#pragma once

#include <QString>

#include <string_view>

class QAction;
class QMenu;

struct CommandText {
    QString menu_text;    // with its "&" mnemonic
    QString accelerator;  // as shown beside the menu text, e.g. "Ctrl+K"
    QString status_tip;
    QString tooltip;
};

CommandText split_command_text(std::string_view text);

// Translates the popup items of a menu. A popup's data is its text id; a popup without
// one is known by its placeholder text ("?Colors", "?Toolbars", "?AdminUsers"), whose id
// is then kept as its data.
void tr_menu(QMenu* menu);

// Gives the action of command id its translated menu text (the accelerator shown after a
// tab, as menus draw it), status tip and tooltip.
void tr_command(int id, QAction* action);
