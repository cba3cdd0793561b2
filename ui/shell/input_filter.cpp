/*
 * Strips the characters that the prefix check rejects from a line edit's text, keeping the caret
 * at its place.
 */
#include "ui/shell/input_filter.h"

#include <QLineEdit>
#include <QSignalBlocker>

void filter_edit_text(QLineEdit* edit, const PrefixCheck& acceptable) {
    if (!edit->isEnabled() || edit->isReadOnly()) return;
    QString text = edit->text();
    qsizetype caret = edit->cursorPosition();
    bool changed = false;
    // i is a prefix length. A rejected last character is removed without advancing i, so the next
    // character is checked in its place.
    for (qsizetype i = 1; i <= text.size();) {
        if (acceptable(text, i)) {
            ++i;
            continue;
        }
        text.remove(i - 1, 1);
        // Only removals before the caret move it left.
        if (i - 1 < caret) --caret;
        changed = true;
    }
    if (!changed) return;
    // Setting the text would report another change; the filtered text is final.
    QSignalBlocker block(edit);
    edit->setText(text);
    edit->setCursorPosition(static_cast<int>(caret));
}
