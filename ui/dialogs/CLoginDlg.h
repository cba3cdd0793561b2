// "Login": the user's login name (from the names that logged in here before, or typed)
// and password. OK logs in to the program's coffer through the client; the dialog ends
// with OK only after the engine accepted the login, and then records the login in the
// login profile. A refused login leaves it open with the client's message shown.
#pragma once

#include "client/login_profile.h"
#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>

class CPasswordEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CLoginDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_LOGIN_DLG_TITLE;
    static constexpr int LOGIN_ID = 26201;
    static constexpr int USER_NAME_ID = 26202;
    static constexpr int PASSWORD_ID = 26203;
    static constexpr int BANNER_ID = 26220;
    static constexpr int LANGUAGE_ID = TEXT_LOGIN_DLG_LANGUAGE;
    static constexpr int REMINDER_ID = TEXT_LOGIN_DLG_REMINDER;
    static constexpr int USER_LABEL_ID = TEXT_LOGIN_DLG_USER_LABEL;
    static constexpr int PASSWORD_LABEL_ID = TEXT_LOGIN_DLG_PASSWORD_LABEL;
    static constexpr int OK_TEXT_ID = TEXT_LOGIN_DLG_OK;
    static constexpr int CANCEL_TEXT_ID = TEXT_LOGIN_DLG_CANCEL;
    static constexpr int LOGIN_MAX = 16;

    explicit CLoginDlg(QWidget* parent = nullptr, const UiSeams& seams = default_seams());

    // Puts the login name in the field, the focus in the password: the user set up a moment
    // ago is the one who logs in now, whoever logged in here before.
    void suggest_login(const QString& login);

    void accept() override;
    void on_language();
    void on_reminder();

    QComboBox* login_box() const { return login_; }
    CPasswordEdit* password_edit() const { return password_; }
    LoginProfile& profile() { return profile_; }

    // Whether the character may stand in a login name typed here.
    static bool is_login_character(QChar c);

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void refresh_user();
    void update_ok();
    void filter_login();
    void record_login(const std::string& login);

    UiSeams seams_;
    LoginProfile profile_;
    QLabel* banner_;
    QLabel* user_label_;
    QLabel* password_label_;
    QComboBox* login_;
    QLineEdit* user_name_;
    CPasswordEdit* password_;
    QPushButton* reminder_;
    QPushButton* language_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
