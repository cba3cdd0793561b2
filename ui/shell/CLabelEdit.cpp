#include "ui/shell/CLabelEdit.h"

#include <QKeyEvent>

namespace {

bool is_own_key(const QKeyEvent* key) {
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) return true;
    if (key->modifiers() != Qt::ControlModifier) return false;
    return key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_X;
}

}  // namespace

CLabelEdit::CLabelEdit(QWidget* parent) : QLineEdit(parent) {}

bool CLabelEdit::event(QEvent* event) {
    // Accepting the override keeps window shortcuts from taking the key; the key press
    // then comes to the edit, whose own handling copies, pastes, cuts or deletes.
    if (event->type() == QEvent::ShortcutOverride && is_own_key(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CLabelEdit::keyReleaseEvent(QKeyEvent* event) {
    int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) && end_edit) {
        end_edit(key == Qt::Key_Escape);
        return;
    }
    QLineEdit::keyReleaseEvent(event);
}
