/*
 * Runs the login dialog. The constructor loads the login profile, fills the editable combo with
 * the profile's login names (duplicates dropped, sorted) and puts the last login in its edit
 * field. Each edit of the name is filtered to permitted characters in lower case. refresh_user
 * then shows the stored user name and enables the reminder button when the profile holds a
 * reminder for the name, and update_ok enables OK only when both a login and a password are
 * present. accept hands the login to DataMan::log_in; on success, record_login stores the holder
 * name and the user and coffer lists in the profile before the dialog closes.
 */
#include "ui/dialogs/CLoginDlg.h"

#include "client/first_store.h"
#include "client/session.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CLanguageDlg.h"
#include "ui/dialogs/CPassReminderDlg.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/CPasswordEdit.h"
#include "ui/shell/input_filter.h"
#include "ui/shell/program_pictures.h"
#include "ui/shell/qt_text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Drops only trailing whitespace: "anna  " gives "anna", while "  anna" keeps its leading spaces.
QString trimmed_right(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    return text.left(end);
}

}  // namespace

CLoginDlg::CLoginDlg(QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      banner_(new QLabel(this)),
      user_label_(new QLabel(this)),
      password_label_(new QLabel(this)),
      login_(new QComboBox(this)),
      user_name_(new QLineEdit(this)),
      password_(new CPasswordEdit(this, CPasswordEdit::Kind::existing_password)),
      reminder_(new QPushButton(this)),
      language_(new QPushButton(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    banner_->setObjectName(QString::number(BANNER_ID));
    banner_->setPixmap(login_banner());
    banner_->setAlignment(Qt::AlignCenter);
    user_label_->setObjectName(QString::number(USER_LABEL_ID));
    password_label_->setObjectName(QString::number(PASSWORD_LABEL_ID));
    login_->setObjectName(QString::number(LOGIN_ID));
    login_->setEditable(true);
    // Typed names never join the drop-down, which holds only the names read from the profile.
    login_->setInsertPolicy(QComboBox::NoInsert);
    login_->lineEdit()->setMaxLength(LOGIN_MAX);
    user_name_->setObjectName(QString::number(USER_NAME_ID));
    // The user name only reflects the profile's entry for the typed login, so it can't be edited
    // or focused.
    user_name_->setReadOnly(true);
    user_name_->setFocusPolicy(Qt::NoFocus);
    password_->setObjectName(QString::number(PASSWORD_ID));
    password_->setMaxLength(LOGIN_MAX);
    reminder_->setObjectName(QString::number(REMINDER_ID));
    // Neither side button becomes the default button when it gets focus, so Enter in the dialog is
    // not taken by them.
    reminder_->setAutoDefault(false);
    language_->setObjectName(QString::number(LANGUAGE_ID));
    language_->setAutoDefault(false);
    user_label_->setBuddy(login_);
    password_label_->setBuddy(password_);

    auto* grid = new QGridLayout;
    grid->addWidget(user_label_, 0, 0);
    grid->addWidget(login_, 0, 1);
    grid->addWidget(user_name_, 0, 2);
    grid->addWidget(password_label_, 1, 0);
    grid->addWidget(password_, 1, 1);
    grid->addWidget(reminder_, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    auto* buttons = ok_cancel_buttons(this, ok_, cancel_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(language_);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(banner_);
    layout->addLayout(grid);
    layout->addLayout(bottom);
    // The dialog is never narrower than the banner picture plus 24 pixels of margin.
    setMinimumWidth(banner_->pixmap().width() + 24);

    // Fires on typing and on setEditText. The filter runs first, so the user name is looked up
    // with the cleaned text.
    connect(login_, &QComboBox::editTextChanged, this, [this] {
        filter_login();
        refresh_user();
    });
    // Picking a name from the drop-down refreshes the user name without going through the filter.
    connect(login_, &QComboBox::textActivated, this, [this] { refresh_user(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { update_ok(); });
    connect(reminder_, &QPushButton::clicked, this, &CLoginDlg::on_reminder);
    connect(language_, &QPushButton::clicked, this, &CLoginDlg::on_language);

    // The profile is loaded before translate, which puts its holder name in the title, and before
    // its login names are read.
    profile_.load();
    translate();
    const QString last = to_qstring(profile_.last_login()).left(LOGIN_MAX);
    {
        // Signals are blocked while the combo is filled, so the handlers don't run once per item.
        // filter_login and refresh_user then run once after the block ends.
        QSignalBlocker quiet(login_);
        QStringList names;
        for (const std::string& n : profile_.login_names()) {
            const QString name = to_qstring(n);
            if (!names.contains(name)) names.append(name);
        }
        names.sort();
        login_->addItems(names);
        login_->setEditText(last);
    }
    filter_login();
    refresh_user();
    // With a name already in place the user only has to type the password.
    if (!login_->currentText().isEmpty())
        password_->setFocus();
    else
        login_->setFocus();
}

void CLoginDlg::suggest_login(const QString& login) {
    if (login.isEmpty()) return;
    // setEditText raises editTextChanged, so the suggested name is filtered and its user name
    // refreshed like a typed one.
    login_->setEditText(login.left(LOGIN_MAX));
    password_->setFocus();
}

bool CLoginDlg::is_login_character(QChar c) {
    const char16_t u = c.unicode();
    // Only ASCII letters, digits, underscore and hyphen pass; an accented letter or a space is
    // refused.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

void CLoginDlg::translate() {
    QString title = qtr(TEMPLATE_ID);
    const std::string holder = profile_.holder_name();
    // The title becomes "title - holder" only when the profile knows a holder name.
    if (!holder.empty()) title += QStringLiteral(" - ") + to_qstring(holder);
    setWindowTitle(title);
    user_label_->setText(qtr(USER_LABEL_ID));
    password_label_->setText(qtr(PASSWORD_LABEL_ID));
    login_->setAccessibleName(qtr(USER_LABEL_ID));
    login_->lineEdit()->setAccessibleName(qtr(USER_LABEL_ID));
    password_->setAccessibleName(qtr(PASSWORD_LABEL_ID));
    reminder_->setText(qtr(REMINDER_ID));
    language_->setText(qtr(LANGUAGE_ID));
    ok_->setText(qtr(OK_TEXT_ID));
    cancel_->setText(qtr(CANCEL_TEXT_ID));
}

void CLoginDlg::changeEvent(QEvent* event) {
    // Relabels every control when Qt delivers a LanguageChange event, for example after a switch
    // made in the language dialog opened from here.
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CLoginDlg::filter_login() {
    // Every character is checked, so a pasted name loses its refused characters too; what
    // stays is shown in lower case, as login names are kept.
    QLineEdit* edit = login_->lineEdit();
    // The predicate judges the character at length - 1, the last one of the part being checked.
    filter_edit_text(
        edit, [](const QString& text, qsizetype length) { return is_login_character(text[length - 1]); });
    const QString text = edit->text();
    const QString lower = text.toLower();
    if (lower != text) {
        // After filtering only ASCII remains, so lowering keeps the length and the old caret index
        // stays valid. The blocker stops setText from re-entering this method through
        // editTextChanged.
        const int caret = edit->cursorPosition();
        QSignalBlocker quiet(login_);
        edit->setText(lower);
        edit->setCursorPosition(caret);
    }
}

void CLoginDlg::refresh_user() {
    const QString login = trimmed_right(login_->currentText().left(LOGIN_MAX));
    // The field is cleared first, so an empty login leaves it empty.
    user_name_->clear();
    const std::string name = to_utf8(login);
    if (!login.isEmpty()) user_name_->setText(to_qstring(profile_.user_name(name)));
    // Enabled only for a non-empty login whose profile entry has a non-empty reminder.
    reminder_->setEnabled(!login.isEmpty() && !profile_.reminder(name).empty());
    update_ok();
}

void CLoginDlg::update_ok() {
    const QString login = trimmed_right(login_->currentText().left(LOGIN_MAX));
    // A login made only of spaces counts as empty and keeps OK disabled.
    ok_->setEnabled(!login.isEmpty() && !password_->text().isEmpty());
}

void CLoginDlg::on_reminder() {
    const QString login = trimmed_right(login_->currentText().left(LOGIN_MAX));
    (void)show_pass_reminder(to_utf8(login), this);
}

void CLoginDlg::on_language() {
    // Modal and on the stack. A language switch made in it reaches this dialog through
    // changeEvent.
    CLanguageDlg dlg(this);
    dlg.exec();
}

void CLoginDlg::accept() {
    const std::string login = to_utf8(login_->currentText().left(LOGIN_MAX));
    // An empty name shows the mandatory-login warning and leaves the dialog open.
    if (login.empty()) {
        seams_.messages->show(this, TEXT_USER_LOGIN_MANDATORY, {}, MB_OK | MB_ICONWARNING);
        return;
    }
    Secret password = password_->secret();
    // A refusal was shown by the client; the user tries again on an empty field rather than
    // editing a password that cannot be seen.
    if (DataMan::log_in(login, password)) {
        // A user locked out comes back after the lock, often after a restart: the name is
        // offered again as after a good login. Other refusals leave nothing behind.
        if (DataMan::login_locked_until() != 0 && profile_.set_last_login(login) == 0) (void)profile_.save();
        password_->clear();
        password_->setFocus();
        return;
    }
    // The login is recorded while the dialog is still open, before QDialog::accept closes it.
    record_login(login);
    QDialog::accept();
}

void CLoginDlg::record_login(const std::string& login) {
    std::string holder_name;
    // A nonzero result means no holder name was read, so any partial text is dropped before it
    // reaches the title or the profile.
    if (DataMan::get_holder_name(holder_name)) holder_name.clear();
    // The owner window's title changes only when there is a parent and a holder name, which is cut
    // to HOLDER_NAME_MAX.
    if (!holder_name.empty() && parentWidget())
        parentWidget()->window()->setWindowTitle(QStringLiteral("Cofferette - ") +
                                                 to_qstring(holder_name).left(LoginProfile::HOLDER_NAME_MAX));
    xml user_list, coffer_list;
    // Each store is open only while its list is built: one that was already open stays open, and
    // one opened here is closed again. This leaves the session's open state as it found it.
    const bool coffer_was_open = DataMan::is_cur_coffer_open();
    // Opening returns 0 on success. A failed build clears the partly filled list, and a failed
    // open leaves the list empty.
    if (DataMan::open_cur_coffer() == 0 && DataMan::build_user_list(user_list)) user_list.clear();
    if (!coffer_was_open) (void)DataMan::close_cur_coffer();
    const bool user_was_open = DataMan::is_cur_user_open();
    if (DataMan::open_cur_user() == 0 && DataMan::build_coffer_list(coffer_list)) coffer_list.clear();
    if (!user_was_open) DataMan::close_cur_user();
    // The profile only helps the next login; a failure to keep it does not undo this one.
    if (profile_.record_login(login, FIRST_STORE_COFFER, holder_name, user_list, coffer_list) == 0)
        (void)profile_.save();
}
