// "Login info": the logged-in user's previous logins, newest first, with the time, the
// coffer and its client, and what became of each (the text of its status code).
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CLoginListDlg : public QDialog {
public:
    static constexpr int TEMPLATE_ID = 26244;
    static constexpr int LOGIN_ID = 26245;
    static constexpr int USER_NAME_ID = 26247;
    static constexpr int LIST_ID = 26249;
    static constexpr int USER_LABEL_ID = 26261;
    static constexpr int LIST_LABEL_ID = 26262;
    static constexpr int OK_TEXT_ID = 26263;
    static constexpr int COLUMN_TIME_ID = 26256;
    static constexpr int COLUMN_LOGIN_ID = 26258;
    static constexpr int COLUMN_STATUS_ID = 26259;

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
