/*
 * Edits one password record held in a caller's XML document and stores it as a pack. The
 * constructor reads the record, treats it as new when it has neither password nor pass phrase, and
 * fills the fields; for an existing record the title comes from the current pack. accept requires
 * a title and at least one secret, then runs store_new_record or store_existing_record with the
 * body disabled. busy_, handed to BodyDisabled for that span, is what accept, reject and
 * closeEvent check before acting. Both paths build a pack file at a path that PackFileGoes removes
 * when they return, and the dialog closes only when storing returned 0.
 */
#include "ui/dialogs/CPasswordFileDlg.h"

#include "client/catalog_items.h"
#include "client/pack_requests.h"
#include "client/password_file_pack.h"
#include "client/selections.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/ui_hooks.h"
#include "core/xml_document.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/dialogs/pack_build.h"
#include "ui/shell/CPasswordEdit.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Label ids in the order of the fields arrays in the constructor and translate, so index i pairs
// each label with its field.
constexpr int kLabelIds[6] = {CPasswordFileDlg::TITLE_LABEL_ID,    CPasswordFileDlg::USER_NAME_LABEL_ID,
                              CPasswordFileDlg::PASSWORD_LABEL_ID, CPasswordFileDlg::PASSPHRASE_LABEL_ID,
                              CPasswordFileDlg::EXPIRY_LABEL_ID,   CPasswordFileDlg::NOTES_LABEL_ID};

// The date of a stored expiry text, read as it stands (no time zone); null for none.
QDate date_of(const std::string& text) {
    // An empty text skips parsing; a text time_parse can't read gives an unset time and so a null
    // date.
    const Timestamp t = text.empty() ? 0 : time_parse(text);
    if (!time_is_set(t)) return {};
    const DateTime dt = time_split(t);
    // Only the day is kept and any time of day in the text is dropped, so two texts on the same
    // day compare equal.
    return QDate(dt.year, dt.month, dt.day);
}

// The built pack file goes when the scope ends.
struct PackFileGoes {
    std::string path;
    ~PackFileGoes() {
        // The path stays empty until a build fills it, so an early return deletes nothing.
        if (!path.empty() && path_exists(path)) (void)file_delete(path);
    }
};

}  // namespace

