// "Password reminder": a free text that helps the user remember the password, kept only
// in this computer's login profile and never sent anywhere. The dialog edits or shows a
// text its caller holds; the three functions below are how the other dialogs reach it.
#pragma once

#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class CPassReminderDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_PASS_REMINDER_DLG_TITLE;
    static constexpr int EXPLANATION_ID = TEXT_PASS_REMINDER_DLG_EXPLANATION;
    static constexpr int REMINDER_ID = 27422;
    static constexpr int REMINDER_MAX = 1024;

    CPassReminderDlg(QString& text, bool read_only, QWidget* parent = nullptr);

    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();

    QString& text_;
    QLabel* explanation_;
    QPlainTextEdit* reminder_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Shows the user's saved reminder read-only. 1 (nothing shown) for an empty login name.
int show_pass_reminder(const std::string& login_name, QWidget* parent = nullptr);
// Edits a reminder in text; an empty text starts from the user's saved reminder. 0 when the
// user confirmed (text holds the edit), 1 otherwise.
int edit_pass_reminder(const std::string& login_name, QString& text, QWidget* parent = nullptr);
// Stores the text as the user's reminder in the login profile. 1 for an empty login name.
[[nodiscard]] int save_pass_reminder(const std::string& login_name, const QString& text);
