/*
 * Shared helpers for the program's small Qt dialogs: the OK and Cancel button box, label texts, a
 * length cap for multi-line edits, and a LanguageChange event sent to every top-level window. Also
 * here are the scope guard that disables a dialog's body while it is busy and a delegate that
 * draws grid lines between cells. The helpers keep no state; each wires itself to the widgets it
 * is given.
 */
#include "ui/dialogs/dialog_parts.h"

#include "ui/shell/qt_text.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

QDialogButtonBox* ok_cancel_buttons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel,
                                    bool with_cancel) {
    // The box is a child of the dialog, so the dialog owns it and deletes it.
    auto* box = new QDialogButtonBox(dialog);
    ok = box->addButton(qtr(TEXT_OK), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    // cancel is always written, so a caller that asks for no Cancel button gets a null and not a
    // leftover pointer.
    cancel = nullptr;
    if (with_cancel) {
        cancel = box->addButton(qtr(TEXT_CANCEL), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("2"));
    }
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QString dialog_text(int id) {
    return qtr(id).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// setPlainText inside the handler fires textChanged again, but by then the text fits and the
// handler returns at once. The cursor is clamped to the new length so it stays valid. For example,
// with a limit of 10, pasting to 15 characters with the cursor at 15 leaves 10 characters and the
// cursor at 10.
void limit_plain_text(QPlainTextEdit* edit, int characters) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, characters] {
        const QString text = edit->toPlainText();
        if (text.size() <= characters) return;
        QTextCursor cursor = edit->textCursor();
        const int position = std::min(cursor.position(), characters);
        edit->setPlainText(text.left(characters));
        cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
    });
}

void retranslate_open_windows() {
    // A window may close while another handles its event; guard each one.
    QList<QPointer<QWidget>> windows;
    // The list is copied into QPointers first, so a window deleted while an earlier one handles
    // its event becomes null and is skipped.
    for (QWidget* w : QApplication::topLevelWidgets()) windows.append(w);
    for (const QPointer<QWidget>& w : windows) {
        if (!w) continue;
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(w, &change);
    }
}

bool within_program_path(const QString& program_path, const QString& path) {
    // A dot in a folder name is no extension.
    const QFileInfo program(program_path);
    // Only the file name's last suffix is cut off: "/opt/app/prog.bin" gives the stem
    // "/opt/app/prog", and a program without a suffix keeps its whole path.
    QString stem = program.absoluteFilePath();
    const QString suffix = program.suffix();
    if (!suffix.isEmpty()) stem.chop(suffix.size() + 1);
    // An empty stem would be contained in every path, so it matches nothing.
    return !stem.isEmpty() && path.contains(stem, Qt::CaseInsensitive);
}

// busy stays true for as long as this object lives; the destructor clears it.
BodyDisabled::BodyDisabled(QWidget* body, bool& busy) : body_(body), busy_(busy) {
    body_->setEnabled(false);
    busy_ = true;
}

BodyDisabled::~BodyDisabled() {
    busy_ = false;
    body_->setEnabled(true);
    // The window is raised and activated after the job so that the dialog, and not the progress
    // window, has the user's attention again.
    body_->window()->raise();
    body_->window()->activateWindow();
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    // save and restore keep the grid pen from reaching whatever the view paints afterwards.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}
