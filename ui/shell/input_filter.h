// The filtering that the name and password edits share: characters that may not stand
// where they are are deleted one by one, each time checking the same position again, so
// what remains is what the user typed minus the refused characters.
#pragma once

#include <QString>

#include <functional>

class QLineEdit;

// Whether the first `length` characters of text are acceptable (the last of them is the
// one being checked).
using PrefixCheck = std::function<bool(const QString& text, qsizetype length)>;

// Deletes from the edit every character the check refuses, keeping the caret where the
// user left it (moved back by the characters deleted before it). Nothing happens to a
// disabled or read-only edit.
void filter_edit_text(QLineEdit* edit, const PrefixCheck& acceptable);
