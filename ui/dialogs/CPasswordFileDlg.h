// "Content of password-file": one stored secret of the user (user name, password and/or
// pass phrase, expiry date, notes) under the pack's title. A new record becomes a pack of
// subtype "password_file" in the current folder; for an existing one a changed title is
// sent as a rename and the pack is replaced only when a field of the record changed. When
// building or sending fails, the dialog stays open with what the user typed.
#pragma once

#include "client/password_record.h"
#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>
#include <QString>

#include <optional>

class CStyledPasswordEdit;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class xml;

class CPasswordFileDlg : public QDialog {
public:
    // Ids given as numbers name controls and pictures that show no text of their own, so the text
    // table has no row for them.
    static constexpr int TEMPLATE_ID = TEXT_PASSWORD_FILE_DLG_TITLE;
    static constexpr int TITLE_LABEL_ID = TEXT_PASSWORD_FILE_DLG_TITLE_LABEL;
    static constexpr int TITLE_ID = 27432;
    static constexpr int USER_NAME_LABEL_ID = TEXT_PASSWORD_FILE_DLG_USER_NAME_LABEL;
    static constexpr int USER_NAME_ID = 27434;
    static constexpr int PASSWORD_LABEL_ID = TEXT_PASSWORD_FILE_DLG_PASSWORD_LABEL;
    static constexpr int PASSWORD_ID = 27436;
    static constexpr int PASSPHRASE_LABEL_ID = TEXT_PASSWORD_FILE_DLG_PASSPHRASE_LABEL;
    static constexpr int PASSPHRASE_ID = 27438;
    static constexpr int EXPIRY_LABEL_ID = TEXT_PASSWORD_FILE_DLG_EXPIRY_LABEL;
    static constexpr int EXPIRY_ID = 27440;  // the date and the box that says it is set
    static constexpr int NOTES_LABEL_ID = TEXT_PASSWORD_FILE_DLG_NOTES_LABEL;
    static constexpr int NOTES_ID = 27442;
    static constexpr int HINT_ID = TEXT_PASSWORD_FILE_DLG_HINT;
    static constexpr int GROUP_ID = 27444;
    static constexpr int TITLE_MANDATORY_ID = TEXT_PASSWORD_FILE_DLG_TITLE_MANDATORY;
    static constexpr int SECRET_MANDATORY_ID = TEXT_PASSWORD_FILE_DLG_SECRET_MANDATORY;
    static constexpr int ICON_ID = 27451;
    static constexpr int TITLE_MAX = 256;
    static constexpr int FIELD_MAX = 128;
    static constexpr int NOTES_MAX = 1024;

    // Works on the caller's "password_file" document; the record is new when it holds
    // neither a password nor a pass phrase. An existing record is the current pack.
    CPasswordFileDlg(QWidget* parent, xml& document, const UiSeams& seams = default_seams());

    bool is_new_record() const { return new_record_; }
    void accept() override;
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void translate();
    // The date the field holds, as a time text at midnight without a time zone; empty for none.
    std::string expiry_text() const;
    // The record's fields as typed, without the expiry date.
    DataMan::PasswordRecord typed_record() const;
    // 0 when the record went to the coffer (or nothing needed to go); 1 after a failure.
    int store_new_record();
    int store_existing_record();
    // Tells why the pack could not be built (a cancel needs no message); returns 1.
    int show_build_failure();

    UiSeams seams_;
    xml& document_;
    std::string stored_expiry_;  // the caller's expiry text, empty for none
    bool new_record_;
    bool busy_ = false;
    QWidget* body_;
    QGroupBox* group_;
    QLabel* labels_[6];
    QLineEdit* title_;
    QLineEdit* user_name_;
    CStyledPasswordEdit* password_;
    CStyledPasswordEdit* passphrase_;
    QCheckBox* expiry_set_;
    QDateEdit* expiry_;
    QPlainTextEdit* notes_;
    QLabel* hint_;
    QLabel* icon_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
