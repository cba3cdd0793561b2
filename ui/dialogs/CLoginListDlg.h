// "Login info": the logged-in user's previous logins, newest first, with the time, the
// coffer and its client, and what became of each (the text of its status code).
#pragma once

#include "core/text_ids.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CLoginListDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_LOGIN_LIST_DLG_TITLE;
    static constexpr int LOGIN_ID = 26245;
    static constexpr int USER_NAME_ID = 26247;
    static constexpr int LIST_ID = 26249;
    static constexpr int USER_LABEL_ID = TEXT_LOGIN_LIST_DLG_USER_LABEL;
    static constexpr int LIST_LABEL_ID = TEXT_LOGIN_LIST_DLG_LIST_LABEL;
    static constexpr int OK_TEXT_ID = TEXT_LOGIN_LIST_DLG_OK;
    static constexpr int COLUMN_TIME_ID = TEXT_LOGIN_LIST_DLG_COLUMN_TIME;
    static constexpr int COLUMN_LOGIN_ID = TEXT_LOGIN_LIST_DLG_COLUMN_LOGIN;
    static constexpr int COLUMN_STATUS_ID = TEXT_LOGIN_LIST_DLG_COLUMN_STATUS;

    explicit CLoginListDlg(QWidget* parent = nullptr);

    QTreeWidget* login_list() const { return list_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void fill();

    QLabel* user_label_;
    QLabel* list_label_;
    QLineEdit* login_;
    QLineEdit* user_name_;
    QTreeWidget* list_;
    QPushButton* ok_;
};
