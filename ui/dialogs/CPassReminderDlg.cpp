/*
 * Shows or edits a reminder text in a dialog bound to a QString its caller owns. The text is
 * loaded cut to REMINDER_MAX and written back, cut again, only by accept, so Cancel leaves it as
 * it was. show_pass_reminder shows the saved reminder read-only, and edit_pass_reminder edits a
 * copy and hands it back on OK. save_pass_reminder writes a text to the login profile.
 */
#include "ui/dialogs/CPassReminderDlg.h"

#include "client/login_profile.h"
#include "core/last_error.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPassReminderDlg::CPassReminderDlg(QString& text, bool read_only, QWidget* parent)
    : QDialog(parent),
      text_(text),
      explanation_(new QLabel(this)),
      reminder_(new QPlainTextEdit(this)),
      ok_(nullptr),
      cancel_(nullptr) {
    setObjectName(QString::number(TEMPLATE_ID));
    explanation_->setObjectName(QString::number(EXPLANATION_ID));
    explanation_->setWordWrap(true);
    reminder_->setObjectName(QString::number(REMINDER_ID));
    reminder_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reminder_->setPlainText(text.left(REMINDER_MAX));
    // limit_plain_text is given the same REMINDER_MAX bound that cut the loaded text.
    limit_plain_text(reminder_, REMINDER_MAX);
    if (read_only) {
        reminder_->setReadOnly(true);
        // In read-only use the field also leaves the focus chain.
        reminder_->setFocusPolicy(Qt::NoFocus);
    }
    auto* buttons = ok_cancel_buttons(this, ok_, cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation_);
    layout->addWidget(reminder_, 1);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    translate();
}

void CPassReminderDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    explanation_->setText(dialog_text(EXPLANATION_ID));
    reminder_->setAccessibleName(qtr(TEMPLATE_ID));
    // ok_ and cancel_ were filled by ok_cancel_buttons before translate first runs.
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CPassReminderDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CPassReminderDlg::accept() {
    text_ = reminder_->toPlainText().left(REMINDER_MAX);
    QDialog::accept();
}

int show_pass_reminder(const std::string& login_name, QWidget* parent) {
    if (login_name.empty()) return 1;
    LoginProfile profile;
    profile.load();
    QString text = to_qstring(profile.reminder(login_name));
    // Read-only, so the local text is never written back.
    CPassReminderDlg dlg(text, true, parent);
    dlg.exec();
    return 0;
}

int edit_pass_reminder(const std::string& login_name, QString& text, QWidget* parent) {
    QString copy = text.left(CPassReminderDlg::REMINDER_MAX);
    // An empty text with a known login starts from the saved reminder; if the profile can't be
    // loaded it starts empty.
    if (copy.isEmpty() && !login_name.empty()) {
        LoginProfile profile;
        if (profile.load()) copy = to_qstring(profile.reminder(login_name));
    }
    CPassReminderDlg dlg(copy, false, parent);
    if (dlg.exec() != QDialog::Accepted) return 1;
    text = copy;
    return 0;
}

int save_pass_reminder(const std::string& login_name, const QString& text) {
    if (login_name.empty()) return fail(ERR_BAD_PARAMETER);
    LoginProfile profile;
    profile.load();
    // The || yields 0 or 1: save runs only when set_reminder returned 0, and a nonzero result from
    // either gives 1.
    return profile.set_reminder(login_name, to_utf8(text)) || profile.save();
}
