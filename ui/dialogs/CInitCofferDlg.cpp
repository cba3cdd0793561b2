/*
 * Runs the first-run setup: the constructor builds the profile fields, three folder fields with
 * browse buttons, and the language and reminder buttons, and translate sets every text so that a
 * language change can refresh them. accept checks the profile, then passes the typed folders
 * through read_folders, distinct_places, probe and outside_program_folder in that order, stopping
 * at the first refusal. If the main folder's container already exists, it is taken over after a
 * check of the login and password and a yes/no question. Otherwise the password rule must hold in
 * full, no container may already exist, new parent folders are confirmed, and create_store builds
 * the store. Either success writes the primary container path into the caller's string and ends
 * the dialog.
 */
#include "ui/dialogs/CInitCofferDlg.h"

#include "client/client_host.h"
#include "client/first_store.h"
#include "client/new_store_folders.h"
#include "client/setup_checks.h"
#include "core/dir_ops.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/shell_helpers.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_document.h"
#include "ui/dialogs/CLanguageDlg.h"
#include "ui/dialogs/CPassReminderDlg.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/CNameEdit.h"
#include "ui/shell/CPasswordEdit.h"
#include "ui/shell/qt_text.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The array positions fix the layout: texts_[0] and texts_[4] are the wrapped notes, texts_[5..7]
// label the folder fields, buttons_[0..2] browse for folders_[0..2], buttons_[3] opens the
// language dialog and buttons_[4] the reminder.
constexpr int TEXT_IDS[8] = {TEXT_INIT_COFFER_DLG_PROFILE_NOTE,     TEXT_INIT_COFFER_DLG_NAME_LABEL,
                             TEXT_INIT_COFFER_DLG_LOGIN_LABEL,      TEXT_INIT_COFFER_DLG_PASSWORD_LABEL,
                             TEXT_INIT_COFFER_DLG_FOLDERS_NOTE,     TEXT_INIT_COFFER_DLG_MAIN_FOLDER_LABEL,
                             TEXT_INIT_COFFER_DLG_FIRST_COPY_LABEL, TEXT_INIT_COFFER_DLG_SECOND_COPY_LABEL};
constexpr int BUTTON_IDS[5] = {CInitCofferDlg::BROWSE_MAIN_ID, CInitCofferDlg::BROWSE_FIRST_ID,
                               CInitCofferDlg::BROWSE_SECOND_ID, CInitCofferDlg::LANGUAGE_ID,
                               CInitCofferDlg::REMINDER_ID};
constexpr int FOLDER_IDS[3] = {CInitCofferDlg::MAIN_FOLDER_ID, CInitCofferDlg::FIRST_COPY_ID,
                               CInitCofferDlg::SECOND_COPY_ID};
// The label of each folder field, for its accessible name.
constexpr int FOLDER_LABEL_IDS[3] = {TEXT_INIT_COFFER_DLG_MAIN_FOLDER_LABEL,
                                     TEXT_INIT_COFFER_DLG_FIRST_COPY_LABEL,
                                     TEXT_INIT_COFFER_DLG_SECOND_COPY_LABEL};

// Counts the message boxes the layers below show while it lives, so a failure they did
// not explain gets one message of its own.
class ShownMessages {
public:
    // Puts its own hooks into both the ui and client message-box slots and keeps the earlier ones
    // for the destructor to restore. count_ and the saved hooks are static and shared, so the
    // counting holds for one live instance, and the constructor starts the count at zero.
    ShownMessages() {
        count_ = 0;
        ui_previous_ = ui_hooks().message_box;
        client_previous_ = client_host().message_box;
        ui_hooks().message_box = &ui_box;
        client_host().message_box = &client_box;
    }
    ~ShownMessages() {
        ui_hooks().message_box = ui_previous_;
        client_host().message_box = client_previous_;
    }
    ShownMessages(const ShownMessages&) = delete;
    ShownMessages& operator=(const ShownMessages&) = delete;
    int count() const { return count_; }

private:
    // Counts each ui box, then forwards it to the hook it replaced. With no earlier hook, it
    // leaves the slot empty while ui_message_box runs and then puts itself back.
    static int ui_box(const std::string& text, const std::string& caption, unsigned flags) {
        ++count_;
        if (ui_previous_) return ui_previous_(text, caption, flags);
        ui_hooks().message_box = nullptr;
        const int answer = ui_message_box(text, caption, flags);
        ui_hooks().message_box = &ui_box;
        return answer;
    }
    static int client_box(int text_id, const std::string& text, unsigned flags) {
        if (client_previous_) {
            // A box forwarded to the earlier client hook is counted here, once.
            ++count_;
            return client_previous_(text_id, text, flags);
        }
        // Without a client hook the box goes through the ui hook, which counts it.
        client_host().message_box = nullptr;
        const int answer = host_message_box(text_id, text, flags);
        client_host().message_box = &client_box;
        return answer;
    }

