// The login, login list, language, password change and reminder dialogs against a real
// store with the engine running in this process.
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/login_profile.h"
#include "client/session.h"
#include "codec/document_file.h"
#include "codec/key_file.h"
#include "codec/settings.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/vault_fixture.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CLanguageDlg.h"
#include "ui/dialogs/CLoginDlg.h"
#include "ui/dialogs/CLoginListDlg.h"
#include "ui/dialogs/CPassModifyDlg.h"
#include "ui/dialogs/CPassReminderDlg.h"
#include "ui/shell/CPasswordEdit.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

using testsupport::VAULT_LOGIN;
// The login dialogs take letters and digits only: the fixture's user gets this password.
constexpr const char* VAULT_PASSWORD = "alicepass";

class LoginDialogsTest : public testsupport::VaultFixture {
protected:
    // Runs after the fixture's own set-up and gives the fixture's user a password of letters and
    // digits only. The change is made while the fixture's session is still open; logout then
    // leaves every test facing a login dialog with no session. Clearing the recorder drops the
    // exchanges made so far, so each test counts only its own messages and commands.
    void SetUp() override {
        VaultFixture::SetUp();
        // A fatal failure in the base set-up leaves no usable store, and calling the engine on it
        // would only add confusing failures.
        if (HasFatalFailure()) return;
        ASSERT_EQ(DataMan::modify_user_password(Secret(testsupport::VAULT_PASSWORD), Secret(VAULT_PASSWORD)),
                  0);
        DataMan::logout();
        recorder->clear();
    }
    // Several tests switch the language to Hungarian, and later tests expect English texts such as
    // "Login", so the language is set back before the base tear-down.
    void TearDown() override {
        tr_set_language(LANG_ENGLISH);
        VaultFixture::TearDown();
    }

    // Types the login and password into the dialog and presses OK.
    void log_in(CLoginDlg& dlg, const QString& login, const QString& password) {
        // Each field is cleared before typing, so a name left by an earlier try or filled in from
        // the profile is not added to; control 1 is the OK button.
        dlg.login_box()->lineEdit()->clear();
        QTest::keyClicks(dlg.login_box()->lineEdit(), login);
        dlg.password_edit()->clear();
        QTest::keyClicks(dlg.password_edit(), password);
        QTest::mouseClick(uitest::control<QPushButton>(&dlg, 1), Qt::LeftButton);
    }

    // Each dialog gets its seams from this bundle; messages.calls records the messages a dialog
    // raises by itself, apart from the recorder, which sees engine exchanges and the texts shown.
    uitest::Seams seams_;
};

