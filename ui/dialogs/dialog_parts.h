// Pieces the program's small dialogs share: the OK and Cancel buttons (object names "1"
// and "2", as the control ids of the classic dialogs), texts made for labels, a length
// limit for multi-line edits, and the new language handed to every open window.
#pragma once

#include "core/text_ids.h"

#include <QString>
#include <QStyledItemDelegate>

class QDialog;
class QDialogButtonBox;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// An OK and a Cancel button wired to accept and reject; cancel may be left out (null out).
QDialogButtonBox* ok_cancel_buttons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel,
                                    bool with_cancel = true);

// The text of id for a label: the table's line breaks ("\r\n") as plain line feeds.
QString dialog_text(int id);

// Cuts what is typed or pasted into the edit to at most `characters`.
void limit_plain_text(QPlainTextEdit* edit, int characters);

// Every open window gets a LanguageChange event and shows its texts in the current
// language again; the windows of the program translate themselves in changeEvent.
void retranslate_open_windows();

// True when the program file's full path without its extension occurs in the path (ASCII
// letter case ignored): the program's own place may hold no container.
bool within_program_path(const QString& program_path, const QString& path);

// The dialog's controls disabled while a pack is built and sent, busy set meanwhile; the
// progress window, a child of the dialog, stays usable. The dialog comes to the front again
// at the end.
class BodyDisabled {
public:
    BodyDisabled(QWidget* body, bool& busy);
    ~BodyDisabled();
    BodyDisabled(const BodyDisabled&) = delete;
    BodyDisabled& operator=(const BodyDisabled&) = delete;

private:
    QWidget* body_;
    bool& busy_;
};

// A list's grid: a line below and right of every cell.
class GridDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
