/*
 * Turns a damaged pack's catalog entry into what the window shows: a text id with its arguments,
 * filled into one text for a tooltip or shown in an error box, and a row name carrying the damage
 * mark. damaged_pack_args is the single path from the data manager's text to Qt strings, and the
 * tooltip and the message box both use it.
 */
#include "ui/shell/damaged_pack_notice.h"

#include "client/damaged_packs.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/shell/qt_text.h"

QStringList damaged_pack_args(const DataMan::CatalogItem& pack, int& text_id) {
    const DataMan::DamagedPackText t = DataMan::damaged_pack_text(pack);
    text_id = t.text_id;
    QStringList args;
    for (const std::string& a : t.args) args << shown_name(a);
    return args;
}

QString damaged_pack_text(const DataMan::CatalogItem& pack) {
    int text_id = 0;
    const QStringList args = damaged_pack_args(pack, text_id);
    return qtr_fill(text_id, args);
}

QString damaged_pack_row_name(const QString& title) {
    const QString mark = qtr(TEXT_PACK_DAMAGED_MARK);
    // With an empty title the row shows the mark alone, with no leading space.
    return title.isEmpty() ? mark : title + QLatin1Char(' ') + mark;
}

namespace {

void show_damaged(MessageBoxes& messages, QWidget* parent, const DataMan::CatalogItem& pack) {
    int text_id = 0;
    const QStringList args = damaged_pack_args(pack, text_id);
    messages.show(parent, text_id, args, MB_OK | MB_ICONERROR);
}

}  // namespace

bool refuse_damaged_pack(MessageBoxes& messages, QWidget* parent, const std::string& pack_id) {
    DataMan::CatalogItem pack;
    // A nonzero result from the catalog lookup counts as not found, so an empty id, an unknown id
    // or a pack not flagged damaged all return false with no message.
    if (pack_id.empty() || DataMan::catalog_item(pack_id, pack) || !pack.damaged) return false;
    show_damaged(messages, parent, pack);
    return true;
}

void show_damaged_pack(MessageBoxes& messages, QWidget* parent, const std::string& pack_id) {
    // Unlike refuse_damaged_pack, this checks no damaged flag: the entry comes from
    // damaged_pack_item and the message is always shown.
    show_damaged(messages, parent, DataMan::damaged_pack_item(pack_id));
}