TEST_F(LoginDialogsTest, FirstLoginFillsTheProfileAndASecondOneListsTheUserOnce) {
    {
        // The scope ends the first dialog before the session and profile are read, so the checks
        // below see what the finished login left behind.
        CLoginDlg dlg(nullptr, seams_.bundle());
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Login"));
        // With no profile written yet the login list is empty, and both OK and the reminder button
        // start disabled.
        EXPECT_EQ(dlg.login_box()->count(), 0);
        EXPECT_EQ(dlg.login_box()->currentText(), QString());
        auto* ok = uitest::control<QPushButton>(&dlg, 1);
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_FALSE(uitest::control<QPushButton>(&dlg, CLoginDlg::REMINDER_ID)->isEnabled());
        uitest::grab_to_png(&dlg, QStringLiteral("login-en"));

        // A space or any other refused character goes as it is typed; capitals are lowered.
        QTest::keyClicks(dlg.login_box()->lineEdit(), QStringLiteral("Al ic"));
        // insert() puts the accented letter in without a key event; the filter handles inserted
        // text like typed keys. Traced: "A" is lowered to "a", "l" stays, the space goes, "i" and
        // "c" stay, "é" goes and "e" stays, giving "alice".
        dlg.login_box()->lineEdit()->insert(QStringLiteral(u"\u00e9"));
        QTest::keyClicks(dlg.login_box()->lineEdit(), QStringLiteral("e"));
        EXPECT_EQ(dlg.login_box()->currentText(), QStringLiteral("alice"));
        // A name alone does not enable OK; it needs a password as well.
        EXPECT_FALSE(ok->isEnabled());
        QTest::keyClicks(dlg.password_edit(), QString::fromLatin1(VAULT_PASSWORD));
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // A successful login shows no message at all.
        EXPECT_TRUE(recorder->shown().empty());
    }
    EXPECT_TRUE(DataMan::is_logged_in());
    // The buffer is sized by Config::CREDENTIAL_SIZE; of the three outputs, only the third, the
    // user id, is asked for here.
    char user_id[Config::CREDENTIAL_SIZE];
    config().get_credentials(nullptr, nullptr, user_id);
    EXPECT_STREQ(user_id, VAULT_LOGIN);
    EXPECT_EQ(config().get_password().view(), VAULT_PASSWORD);

    LoginProfile profile;
    // Before the first login no profile could be loaded, so a successful load shows the login
    // wrote one.
    ASSERT_TRUE(profile.load());
    EXPECT_EQ(profile.last_login(), VAULT_LOGIN);
    EXPECT_EQ(profile.holder_name(), testsupport::VAULT_USER_NAME);
    EXPECT_EQ(profile.user_name(VAULT_LOGIN), testsupport::VAULT_USER_NAME);
    xml& doc = profile.document();
    // The coffer entry and the user entry each list the other, and the user's last_login names the
    // first store's coffer.
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::at(doc, "login_profile/coffers/coffer"), "client_name"),
              testsupport::VAULT_USER_NAME);
    EXPECT_NE(xml_nodes::at(doc, "login_profile/coffers/coffer/user_list/user"), nullptr);
    EXPECT_NE(xml_nodes::at(doc, "login_profile/users/user/coffer_list/coffer"), nullptr);
    EXPECT_EQ(
        xml_nodes::child_text(xml_nodes::at(doc, "login_profile/users/user/last_login"), "coffer_login_name"),
        FIRST_STORE_COFFER);

    // The second time the name is there and the password has the focus; a pasted name is
    // filtered like a typed one.
    CLoginDlg again(nullptr, seams_.bundle());
    again.show();
    // QApplication::focusWidget() reports only for the active window, so the dialog is made active
    // before the focus check.
    QApplication::setActiveWindow(&again);
    // The title takes the holder name from the profile written by the first login.
    EXPECT_EQ(again.windowTitle(), QStringLiteral("Login - Alice Example"));
    EXPECT_EQ(again.login_box()->currentText(), QStringLiteral("alice"));
    EXPECT_EQ(again.login_box()->count(), 1);
    EXPECT_EQ(uitest::control<QLineEdit>(&again, CLoginDlg::USER_NAME_ID)->text(),
              QStringLiteral("Alice Example"));
    EXPECT_EQ(QApplication::focusWidget(), again.password_edit());
    again.login_box()->lineEdit()->clear();
    // Traced: "B" is lowered to "b", "o" and "b" stay, the space goes, "S" is lowered, "mith"
    // stays and "!" goes, giving "bobsmith".
    QApplication::clipboard()->setText(QStringLiteral("Bob Smith!"));
    again.login_box()->lineEdit()->setFocus();
    QTest::keyClick(again.login_box()->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(again.login_box()->currentText(), QStringLiteral("bobsmith"));
    // The pasted name has no profile entry, so the user-name field is emptied.
    EXPECT_EQ(uitest::control<QLineEdit>(&again, CLoginDlg::USER_NAME_ID)->text(), QString());
    log_in(again, QStringLiteral("alice"), QString::fromLatin1(VAULT_PASSWORD));
    EXPECT_EQ(again.result(), QDialog::Accepted);
    ASSERT_TRUE(profile.load());
    // Logging in again as the same user on the same coffer adds neither a second user element nor
    // a second coffer element.
    EXPECT_EQ(xml_nodes::children(xml_nodes::at(profile.document(), "login_profile/users"), "user").size(),
              1u);
    EXPECT_EQ(
        xml_nodes::children(xml_nodes::at(profile.document(), "login_profile/coffers"), "coffer").size(), 1u);
}

