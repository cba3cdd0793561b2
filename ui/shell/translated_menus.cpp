/*
 * Turns translated command and popup texts into Qt menu and action texts. split_command_text cuts
 * one text into its parts, and tr_command puts those parts on an action. tr_menu renames a menu's
 * popup items from the id in their data or their placeholder text, and stores the id back so a
 * later call finds it in the data.
 */
#include "ui/shell/translated_menus.h"

#include "core/text_ids.h"
#include "core/translation.h"
#include "ui/shell/qt_text.h"

#include <QAction>
#include <QMenu>

namespace {

// Menu item texts are read into a buffer of this many characters, terminator included.
constexpr qsizetype kItemTextCharacters = 16;

// Gives the text id of a known placeholder, or 0 so the caller leaves the popup alone.
int popup_id_for_placeholder(const QString& text) {
    if (text == QLatin1String("?Colors")) return TEXT_POPUP_COLORS;
    if (text == QLatin1String("?Toolbars")) return TEXT_POPUP_TOOLBARS;
    if (text == QLatin1String("?AdminUsers")) return TEXT_POPUP_ADMIN_USERS;
    return 0;
}

std::string_view cut_at(std::string_view text, char c) {
    size_t at = text.find(c);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

}  // namespace

// For example, "&Open\tCtrl+O\nOpens a file\nOpen" gives "&Open", "Ctrl+O", "Opens a file" and
// "Open". A tab is looked for only on the first line, and any lines after the tooltip are dropped.
CommandText split_command_text(std::string_view text) {
    CommandText out;
    std::string_view first = text;
    std::string_view rest;
    bool has_rest = false;
    if (size_t lf = text.find('\n'); lf != std::string_view::npos) {
        first = text.substr(0, lf);
        rest = text.substr(lf + 1);
        has_rest = true;
    }
    if (size_t tab = first.find('\t'); tab != std::string_view::npos) {
        out.accelerator = to_qstring(first.substr(tab + 1));
        first = first.substr(0, tab);
    }
    out.menu_text = to_qstring(first);
    if (has_rest) {
        out.status_tip = to_qstring(cut_at(rest, '\n'));
        if (size_t lf = rest.find('\n'); lf != std::string_view::npos)
            out.tooltip = to_qstring(cut_at(rest.substr(lf + 1), '\n'));
    }
    return out;
}

void tr_menu(QMenu* menu) {
    if (!menu) return;
    // Only this menu's own actions are visited; the items inside its submenus are not.
    for (QAction* item : menu->actions()) {
        if (!item->menu()) continue;
        int data = item->data().toInt();
        // Only the first 15 characters are compared, which is the buffer size less its terminator;
        // each of the three placeholders fits.
        if (data == 0) data = popup_id_for_placeholder(item->text().left(kItemTextCharacters - 1));
        // A popup that is neither numbered nor a known placeholder keeps its own text
        // rather than taking the text of id 0.
        if (data == 0) continue;
        // The admin users popup takes only the first line of its text, cut before any tab.
        QString text =
            data == TEXT_POPUP_ADMIN_USERS ? to_qstring(cut_at(cut_at(tr(data), '\n'), '\t')) : qtr(data);
        item->setText(text);
        item->setData(data);
    }
}

void tr_command(int id, QAction* action) {
    if (!action) return;
    CommandText text = split_command_text(tr(id));
    QString shown = text.menu_text;
    if (!text.accelerator.isEmpty()) shown += QLatin1Char('\t') + text.accelerator;
    action->setText(shown);
    // Toolbar buttons show the icon text; keep the accelerator out of it.
    QString icon_text = text.menu_text;
    // Only the first '&' is removed, so "&Open" shows as "Open".
    if (qsizetype amp = icon_text.indexOf(QLatin1Char('&')); amp >= 0) icon_text.remove(amp, 1);
    action->setIconText(icon_text);
    action->setStatusTip(text.status_tip);
    action->setToolTip(text.tooltip);
}
