/*
 * Shows the text as password echo and switches to normal echo only while Ctrl is held. revealed
 * reads the echo mode, so every guard against copying, cutting or the context menu depends on it.
 * Losing the focus or the window's activation always switches back. On each textChanged, filter
 * checks the last character of each prefix through the virtual accepts, so a subclass's character
 * rule takes effect.
 */
#include "ui/shell/CPasswordEdit.h"

#include "client/setup_checks.h"
#include "ui/shell/input_filter.h"

#include <QByteArray>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include <string.h>

CPasswordEdit::CPasswordEdit(QWidget* parent, Kind kind) : QLineEdit(parent), kind_(kind) {
    setEchoMode(QLineEdit::Password);
    setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    setDragEnabled(false);
    connect(this, &QLineEdit::textChanged, this, [this] { filter(); });
}

Secret CPasswordEdit::secret() const {
    QByteArray utf8 = text().toUtf8();
    Secret out(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    // The conversion's buffer is ours alone; it goes away wiped.
    explicit_bzero(utf8.data(), static_cast<size_t>(utf8.size()));
    return out;
}

bool CPasswordEdit::accepts(QChar c) const {
    return kind_ == Kind::new_password ? is_new_password_character(c.unicode())
                                       : is_existing_password_character(c.unicode());
}

namespace {

bool copies_text(QKeyEvent* event) {
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut);
}

}  // namespace

bool CPasswordEdit::event(QEvent* event) {
    // Ctrl held to see the text would turn Ctrl+C into a copy of the clear text.
    if (event->type() == QEvent::ShortcutOverride && revealed() &&
        copies_text(static_cast<QKeyEvent*>(event))) {
        // Accepting the override keeps window shortcuts from taking Copy or Cut. The key press
        // then reaches keyPressEvent, which drops it.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CPasswordEdit::keyPressEvent(QKeyEvent* event) {
    if (revealed() && copies_text(event)) {
        event->accept();
        return;
    }
    // Auto-repeats are ignored, so holding Ctrl switches the echo mode once on press and once on
    // release.
    if (event->key() == Qt::Key_Control && !event->isAutoRepeat()) show_clear(true);
    QLineEdit::keyPressEvent(event);
}

void CPasswordEdit::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control && !event->isAutoRepeat()) show_clear(false);
    QLineEdit::keyReleaseEvent(event);
}

void CPasswordEdit::focusOutEvent(QFocusEvent* event) {
    // The release of Ctrl goes elsewhere once the edit has lost the focus.
    show_clear(false);
    QLineEdit::focusOutEvent(event);
}

void CPasswordEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) show_clear(false);
    QLineEdit::changeEvent(event);
}

void CPasswordEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (revealed()) {
        event->accept();
        return;
    }
    QLineEdit::contextMenuEvent(event);
}

void CPasswordEdit::show_clear(bool clear) {
    setEchoMode(clear ? QLineEdit::Normal : QLineEdit::Password);
    update();
}

void CPasswordEdit::filter() {
    filter_edit_text(this,
                     [this](const QString& text, qsizetype length) { return accepts(text[length - 1]); });
}

CStyledPasswordEdit::CStyledPasswordEdit(QWidget* parent) : CPasswordEdit(parent) {}

bool CStyledPasswordEdit::accepts(QChar c) const {
    // Tab (9) is rejected, and space (32) and every character above it are accepted.
    return c.unicode() >= 32;
}