    static inline int count_ = 0;
    static inline int (*ui_previous_)(const std::string&, const std::string&, unsigned) = nullptr;
    static inline int (*client_previous_)(int, const std::string&, unsigned) = nullptr;
};

}  // namespace

// primary is held by reference and written only on success, so the caller's string must outlive
// the dialog.
CInitCofferDlg::CInitCofferDlg(QString& primary, QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      primary_(primary),
      program_path_(QCoreApplication::applicationFilePath()),
      name_(new QLineEdit(this)),
      login_(new CNameEdit(this)),
      password_(new CPasswordEdit(this, CPasswordEdit::Kind::existing_password)),
      group_(new QGroupBox(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    // Controls get their numeric ids as object names; their texts come later from translate.
    for (int i = 0; i < 8; ++i) {
        texts_[i] = new QLabel(this);
        texts_[i]->setObjectName(QString::number(TEXT_IDS[i]));
    }
    texts_[0]->setWordWrap(true);
    texts_[4]->setWordWrap(true);
    for (int i = 0; i < 5; ++i) {
        buttons_[i] = new QPushButton(this);
        buttons_[i]->setObjectName(QString::number(BUTTON_IDS[i]));
        buttons_[i]->setAutoDefault(false);
    }
    for (int i = 0; i < 3; ++i) {
        folders_[i] = new QLineEdit(group_);
        folders_[i]->setObjectName(QString::number(FOLDER_IDS[i]));
        folders_[i]->setMaxLength(FOLDER_MAX);
        // For i below 3, BUTTON_IDS[i] is a browse id, captured by value so that on_browse knows
        // which field to fill.
        const int id = BUTTON_IDS[i];
        connect(buttons_[i], &QPushButton::clicked, this, [this, id] { on_browse(id); });
    }
    connect(buttons_[3], &QPushButton::clicked, this, &CInitCofferDlg::on_language);
    connect(buttons_[4], &QPushButton::clicked, this, &CInitCofferDlg::on_reminder);
    name_->setObjectName(QString::number(NAME_ID));
    name_->setMaxLength(FULL_NAME_MAX);
    login_->setObjectName(QString::number(LOGIN_ID));
    login_->setMaxLength(LOGIN_MAX);
    password_->setObjectName(QString::number(PASSWORD_ID));
    // Longer than the rule allows, so a longer password is refused with the limit named
    // instead of being cut short unseen.
    password_->setMaxLength(PASSWORD_INPUT_MAX);
    texts_[1]->setBuddy(name_);
    texts_[2]->setBuddy(login_);
    texts_[3]->setBuddy(password_);

    auto* profile = new QGridLayout;
    profile->addWidget(texts_[1], 0, 0);
    profile->addWidget(name_, 0, 1, 1, 2);
    profile->addWidget(texts_[2], 1, 0);
    profile->addWidget(login_, 1, 1);
    profile->addWidget(texts_[3], 2, 0);
    profile->addWidget(password_, 2, 1);
    profile->addWidget(buttons_[4], 2, 2);
    profile->setColumnStretch(1, 1);

    auto* places = new QGridLayout(group_);
    places->addWidget(texts_[4], 0, 0, 1, 3);
    for (int i = 0; i < 3; ++i) {
        places->addWidget(texts_[5 + i], i + 1, 0);
        places->addWidget(folders_[i], i + 1, 1);
        places->addWidget(buttons_[i], i + 1, 2);
        texts_[5 + i]->setBuddy(folders_[i]);
    }
    places->setColumnStretch(1, 1);

    auto* buttons = ok_cancel_buttons(this, ok_, cancel_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(buttons_[3]);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(texts_[0]);
    layout->addLayout(profile);
    layout->addWidget(group_);
    layout->addLayout(bottom);
    setMinimumWidth(600);
    // The keyboard walks the fields as they are read: profile, folders, then the buttons.
    QWidget* order[] = {name_,       login_,      password_,   buttons_[4], folders_[0],
                        buttons_[0], folders_[1], buttons_[1], folders_[2], buttons_[2],
                        buttons_[3], ok_,         cancel_};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // Runs after every widget exists, including ok_ and cancel_, which ok_cancel_buttons sets,
    // because translate writes to all of them.
    translate();
    name_->setFocus();
}

// Sets each visible text and accessible name from the text table; it runs once from the
// constructor and again on each LanguageChange event.
void CInitCofferDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    for (int i = 0; i < 8; ++i) texts_[i]->setText(dialog_text(TEXT_IDS[i]));
    for (int i = 0; i < 5; ++i) buttons_[i]->setText(qtr(BUTTON_IDS[i]));
    name_->setAccessibleName(qtr(TEXT_INIT_COFFER_DLG_NAME_LABEL));
    login_->setAccessibleName(qtr(TEXT_INIT_COFFER_DLG_LOGIN_LABEL));
    password_->setAccessibleName(qtr(TEXT_INIT_COFFER_DLG_PASSWORD_LABEL));
    for (int i = 0; i < 3; ++i) {
        folders_[i]->setAccessibleName(qtr(FOLDER_LABEL_IDS[i]));
        // A browse button's accessible name joins its caption and its field's label, so the three
        // buttons can be told apart.
        buttons_[i]->setAccessibleName(qtr(BUTTON_IDS[i]) + QLatin1Char(' ') + qtr(FOLDER_LABEL_IDS[i]));
    }
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CInitCofferDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CInitCofferDlg::on_browse(int button_id) {
    FolderChoice choice =
        seams_.pickers->choose_folder(this, qtr(TEXT_SELECT_FOLDER), QString(),
                                      FOLDER_EDIT_BOX | FOLDER_NEW_DIALOG_STYLE | FOLDER_SHAREABLE);
    // Only a result of 1 fills the field; any other result leaves the typed text as it was.
    if (choice.result != 1) return;
    // Any id other than the main or first browse id fills the second copy field.
    QLineEdit* field = button_id == BROWSE_MAIN_ID    ? folders_[0]
                       : button_id == BROWSE_FIRST_ID ? folders_[1]
                                                      : folders_[2];
    field->setText(choice.path);
}

void CInitCofferDlg::on_language() {
    CLanguageDlg dlg(this);
    dlg.exec();
}

void CInitCofferDlg::on_reminder() {
    (void)edit_pass_reminder(to_utf8(login_->text().left(LOGIN_MAX)), reminder_, this);
}

void CInitCofferDlg::refuse(int text_id, const QString& subject, unsigned flags) {
    // A null subject shows the text with no arguments, while an empty non-null one is passed as
    // one empty argument; MB_OK is always added to flags.
    seams_.messages->show(this, text_id, subject.isNull() ? QStringList() : QStringList{subject},
                          MB_OK | flags);
}

void CInitCofferDlg::refuse_password(int code) {
    // The characters refusal takes no number; a too-short password names PASSWORD_MIN_CHARACTERS,
    // and any other code names PASSWORD_MAX_CHARACTERS.
    if (code == TEXT_PASSWORD_CHARACTERS) return refuse(code, QString(), 0);
    const size_t limit = code == TEXT_PASSWORD_TOO_SHORT ? PASSWORD_MIN_CHARACTERS : PASSWORD_MAX_CHARACTERS;
    refuse(code, QString::number(limit), 0);
}

QString CInitCofferDlg::login_name() const {
    return login_->text().left(LOGIN_MAX);
}

void CInitCofferDlg::accept() {
    const QString name = name_->text().left(FULL_NAME_MAX);
    const QString login = login_->text().left(LOGIN_MAX);
    const Secret password = password_->secret();
    // A nonzero return from a check_ function is a refusal, and the last error supplies the
    // message shown.
    if (check_holder_name(to_utf8(name))) return refuse(get_last_error());
    if (check_login_name(to_utf8(login))) return refuse(get_last_error());
    if (password.empty()) return refuse(TEXT_PASSWORD_MANDATORY);
    // A container taken over keeps the password it was made with, which an earlier rule may
    // have let hold other characters; a new store's password follows the rule in full.
    const int rule = check_new_password(password.view()) ? get_last_error() : 0;
    // A refusal for characters alone is held back: it stops a new store at the later check but
    // does not stop a takeover.
    if (rule && rule != TEXT_PASSWORD_CHARACTERS) return refuse_password(rule);
    if (folders_[0]->text().isEmpty()) return refuse(TEXT_MAIN_CONTAINER_MANDATORY);

    // Each step shows its own refusal and returns false, so accept stops at the first problem;
    // every later step works on the folders that read_folders normalised.
    std::vector<Folder> wanted;
    if (!read_folders(wanted) || !distinct_places(wanted) || !probe(wanted) ||
        !outside_program_folder(wanted))
        return;
    // wanted[0] is the main folder, because it is mandatory and read first.
    if (wanted[0].existed) {
        if (take_over(wanted[0])) QDialog::accept();
        return;
    }
    if (rule) return refuse_password(rule);
    std::vector<std::string> folders;
    for (const Folder& f : wanted) folders.push_back(f.folder);
    int refused = -1;
    // refused names the folder that already holds a container; -1 falls back to the main folder
    // for the message.
    if (check_no_existing_container(folders, refused))
        return refuse(get_last_error(), wanted[refused >= 0 ? static_cast<size_t>(refused) : 0].typed);
    if (confirm_new_folders(wanted) && create_store(wanted)) QDialog::accept();
}

bool CInitCofferDlg::confirm_new_folders(const std::vector<Folder>& wanted) {
    // Asks once for each folder whose missing list makes_parent_folders flags, naming the first
    // missing folder; any answer but Yes stops accept before anything is made.
    for (const Folder& f : wanted) {
        const std::vector<std::string> missing = missing_folders(f.container);
        if (makes_parent_folders(missing) &&
            seams_.messages->show(this, TEXT_MAKE_MISSING_FOLDERS, {f.typed, to_qstring(missing.front())},
                                  MB_YESNO | MB_ICONQUESTION) != ID_YES)
            return false;
    }
    return true;
}

bool CInitCofferDlg::read_folders(std::vector<Folder>& wanted) {
    for (int i = 0; i < 3; ++i) {
        Folder f;
        f.field = folders_[i];
        f.typed = folders_[i]->text().left(FOLDER_MAX);
        // Empty fields are skipped, so wanted keeps field order with the gaps closed: the main
        // folder first, then whichever copies were typed.
        if (f.typed.isEmpty()) continue;  // that copy is not wanted
        if (check_typed_folder(to_utf8(f.typed))) {
            refuse(get_last_error(), f.typed);
            return false;
        }
        f.folder = absolute_folder(to_utf8(f.typed));
        // The true names of an existing folder; a folder still to be made stays as typed.
        std::string expanded = f.folder;
        {
            // The guard keeps a failed expansion from changing the last error; the expanded form
            // is used only when the call returns 0.
            const LastErrorGuard keep;
            if (!f.folder.empty() && path_expand_long(expanded, FOLDER_MAX) == 0) f.folder = expanded;
        }
        while (f.folder.size() > 1 && f.folder.back() == '/') f.folder.pop_back();
        if (f.folder.empty() || f.folder[0] != '/') {
            refuse(TEXT_FOLDER_UNUSABLE, f.typed);
            return false;
        }
        f.container = container_in(f.folder);
        // existed decides between takeover and creation for the main folder.
        f.existed = path_exists(f.container);
        wanted.push_back(std::move(f));
    }
    return true;
}

bool CInitCofferDlg::probe(std::vector<Folder>& wanted) {
    std::vector<std::string> containers;
    for (const Folder& f : wanted) containers.push_back(f.container);
    int refused = -1;
    // A return of 0 means every container folder passed; otherwise refused names the failing
    // index, and -1 falls back to the main folder.
    if (probe_container_folders(containers, refused) == 0) return true;
    refuse(TEXT_FOLDER_NOT_WRITABLE, wanted[refused >= 0 ? static_cast<size_t>(refused) : 0].typed);
    return false;
}

bool CInitCofferDlg::distinct_places(const std::vector<Folder>& wanted) {
    std::string base;
    // The engine's home is the system temp dir joined with FIRST_STORE_COFFER, the same base
    // create_store builds, so both checks see one layout.
    if (get_system_temp_dir(base)) {
        refuse(TEXT_INIT_ERROR);
        return false;
    }
    std::vector<std::string> folders, containers;
    for (const Folder& f : wanted) folders.push_back(f.folder);
    int refused = -1;
    if (new_store_containers(folders, base + "/" + FIRST_STORE_COFFER, containers, refused) == 0) return true;
    // refused is checked against the size of wanted before it is used as an index.
    const size_t i = refused >= 0 && static_cast<size_t>(refused) < wanted.size() ? refused : 0;
    refuse(get_last_error(), wanted[i].typed);
    return false;
}

bool CInitCofferDlg::outside_program_folder(const std::vector<Folder>& wanted) {
    for (const Folder& f : wanted) {
        // Both the resolved folder and the literal typed text are tested against the program's
        // path.
        if (within_program_path(program_path_, to_qstring(f.folder)) ||
            within_program_path(program_path_, f.typed)) {
            refuse(TEXT_FOLDER_UNUSABLE, f.typed);
            return false;
        }
    }
    return true;
}

bool CInitCofferDlg::take_over(const Folder& main) {
    const std::string login = to_utf8(login_->text().left(LOGIN_MAX));
    // The container is taken over only when check_container_takeover accepts this login and
    // password and the user answers Yes; primary_ then gets the container path, not the typed
    // folder.
    if (check_container_takeover(main.container, login, password_->secret())) {
        refuse(get_last_error(), main.typed);
        return false;
    }
    if (seams_.messages->show(this, TEXT_TAKE_OVER_CONTAINER, {main.typed}, MB_YESNO | MB_ICONQUESTION) !=
        ID_YES)
        return false;
    primary_ = to_qstring(main.container);
    return true;
}

bool CInitCofferDlg::create_store(const std::vector<Folder>& wanted) {
    FirstStoreSettings settings;
    settings.name = to_utf8(name_->text().left(FULL_NAME_MAX));
    settings.login_name = to_utf8(login_->text().left(LOGIN_MAX));
    settings.password = password_->secret();
    // For each container, the folders it still needs are recorded before anything is created, so
    // that a failure can remove exactly what this run made.
    std::vector<std::vector<std::string>> made;
    for (const Folder& f : wanted) {
        settings.folders.push_back(f.folder);
        made.push_back(missing_folders(f.container));
    }
    std::string base;
    if (get_system_temp_dir(base)) {
        refuse(TEXT_INIT_ERROR);
        return false;
    }
    settings.home_dir = base + "/" + FIRST_STORE_COFFER;
    // Never one place twice, one container inside another, or the engine's own home.
    std::vector<std::string> containers;
    int refused = -1;
    if (new_store_containers(settings.folders, settings.home_dir, containers, refused)) {
        const size_t i = refused >= 0 && static_cast<size_t>(refused) < wanted.size() ? refused : 0;
        refuse(get_last_error(), wanted[i].typed);
        return false;
    }
    std::string primary;
    int shown = 0;
    int failed = 0;
    {
        // The counter exists only around create_first_store, and the earlier hooks return as soon
        // as the block ends.
        ShownMessages messages;
        failed = create_first_store(settings, primary);
        shown = messages.count();
    }
    if (failed) {
        // The saved error code outlasts the cleanup calls, and the folder lists are removed in
        // reverse order. When no box was shown, the saved code is reported if it is at least
        // ERR_UNKNOWN and has a translation; otherwise TEXT_INIT_ERROR is reported.
        const LastErrorGuard keep;
        const int code = keep.saved();
        // A store half made is no store: what this run made goes again.
        for (auto it = made.rbegin(); it != made.rend(); ++it) remove_made_folders(*it);
        if (shown == 0) refuse(code >= ERR_UNKNOWN && !::tr(code).empty() ? code : TEXT_INIT_ERROR, {}, 0x10);
        return false;
    }
    // The primary path comes from create_first_store, not from the typed folders.
    primary_ = to_qstring(primary);
    // The reminder is kept on this computer only, also an empty one.
    (void)save_pass_reminder(settings.login_name, reminder_);
    return true;
}