TEST_F(LoginDialogsTest, WrongPasswordKeepsTheDialogAndTheLoginListShowsIt) {
    CLoginDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    // The engine refuses the password, so the dialog stays open and not accepted.
    log_in(dlg, QStringLiteral("alice"), QStringLiteral("wrongpass"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(recorder->shown().size(), 1u);
    EXPECT_EQ(recorder->shown()[0].text, "Invalid password.");
    EXPECT_FALSE(DataMan::is_logged_in());
    // The refused password is gone and the field has the focus for the next try; the name
    // stays.
    EXPECT_TRUE(dlg.password_edit()->text().isEmpty());
    EXPECT_EQ(dlg.focusWidget(), dlg.password_edit());
    EXPECT_EQ(dlg.login_box()->currentText(), QStringLiteral("alice"));
    // With the password field emptied, OK is disabled again.
    EXPECT_FALSE(uitest::control<QPushButton>(&dlg, 1)->isEnabled());
    LoginProfile profile;
    EXPECT_FALSE(profile.load());  // nothing is recorded for a refused login

    // An empty name is refused before anything is sent.
    dlg.login_box()->lineEdit()->clear();
    recorder->clear();
    dlg.accept();
    // The refusal comes through the seams, and the empty exchange list shows no command reached
    // the engine.
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_USER_LOGIN_MANDATORY);
    EXPECT_TRUE(recorder->exchanges().empty());

    log_in(dlg, QStringLiteral("alice"), QString::fromLatin1(VAULT_PASSWORD));
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(DataMan::open_cur_user(), 0);
    CLoginListDlg list;
    list.show();
    EXPECT_EQ(list.windowTitle(), QStringLiteral("Login info"));
    EXPECT_EQ(uitest::control<QLineEdit>(&list, CLoginListDlg::LOGIN_ID)->text(), QStringLiteral("alice"));
    EXPECT_EQ(uitest::control<QLineEdit>(&list, CLoginListDlg::USER_NAME_ID)->text(),
              QStringLiteral("Alice Example"));
    QTreeWidget* rows = list.login_list();
    // ASSERT_GE rather than an exact count leaves room for further rows.
    ASSERT_GE(rows->topLevelItemCount(), 3);  // the fixture's login, the refused one, this one
    EXPECT_EQ(rows->headerItem()->text(2), QStringLiteral("Status"));
    // Row 0 is expected to show this session's coffer as the coffer name with the holder name in
    // brackets; column 2 is the status.
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("Cofferette (Alice Example)"));
    // Logins of the same second may come in either order.
    int refused = 0;
    for (int i = 0; i < rows->topLevelItemCount(); ++i)
        if (rows->topLevelItem(i)->text(2) == QStringLiteral("Invalid password.")) ++refused;
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(rows->topLevelItem(0)->text(0).isEmpty());
    uitest::grab_to_png(&list, QStringLiteral("login-list-en"));
    tr_set_language(LANG_HUNGARIAN);
    CLoginListDlg hungarian;
    uitest::grab_to_png(&hungarian, QStringLiteral("login-list-hu"));
    // The Hungarian title is compared with the translation table rather than a literal, so the
    // test does not depend on the wording of the translation.
    EXPECT_EQ(hungarian.windowTitle(), qtr(CLoginListDlg::TEMPLATE_ID));
}

TEST_F(LoginDialogsTest, RepeatedWrongPasswordsLockTheUserOut) {
    CLoginDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    std::vector<std::string> texts;
    // The loop stops after twelve tries or once two texts are gathered; a shown message whose id
    // is neither of the two below counts as a lockout text.
    for (int i = 0; i < 12 && texts.size() < 2; ++i) {
        // Clearing before each try leaves shown() holding that try's message only.
        recorder->clear();
        log_in(dlg, QStringLiteral("alice"), QStringLiteral("wrongpass"));
        ASSERT_EQ(recorder->shown().size(), 1u);
        // A wrong password, and the warning on the try before the lock, do not lock yet.
        const int id = recorder->shown()[0].text_id;
        // Only the text is kept, for comparison with the reply to the right password below.
        if (id != 11120 && id != TEXT_LOGIN_LAST_TRY) texts.push_back(recorder->shown()[0].text);
    }
    ASSERT_FALSE(texts.empty()) << "no lockout after 12 wrong passwords";
    // Once locked, the right password is refused too, with the same text, and the dialog stays.
    recorder->clear();
    log_in(dlg, QStringLiteral("alice"), QString::fromLatin1(VAULT_PASSWORD));
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(recorder->shown().size(), 1u);
    // After the lock, even the right password gets the first lockout text again.
    EXPECT_EQ(recorder->shown()[0].text, texts[0]);

    // Started again, the login offers the locked-out name as after a good login: the
    // password is all there is to type.
    CLoginDlg again(nullptr, seams_.bundle());
    again.show();
    EXPECT_EQ(again.login_box()->currentText(), QStringLiteral("alice"));
    // The name is prefilled, so the focus goes to the password field.
    EXPECT_EQ(again.focusWidget(), again.password_edit());
    QTest::keyClicks(again.password_edit(), QString::fromLatin1(VAULT_PASSWORD));
    EXPECT_TRUE(uitest::control<QPushButton>(&again, 1)->isEnabled());
}