CPasswordFileDlg::CPasswordFileDlg(QWidget* parent, xml& document, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      document_(document),
      new_record_(false),
      body_(new QWidget(this)),
      group_(new QGroupBox(body_)),
      title_(new QLineEdit(group_)),
      user_name_(new QLineEdit(group_)),
      password_(new CStyledPasswordEdit(group_)),
      passphrase_(new CStyledPasswordEdit(group_)),
      expiry_set_(new QCheckBox(group_)),
      expiry_(new QDateEdit(group_)),
      notes_(new QPlainTextEdit(group_)),
      hint_(new QLabel(group_)),
      icon_(new QLabel(group_)) {
    // A document of another kind shows as an empty record.
    DataMan::PasswordRecord record;
    (void)DataMan::read_password_record(document_, record);
    new_record_ = record.password.empty() && record.passphrase.empty();
    // Kept as it stands so expiry_text can hand back the stored text while the day is unchanged.
    stored_expiry_ = record.expiry_date.value_or("");
    setObjectName(QString::number(TEMPLATE_ID));
    setSizeGripEnabled(true);
    group_->setObjectName(QString::number(GROUP_ID));
    QWidget* fields[6] = {title_, user_name_, password_, passphrase_, expiry_, notes_};
    for (int i = 0; i < 6; ++i) {
        labels_[i] = new QLabel(group_);
        labels_[i]->setObjectName(QString::number(kLabelIds[i]));
        labels_[i]->setBuddy(fields[i]);
    }
    title_->setObjectName(QString::number(TITLE_ID));
    title_->setMaxLength(TITLE_MAX);
    user_name_->setObjectName(QString::number(USER_NAME_ID));
    user_name_->setMaxLength(FIELD_MAX);
    password_->setObjectName(QString::number(PASSWORD_ID));
    password_->setMaxLength(FIELD_MAX);
    passphrase_->setObjectName(QString::number(PASSPHRASE_ID));
    passphrase_->setMaxLength(FIELD_MAX);
    expiry_set_->setObjectName(QString::number(EXPIRY_ID));
    expiry_->setObjectName(QString::number(EXPIRY_ID));
    expiry_->setCalendarPopup(true);
    expiry_->setDisplayFormat(qt_date_format(locale_date_form()));
    notes_->setObjectName(QString::number(NOTES_ID));
    notes_->setTabChangesFocus(true);
    limit_plain_text(notes_, NOTES_MAX);
    hint_->setObjectName(QString::number(HINT_ID));
    hint_->setWordWrap(true);
    icon_->setObjectName(QString::number(ICON_ID));
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    icon_->setFixedSize(48, 48);

    // The field holds no date unless the record has one; the box beside it says which.
    const QDate expiry = date_of(stored_expiry_);
    expiry_set_->setChecked(expiry.isValid());
    // A record without a date still shows today, but unchecked and disabled; expiry_text ignores
    // the field while the box is unchecked.
    expiry_->setDate(expiry.isValid() ? expiry : QDate::currentDate());
    expiry_->setEnabled(expiry.isValid());
    connect(expiry_set_, &QCheckBox::toggled, expiry_, &QDateEdit::setEnabled);

    user_name_->setText(to_qstring(record.user_name));
    password_->setText(to_qstring(record.password.view()));
    passphrase_->setText(to_qstring(record.passphrase.view()));
    // A new record's title starts empty, so accept will ask for one.
    if (!new_record_) title_->setText(dm_qtext(&DataMan::get_cur_pack_title));
    notes_->setPlainText(to_qstring(record.notes));

    auto* date_row = new QHBoxLayout;
    date_row->addWidget(expiry_set_);
    date_row->addWidget(expiry_, 1);
    auto* grid = new QGridLayout(group_);
    grid->addWidget(icon_, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(labels_[0], 0, 1);
    grid->addWidget(title_, 0, 2);
    grid->addWidget(labels_[1], 1, 1);
    grid->addWidget(user_name_, 1, 2);
    grid->addWidget(labels_[2], 2, 1);
    grid->addWidget(password_, 2, 2);
    grid->addWidget(labels_[3], 3, 1);
    grid->addWidget(passphrase_, 3, 2);
    grid->addWidget(hint_, 4, 2);
    grid->addWidget(labels_[4], 5, 1);
    grid->addLayout(date_row, 5, 2);
    grid->addWidget(labels_[5], 6, 1, Qt::AlignTop);
    grid->addWidget(notes_, 6, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(6, 1);
    auto* body_layout = new QVBoxLayout(body_);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->addWidget(group_, 1);
    // The buttons sit inside body_, so disabling body_ during a store disables OK and Cancel too.
    body_layout->addWidget(ok_cancel_buttons(this, ok_, cancel_));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(body_);
    resize(520, 440);
    // translate runs last because it needs ok_ and cancel_ as filled by ok_cancel_buttons.
    translate();
}

void CPasswordFileDlg::translate() {
    setWindowTitle(qtr_caption(TEMPLATE_ID));
    QWidget* fields[6] = {title_, user_name_, password_, passphrase_, expiry_, notes_};
    for (int i = 0; i < 6; ++i) {
        labels_[i]->setText(qtr(kLabelIds[i]));
        fields[i]->setAccessibleName(qtr_caption(kLabelIds[i]));
    }
    expiry_set_->setAccessibleName(qtr_caption(EXPIRY_LABEL_ID));
    hint_->setText(dialog_text(HINT_ID));
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CPasswordFileDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CPasswordFileDlg::closeEvent(QCloseEvent* event) {
    // Closing is refused while a store is under way.
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CPasswordFileDlg::reject() {
    if (!busy_) QDialog::reject();
}

std::string CPasswordFileDlg::expiry_text() const {
    // An unchecked box or an invalid date gives an empty text, meaning no expiry.
    if (!expiry_set_->isChecked() || !expiry_->date().isValid()) return {};
    const QDate date = expiry_->date();
    // A stored date keeps its own text while the user leaves the day as it was.
    if (date_of(stored_expiry_) == date) return stored_expiry_;
    DateTime dt;
    dt.year = static_cast<uint16_t>(date.year());
    dt.month = static_cast<uint8_t>(date.month());
    dt.day = static_cast<uint8_t>(date.day());
    return time_format(time_build(dt));
}

int CPasswordFileDlg::show_build_failure() {
    const int code = get_last_error();
    // A cancel stays silent; codes from ERR_UNKNOWN up are shown as they are, and any lower code
    // is shown as the generic ERR_FAILED.
    if (code != ERR_CANCELLED)
        seams_.messages->show(this, code >= ERR_UNKNOWN ? code : ERR_FAILED, {}, MB_OK | MB_ICONERROR);
    return 1;
}

DataMan::PasswordRecord CPasswordFileDlg::typed_record() const {
    DataMan::PasswordRecord record;
    record.user_name = to_utf8(user_name_->text());
    record.password = password_->secret();
    record.passphrase = passphrase_->secret();
    record.notes = to_utf8(notes_->toPlainText());
    return record;
}

int CPasswordFileDlg::store_new_record() {
    DataMan::PasswordRecord record = typed_record();
    std::string expiry = expiry_text();
    // Left unset when no date is chosen, so a new record carries no expiry at all.
    if (!expiry.empty()) record.expiry_date = std::move(expiry);
    // From here the caller's document holds the typed record, whether or not the build and send
    // that follow succeed.
    if (DataMan::write_password_record(document_, record)) return show_build_failure();
    ProgressBracket progress(this, Progress::MODE_SENDING);
    // Declared after progress, so the pack file is deleted before the progress bracket ends.
    PackFileGoes pack;
    if (DataMan::build_password_file_pack({}, to_utf8(title_->text()), document_, pack.path,
                                          &progress_notify))
        return show_build_failure();
    // new_pack's result becomes the dialog's result; a nonzero one keeps the dialog open, and
    // show_build_failure is not called for it.
    return DataMan::new_pack(pack.path, std::nullopt,
                             DataMan::pack_subtype_text(DataMan::PackSubtype::password_file),
                             &progress_notify);
}

int CPasswordFileDlg::store_existing_record() {
    const std::string title = to_utf8(title_->text());
    // A rename is sent only when the typed title differs from the pack's; its failure returns 1
    // before any field is compared.
    if (title != dm_text(&DataMan::get_cur_pack_title) && DataMan::rename_pack(title)) return 1;
    // The caller's record changed where the dialog's differs; a cleared date is stored empty.
    DataMan::PasswordRecord typed = typed_record();
    typed.expiry_date = expiry_text();
    xml record;
    bool changed = false;
    // update_password_record puts the merged record into record and reports through changed
    // whether any field differed.
    if (DataMan::update_password_record(document_, typed, record, changed)) return 1;
    // A title change alone ends here with 0: the rename already went and the pack is not rebuilt.
    if (!changed) return 0;
    ProgressBracket progress(this, Progress::MODE_SENDING);
    PackFileGoes pack;
    // The merged record, not document_, is built into the pack under the current pack's id and the
    // typed title.
    if (DataMan::build_password_file_pack(dm_text(&DataMan::get_cur_pack_id), title, record, pack.path,
                                          &progress_notify))
        return show_build_failure();
    return DataMan::replace_pack(pack.path, &progress_notify);
}

void CPasswordFileDlg::accept() {
    // A second OK during a store is turned away.
    if (busy_) return;
    if (title_->text().isEmpty()) {
        seams_.messages->show(this, TITLE_MANDATORY_ID, {}, MB_OK | MB_ICONWARNING);
        title_->setFocus();
        return;
    }
    // One secret is enough; the constructor would treat a record with neither as new.
    if (password_->text().isEmpty() && passphrase_->text().isEmpty()) {
        seams_.messages->show(this, SECRET_MANDATORY_ID, {}, MB_OK | MB_ICONWARNING);
        password_->setFocus();
        return;
    }
    int rc = 0;
    {
        // The braces end BodyDisabled's scope before QDialog::accept, so what it holds for the
        // store is given back before the dialog closes.
        BodyDisabled disabled(body_, busy_);
        rc = new_record_ ? store_new_record() : store_existing_record();
    }
    // What the user typed stays in the dialog after a failure; the failure was shown.
    if (rc == 0) QDialog::accept();
}
