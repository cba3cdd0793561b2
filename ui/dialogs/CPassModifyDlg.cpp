/*
 * Builds and runs the password change dialog: three password fields under their labels, an
 * explanation, a reminder button and OK/Cancel. translate sets every text, and it runs again on
 * each language change. accept first checks that the new password and its confirmation match. It
 * then checks the new one's length with check_new_password, and only then passes old and new to
 * DataMan::modify_user_password; the dialog closes only when that returns 0. The reminder button
 * edits a reminder text kept in the dialog and saves it to the login profile under the current
 * login name.
 */
#include "ui/dialogs/CPassModifyDlg.h"

#include "client/session.h"
#include "client/setup_checks.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CPassReminderDlg.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/CPasswordEdit.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CPassModifyDlg::CPassModifyDlg(QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      old_(new CPasswordEdit(this, CPasswordEdit::Kind::existing_password)),
      new_(new CPasswordEdit(this)),
      confirm_(new CPasswordEdit(this)),
      explanation_(new QLabel(this)),
      reminder_button_(new QPushButton(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    explanation_->setObjectName(QString::number(EXPLANATION_ID));
    explanation_->setWordWrap(true);
    reminder_button_->setObjectName(QString::number(REMINDER_ID));
    // Without this the focused reminder button could become the default button and take the Enter
    // meant for OK.
    reminder_button_->setAutoDefault(false);
    connect(reminder_button_, &QPushButton::clicked, this, &CPassModifyDlg::on_reminder);
    auto* grid = new QGridLayout;
    const int field_ids[3] = {OLD_ID, NEW_ID, CONFIRM_ID};
    const int label_ids[3] = {OLD_LABEL_ID, NEW_LABEL_ID, CONFIRM_LABEL_ID};
    CPasswordEdit* fields[3] = {old_, new_, confirm_};
    for (int i = 0; i < 3; ++i) {
        fields[i]->setObjectName(QString::number(field_ids[i]));
        fields[i]->setMaxLength(PASSWORD_MAX);
        labels_[i] = new QLabel(this);
        labels_[i]->setObjectName(QString::number(label_ids[i]));
        labels_[i]->setBuddy(fields[i]);
        grid->addWidget(labels_[i], i, 0);
        grid->addWidget(fields[i], i, 1);
    }
    grid->addWidget(reminder_button_, 3, 1, Qt::AlignLeft);
    // ok_cancel_buttons fills ok_ and cancel_, so translate, which sets their texts, must run
    // after this line.
    auto* buttons = ok_cancel_buttons(this, ok_, cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation_);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    setMinimumWidth(460);
    translate();
}

void CPassModifyDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    // The explanation ends with the too-short message, formatted with PASSWORD_MIN_CHARACTERS.
    explanation_->setText(dialog_text(EXPLANATION_ID) +
                          to_qstring(tr_format_values(TEXT_PASSWORD_TOO_SHORT, PASSWORD_MIN_CHARACTERS)));
    const int label_ids[3] = {OLD_LABEL_ID, NEW_LABEL_ID, CONFIRM_LABEL_ID};
    CPasswordEdit* fields[3] = {old_, new_, confirm_};
    for (int i = 0; i < 3; ++i) {
        labels_[i]->setText(qtr(label_ids[i]));
        fields[i]->setAccessibleName(qtr(label_ids[i]));
    }
    reminder_button_->setText(qtr(REMINDER_ID));
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CPassModifyDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CPassModifyDlg::accept() {
    Secret old_password = old_->secret();
    Secret new_password = new_->secret();
    Secret confirmation = confirm_->secret();
    if (!(new_password == confirmation)) {
        seams_.messages->show(this, TEXT_PASSWORD_MISMATCH, {}, MB_OK | MB_ICONWARNING);
        return;
    }
    // A nonzero result means the new password was refused, with the reason left in the last error.
    // For TEXT_PASSWORD_TOO_SHORT the message gets PASSWORD_MIN_CHARACTERS as its number; any
    // other code gets PASSWORD_MAX_CHARACTERS.
    if (check_new_password(new_password.view())) {
        const int code = get_last_error();
        const size_t limit =
            code == TEXT_PASSWORD_TOO_SHORT ? PASSWORD_MIN_CHARACTERS : PASSWORD_MAX_CHARACTERS;
        seams_.messages->show(this, code, {QString::number(limit)}, MB_OK | MB_ICONWARNING);
        return;
    }
    // The engine alone knows whether the old password is right; its refusal was shown.
    if (DataMan::modify_user_password(old_password, new_password)) return;
    QDialog::accept();
}

void CPassModifyDlg::on_reminder() {
    std::string login;
    // When the login name can't be read, the reminder is edited and saved under an empty name.
    if (DataMan::get_cur_user_login_name(login)) login.clear();
    const std::string name = to_utf8(to_qstring(login).left(PASSWORD_MAX));
    // reminder_ lives as long as the dialog, so a second click resumes the last edit; it is saved
    // only when the user confirmed the reminder dialog.
    if (edit_pass_reminder(name, reminder_, this) == 0) (void)save_pass_reminder(name, reminder_);
}
