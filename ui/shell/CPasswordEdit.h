// Password edits: the text shows as stars, and in clear only while the Ctrl key is held
// down in the edit, so the user can check what was typed. While it shows in clear, the
// text cannot be copied, cut, dragged or reached through the context menu, and it hides
// again when the edit loses the focus or its window is no longer the active one. Characters a password may
// not hold are deleted as they are typed or pasted.
#pragma once

#include "core/secret.h"

#include <QLineEdit>

// Passwords of the login dialogs. A new password takes ASCII letters and digits only, the
// one rule of every front end; a password asked for to log in or to change from takes every
// character an earlier rule let a password hold (all but control characters), so stores
// made before still open.
class CPasswordEdit : public QLineEdit {
public:
    enum class Kind { new_password, existing_password };
    explicit CPasswordEdit(QWidget* parent = nullptr, Kind kind = Kind::new_password);

    // The text as UTF-8 in a secret: how a password leaves the edit.
    Secret secret() const;

    // Whether the text is shown in clear now.
    bool revealed() const { return echoMode() == QLineEdit::Normal; }

protected:
    virtual bool accepts(QChar c) const;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void show_clear(bool clear);
    void filter();
    Kind kind_;
};

// Passwords and pass phrases kept in password files: any character but control characters.
class CStyledPasswordEdit : public CPasswordEdit {
public:
    explicit CStyledPasswordEdit(QWidget* parent = nullptr);

protected:
    bool accepts(QChar c) const override;
};
