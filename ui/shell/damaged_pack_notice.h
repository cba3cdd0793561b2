// A pack whose description does not read, as the window shows it: its row marked, and a
// message naming it (id, title when known, folder) where its files would have been shown.
#pragma once

#include "client/catalog_items.h"
#include "ui/shell/ui_seams.h"

#include <QString>
#include <QStringList>

#include <string>

class QWidget;

// The message's text id and texts (names shown with hidden characters visible).
QStringList damaged_pack_args(const DataMan::CatalogItem& pack, int& text_id);
// The message as one text, for a row's tooltip.
QString damaged_pack_text(const DataMan::CatalogItem& pack);
// The row's name: the title, if any, followed by the damage mark.
QString damaged_pack_row_name(const QString& title);
// When the pack with the id is damaged, says so and returns true; false otherwise.
bool refuse_damaged_pack(MessageBoxes& messages, QWidget* parent, const std::string& pack_id);
// Says that the pack with the id is damaged: its stored file's own description did not read,
// whatever the catalog's copy says.
void show_damaged_pack(MessageBoxes& messages, QWidget* parent, const std::string& pack_id);
