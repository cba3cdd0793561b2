// The login-name edit: deletes every character a login name may not hold as it is typed
// or pasted. A name is lower-case ASCII letters, digits and underscores, never two
// underscores in a row; capitals and other characters are deleted, not converted.
#pragma once

#include <QLineEdit>

class CNameEdit : public QLineEdit {
public:
    explicit CNameEdit(QWidget* parent = nullptr);

    static bool is_valid_name(const QString& name);

private:
    void filter();
};
