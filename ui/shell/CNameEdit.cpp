/*
 * Keeps a line edit's text a valid login name. On every textChanged, filter passes
 * filter_edit_text a test of whether the first length characters form a valid name. is_valid_name
 * also works on a name by itself.
 */
#include "ui/shell/CNameEdit.h"

#include "ui/shell/input_filter.h"

namespace {

bool is_name_character(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

}  // namespace

CNameEdit::CNameEdit(QWidget* parent) : QLineEdit(parent) {
    // A login name is read into 64 characters.
    setMaxLength(64);
    connect(this, &QLineEdit::textChanged, this, [this] { filter(); });
}

bool CNameEdit::is_valid_name(const QString& name) {
    // The empty name is invalid, although the edit itself may be empty.
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!is_name_character(name[i])) return false;
        // Rejects "a__b" at index 1, while "a_b_" passes.
        if (name[i] == QLatin1Char('_') && i + 1 < name.size() && name[i + 1] == QLatin1Char('_'))
            return false;
    }
    return true;
}

void CNameEdit::filter() {
    filter_edit_text(this,
                     [](const QString& text, qsizetype length) { return is_valid_name(text.left(length)); });
}