// Such a password is typed at the login as it stands (no character of it dropped) and opens
// the store and its key file; the password change takes it as the old password, while a new
// password keeps to letters and digits.
TEST_F(LoginDialogsTest, APasswordMadeEarlierWithOtherCharactersIsTypedAndLogsIn) {
    const QString earlier = QStringLiteral("Desk-Pass7");
    // The session is opened as far as the user before the helper gives the user a password with a
    // hyphen, which the new-password field below would not accept.
    ASSERT_EQ(login(VAULT_PASSWORD), 0);
    ASSERT_EQ(DataMan::open_cur_coffer(), 0);
    ASSERT_EQ(DataMan::open_cur_user(), 0);
    give_password_made_earlier(VAULT_PASSWORD, earlier.toStdString());
    // An ASSERT failing inside the helper only returns from the helper, so the test checks for a
    // fatal failure and stops here.
    ASSERT_FALSE(HasFatalFailure());
    DataMan::logout();
    recorder->clear();

    CLoginDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    dlg.login_box()->lineEdit()->clear();
    QTest::keyClicks(dlg.login_box()->lineEdit(), QStringLiteral("alice"));
    QTest::keyClicks(dlg.password_edit(), earlier);
    // Unlike the login name, the password field keeps the hyphen.
    EXPECT_EQ(dlg.password_edit()->text(), earlier);
    // A control character could be no password's: a pasted tab goes.
    dlg.password_edit()->insert(QStringLiteral("\t"));
    EXPECT_EQ(dlg.password_edit()->text(), earlier);
    QTest::mouseClick(uitest::control<QPushButton>(&dlg, 1), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(recorder->shown().empty());
    EXPECT_TRUE(DataMan::is_logged_in());
    // The earlier password also decoded the coffer key, not just the login.
    EXPECT_TRUE(DataMan::has_coffer_key());
    EXPECT_EQ(config().get_password().view(), earlier.toStdString());

    CPassModifyDlg change(nullptr, seams_.bundle());
    change.show();
    auto* old_field = uitest::control<CPasswordEdit>(&change, CPassModifyDlg::OLD_ID);
    auto* new_field = uitest::control<CPasswordEdit>(&change, CPassModifyDlg::NEW_ID);
    QTest::keyClicks(old_field, earlier);
    QTest::keyClicks(new_field, QStringLiteral("New-Pass8"));
    EXPECT_EQ(old_field->text(), earlier);
    // Traced: the old field keeps "Desk-Pass7" whole, while the new field drops the hyphen of
    // "New-Pass8" and leaves "NewPass8".
    EXPECT_EQ(new_field->text(), QStringLiteral("NewPass8"));
    // Rejecting leaves the password unchanged.
    change.reject();
}

TEST_F(LoginDialogsTest, LanguageDialogSwitchesTheOpenLoginDialog) {
    CLoginDlg login(nullptr, seams_.bundle());
    login.show();
    {
        // The dialog lists four languages, marks the current one, English, and gives each an icon.
        CLanguageDlg same(&login);
        same.show();
        ASSERT_EQ(same.language_list()->topLevelItemCount(), 4);
        EXPECT_EQ(same.language_list()->currentItem()->text(0), QStringLiteral("English"));
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(same.language_list()->topLevelItem(i)->icon(0).isNull()) << i;
        uitest::grab_to_png(&same, QStringLiteral("language-en"));
        // Pressing OK without choosing another language gives Rejected, and the login title stays
        // "Login".
        QTest::mouseClick(uitest::control<QPushButton>(&same, 1), Qt::LeftButton);
        EXPECT_EQ(same.result(), QDialog::Rejected);
    }
    EXPECT_EQ(login.windowTitle(), QStringLiteral("Login"));
    EXPECT_EQ(CLanguageDlg::flag_for_name(QStringLiteral(u"\u010cESKY")), 3);
    // A name the dialog does not know, such as "Deutsch", gives -1.
    EXPECT_EQ(CLanguageDlg::flag_for_name(QStringLiteral("Deutsch")), -1);

    // with_modal runs the first function, which opens a modal dialog, and hands that dialog to the
    // second while it runs; choosing row 1 and pressing OK switches the language to Hungarian.
    uitest::with_modal([&] { login.on_language(); },
                       [&](QWidget* modal) {
                           auto* dlg = static_cast<CLanguageDlg*>(modal);
                           dlg->language_list()->setCurrentItem(dlg->language_list()->topLevelItem(1));
                           QTest::mouseClick(uitest::control<QPushButton>(dlg, 1), Qt::LeftButton);
                       });
    EXPECT_EQ(tr_get_language(), LANG_HUNGARIAN);
    // The open login dialog is retranslated in place, so its title and its control 2, the Cancel
    // button, take the Hungarian texts.
    EXPECT_EQ(login.windowTitle(), to_qstring(tr(CLoginDlg::TEMPLATE_ID)));
    EXPECT_NE(login.windowTitle(), QStringLiteral("Login"));
    EXPECT_EQ(uitest::control<QPushButton>(&login, 2)->text(), qtr(CLoginDlg::CANCEL_TEXT_ID));
    uitest::grab_to_png(&login, QStringLiteral("login-hu"));
    CLanguageDlg hungarian;
    uitest::grab_to_png(&hungarian, QStringLiteral("language-hu"));
}

TEST_F(LoginDialogsTest, ReminderIsSavedShownReadOnlyAndEnablesTheLoginButton) {
    // An empty login is refused with 1; carol's reminder is saved without a session and without
    // carol having logged in.
    EXPECT_EQ(save_pass_reminder("", QStringLiteral("x")), 1);
    ASSERT_EQ(save_pass_reminder("carol", QStringLiteral("the blue house")), 0);
    LoginProfile profile;
    ASSERT_TRUE(profile.load());
    EXPECT_EQ(profile.reminder("carol"), "the blue house");

    CLoginDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    auto* reminder = uitest::control<QPushButton>(&dlg, CLoginDlg::REMINDER_ID);
    QTest::keyClicks(dlg.login_box()->lineEdit(), QStringLiteral("alice"));
    // alice has no saved reminder, so the button stays disabled.
    EXPECT_FALSE(reminder->isEnabled());
    dlg.login_box()->lineEdit()->clear();
    QTest::keyClicks(dlg.login_box()->lineEdit(), QStringLiteral("carol"));
    // The button is enabled once the typed name has a saved reminder.
    EXPECT_TRUE(reminder->isEnabled());
    uitest::with_modal([&] { QTest::mouseClick(reminder, Qt::LeftButton); },
                       [&](QWidget* modal) {
                           auto* text = uitest::control<QPlainTextEdit>(modal, CPassReminderDlg::REMINDER_ID);
                           EXPECT_EQ(text->toPlainText(), QStringLiteral("the blue house"));
                           EXPECT_TRUE(text->isReadOnly());
                           uitest::grab_to_png(modal, QStringLiteral("reminder-readonly-en"));
                           static_cast<QDialog*>(modal)->reject();
                       });
    // A user without a reminder gets an empty read-only field.
    uitest::with_modal(
        [&] { EXPECT_EQ(show_pass_reminder("alice"), 0); },
        [&](QWidget* modal) {
            EXPECT_EQ(uitest::control<QPlainTextEdit>(modal, CPassReminderDlg::REMINDER_ID)->toPlainText(),
                      QString());
            static_cast<QDialog*>(modal)->reject();
        });
    // An empty login returns 1 without opening the dialog, so no with_modal is needed.
    EXPECT_EQ(show_pass_reminder(""), 1);

    // Editing starts from the saved text; Cancel keeps the caller's text.
    QString text;
    // Cancel returns 1 and leaves the caller's text empty, even though the dialog opened on the
    // saved text.
    uitest::with_modal([&] { EXPECT_EQ(edit_pass_reminder("carol", text), 1); },
                       [&](QWidget* modal) {
                           auto* edit = uitest::control<QPlainTextEdit>(modal, CPassReminderDlg::REMINDER_ID);
                           EXPECT_EQ(edit->toPlainText(), QStringLiteral("the blue house"));
                           EXPECT_FALSE(edit->isReadOnly());
                           static_cast<QDialog*>(modal)->reject();
                       });
    EXPECT_EQ(text, QString());
    uitest::with_modal([&] { EXPECT_EQ(edit_pass_reminder("carol", text), 0); },
                       [&](QWidget* modal) {
                           auto* edit = uitest::control<QPlainTextEdit>(modal, CPassReminderDlg::REMINDER_ID);
                           // 1100 characters are typed; the returned text holds exactly
                           // REMINDER_MAX characters, so the dialog cuts what goes beyond that.
                           edit->setPlainText(QString(1100, QLatin1Char('r')));
                           uitest::grab_to_png(modal, QStringLiteral("reminder-edit-en"));
                           static_cast<QDialog*>(modal)->accept();
                       });
    EXPECT_EQ(text.size(), CPassReminderDlg::REMINDER_MAX);
    tr_set_language(LANG_HUNGARIAN);
    QString hungarian = QStringLiteral("a k\u00e9k h\u00e1z");
    // Built directly on a Hungarian text only for the screenshot; nothing is checked on it.
    CPassReminderDlg shown(hungarian, false);
    uitest::grab_to_png(&shown, QStringLiteral("reminder-edit-hu"));
}

// Fixture that logs in with the fixture's password and opens the coffer and user, so the password
// change dialog has a session to work on.
class PasswordChangeTest : public LoginDialogsTest {
protected:
    void SetUp() override {
        LoginDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(login(VAULT_PASSWORD), 0);
        ASSERT_EQ(DataMan::open_cur_coffer(), 0);
        ASSERT_EQ(DataMan::open_cur_user(), 0);
        recorder->clear();
    }

    // The fields are filled in the order old, new, confirmation, each cleared first, and then OK
    // is pressed.
    void fill(CPassModifyDlg& dlg, const char* old_password, const char* new_password,
              const char* confirmation) {
        const int ids[3] = {CPassModifyDlg::OLD_ID, CPassModifyDlg::NEW_ID, CPassModifyDlg::CONFIRM_ID};
        const char* texts[3] = {old_password, new_password, confirmation};
        for (int i = 0; i < 3; ++i) {
            auto* edit = uitest::control<CPasswordEdit>(&dlg, ids[i]);
            edit->clear();
            QTest::keyClicks(edit, QString::fromLatin1(texts[i]));
        }
        QTest::mouseClick(uitest::control<QPushButton>(&dlg, 1), Qt::LeftButton);
    }

    // Reads the authentication database straight from the store's encrypted file, finds the user
    // by login name and returns its password_code. EXPECT is used rather than ASSERT because
    // gtest's ASSERT cannot return from a function that returns a value.
    std::string stored_password_code() {
        xml database;
        EXPECT_EQ(xml_load_from_encrypted_file(database, nullptr,
                                               store_file_path(primary, authent_database_file_name()).c_str(),
                                               "authent_database", nullptr),
                  0);
        const xml::node* user = xml_nodes::find_by_child(xml_nodes::at(database, "authent_database/users"),
                                                         "user", "user_login_name", VAULT_LOGIN);
        return xml_nodes::child_text(xml_nodes::child(user, "authentication"), "password_code");
    }
};

TEST_F(PasswordChangeTest, LocalChecksThenTheEngineDecidesAndTheNewPasswordOpensTheKeyFile) {
    CPassModifyDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Modify password"));
    uitest::grab_to_png(&dlg, QStringLiteral("password-change-en"));
    struct Case {
        const char* old_password;
        const char* new_password;
        const char* confirmation;
        int text_id;  // 0: sent to the engine
        const char* arg;
    };
    // Both cases are caught by the dialog itself: a confirmation that differs, and a password
    // shorter than six characters, whose message takes "6" as its argument.
    const Case refused[] = {
        {VAULT_PASSWORD, "newpass1", "newpass2", TEXT_PASSWORD_MISMATCH, nullptr},
        {VAULT_PASSWORD, "short", "short", TEXT_PASSWORD_TOO_SHORT, "6"},
    };
    for (const Case& c : refused) {
        seams_.messages.calls.clear();
        fill(dlg, c.old_password, c.new_password, c.confirmation);
        ASSERT_EQ(seams_.messages.calls.size(), 1u) << c.new_password;
        EXPECT_EQ(seams_.messages.calls[0].text_id, c.text_id);
        if (c.arg) {
            EXPECT_EQ(seams_.messages.calls[0].args, QStringList{QString::fromLatin1(c.arg)});
        }
        // No local refusal reaches the engine.
        EXPECT_TRUE(recorder->exchanges().empty());
        EXPECT_TRUE(dlg.isVisible());
    }
    // A wrong old password is the engine's to refuse; the held key and password stay.
    const std::string code_before = stored_password_code();
    // These values pass the local checks, so the command is sent and the engine refuses the old
    // password; the stored code stays as it was.
    fill(dlg, "wrongold", "sixsix", "sixsix");
    ASSERT_EQ(recorder->exchanges().size(), 1u);
    EXPECT_EQ(recorder->exchanges()[0].command, "modify_user_password");
    ASSERT_EQ(recorder->shown().size(), 1u);
    EXPECT_EQ(recorder->shown()[0].text, "Invalid password.");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(stored_password_code(), code_before);

    // Six characters are enough.
    fill(dlg, VAULT_PASSWORD, "sixsix", "sixsix");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // After the change, the session holds the new password.
    EXPECT_EQ(config().get_password().view(), "sixsix");

    // The stored code is SHA-1 over "login/password" in Base64, as openssl makes it.
    const testsupport::CommandRun reference =
        testsupport::run_command("printf %s 'alice/sixsix' | openssl dgst -sha1 -binary | base64");
    ASSERT_EQ(reference.exit_code, 0);
    // base64 ends its output with a newline, so one is added to the stored code before comparing.
    EXPECT_EQ(stored_password_code() + "\n", reference.output);

    // The new password logs in and opens the user's key file in the store.
    DataMan::logout();
    // After the change the old password no longer logs in.
    EXPECT_NE(login(VAULT_PASSWORD), 0);
    EXPECT_EQ(login("sixsix"), 0);
    // The buffer is zero-filled and larger than the key, so a key read with the new password stays
    // terminated; its length of 32 shows the key file opens with that password.
    char key[40] = {};
    EXPECT_EQ(read_key_file(FIRST_STORE_COFFER, store_file_path(primary, user_key_file_name(VAULT_LOGIN)),
                            "sixsix", key, sizeof key),
              0);
    EXPECT_EQ(std::strlen(key), 32u);

    tr_set_language(LANG_HUNGARIAN);
    CPassModifyDlg hungarian(nullptr, seams_.bundle());
    uitest::grab_to_png(&hungarian, QStringLiteral("password-change-hu"));
}

TEST_F(PasswordChangeTest, ReminderFromThePasswordChangeIsStoredAtOnceUnlessCancelled) {
    CPassModifyDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    auto* button = uitest::control<QPushButton>(&dlg, CPassModifyDlg::REMINDER_ID);
    uitest::with_modal([&] { QTest::mouseClick(button, Qt::LeftButton); },
                       [&](QWidget* modal) {
                           uitest::control<QPlainTextEdit>(modal, CPassReminderDlg::REMINDER_ID)
                               ->setPlainText(QStringLiteral("cancelled"));
                           // A cancelled reminder writes nothing, so no profile exists yet.
                           static_cast<QDialog*>(modal)->reject();
                       });
    LoginProfile profile;
    EXPECT_FALSE(profile.load());
    uitest::with_modal([&] { QTest::mouseClick(button, Qt::LeftButton); },
                       [&](QWidget* modal) {
                           uitest::control<QPlainTextEdit>(modal, CPassReminderDlg::REMINDER_ID)
                               ->setPlainText(QStringLiteral("kept"));
                           static_cast<QDialog*>(modal)->accept();
                       });
    // The reminder was stored when its own dialog was accepted, so rejecting the password change
    // does not undo it.
    dlg.reject();
    ASSERT_TRUE(profile.load());
    EXPECT_EQ(profile.reminder(VAULT_LOGIN), "kept");
}

}  // namespace
