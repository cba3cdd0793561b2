// The first-run setup dialog: its checks, the write probes and what they leave, the
// takeover of an existing container and the creation of a new store, typed with real keys.
#include "client/first_store.h"
#include "client/login_profile.h"
#include "client/request.h"
#include "client/session.h"
#include "codec/settings.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "engine/config.h"
#include "engine/containers/container_faults.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/vault_fixture.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CInitCofferDlg.h"
#include "ui/dialogs/CPassReminderDlg.h"
#include "ui/shell/CNameEdit.h"
#include "ui/shell/CPasswordEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* PASSWORD = "Secret42word";

struct Fields {
    QString name = QStringLiteral("Alice Example");
    QString login = QStringLiteral("alice");
    QString password = QString::fromLatin1(PASSWORD);
    QString folders[3];
};

// Types every field with key events, as a user would.
void type_fields(CInitCofferDlg& dlg, const Fields& f) {
    const int ids[6] = {CInitCofferDlg::NAME_ID,       CInitCofferDlg::LOGIN_ID,
                        CInitCofferDlg::PASSWORD_ID,   CInitCofferDlg::MAIN_FOLDER_ID,
                        CInitCofferDlg::FIRST_COPY_ID, CInitCofferDlg::SECOND_COPY_ID};
    const QString texts[6] = {f.name, f.login, f.password, f.folders[0], f.folders[1], f.folders[2]};
    for (int i = 0; i < 6; ++i) {
        auto* edit = uitest::control<QLineEdit>(&dlg, ids[i]);
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, texts[i]);
    }
}

void press_ok(CInitCofferDlg& dlg) {
    QTest::mouseClick(uitest::control<QPushButton>(&dlg, 1), Qt::LeftButton);
}

// Every path under root, sorted, for comparing what a run left.
std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

class SetupDialogTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::string base;
        ASSERT_EQ(get_system_temp_dir(base), 0);
        ASSERT_EQ(set_temp_dir(base), 0);
        recorder_ = std::make_unique<testsupport::ClientRecorder>();
        fs::create_directories(path("disks"));
    }
    void TearDown() override {
        container_faults::reset();
        tr_set_language(LANG_ENGLISH);
        recorder_.reset();
        (void)set_temp_dir("");
        TempDirTest::TearDown();
    }

    std::string disk(const std::string& name) { return path("disks/" + name); }
    QString qdisk(const std::string& name) { return QString::fromStdString(disk(name)); }

    uitest::Seams seams_;
    QString primary_;
    std::unique_ptr<testsupport::ClientRecorder> recorder_;
};

TEST_F(SetupDialogTest, EachMissingOrBadFieldIsRefusedInTurn) {
    struct Case {
        const char* what;
        Fields fields;
        int text_id;
        QStringList args;
        unsigned flags;
    };
    auto with = [&](auto change) {
        Fields f;
        f.folders[0] = qdisk("main");
        change(f);
        return f;
    };
    const Case cases[] = {
        {"no name", with([](Fields& f) { f.name.clear(); }), TEXT_NAME_MANDATORY, {}, 0x30},
        {"no login", with([](Fields& f) { f.login.clear(); }), TEXT_LOGIN_MANDATORY, {}, 0x30},
        {"admin", with([](Fields& f) { f.login = QStringLiteral("admin"); }), TEXT_ILLEGAL_LOGIN, {}, 0x30},
        {"no password", with([](Fields& f) { f.password.clear(); }), TEXT_PASSWORD_MANDATORY, {}, 0x30},
        {"five characters",
         with([](Fields& f) { f.password = QStringLiteral("abc12"); }),
         TEXT_PASSWORD_TOO_SHORT,
         {QStringLiteral("6")},
         0},
        // Other characters are kept for a store made earlier, but no new store takes them.
        {"a dash",
         with([](Fields& f) { f.password = QStringLiteral("Desk-Pass7"); }),
         TEXT_PASSWORD_CHARACTERS,
         {},
         0},
        {"no main folder",
         with([](Fields& f) { f.folders[0].clear(); }),
         TEXT_MAIN_CONTAINER_MANDATORY,
         {},
         0x30},
        // Refused with the limit named, never cut to sixteen characters unseen.
        {"seventeen characters",
         with([](Fields& f) { f.password = QStringLiteral("Abcdefgh123456789"); }),
         TEXT_PASSWORD_TOO_LONG,
         {QStringLiteral("16")},
         0},
        // Relative to where the program was started is no place the user chose.
        {"a relative folder",
         with([](Fields& f) { f.folders[1] = QStringLiteral("disks/copy"); }),
         TEXT_FOLDER_NOT_ABSOLUTE,
         {QStringLiteral("disks/copy")},
         0x30},
        {"a folder under a tilde",
         with([](Fields& f) { f.folders[0] = QStringLiteral("~/vault"); }),
         TEXT_FOLDER_NOT_ABSOLUTE,
         {QStringLiteral("~/vault")},
         0x30},
    };
    for (const Case& c : cases) {
        CInitCofferDlg dlg(primary_, nullptr, seams_.bundle());
        dlg.show();
        seams_.messages.calls.clear();
        type_fields(dlg, c.fields);
        press_ok(dlg);
        ASSERT_EQ(seams_.messages.calls.size(), 1u) << c.what;
        EXPECT_EQ(seams_.messages.calls[0].text_id, c.text_id) << c.what;
        EXPECT_EQ(seams_.messages.calls[0].args, c.args) << c.what;
        EXPECT_EQ(seams_.messages.calls[0].flags, c.flags) << c.what;
        EXPECT_TRUE(dlg.isVisible()) << c.what;
        // The fields stay as typed, to be corrected.
        EXPECT_EQ(uitest::control<QLineEdit>(&dlg, CInitCofferDlg::NAME_ID)->text(), c.fields.name) << c.what;
    }
    EXPECT_TRUE(tree(path("disks")).empty());
    EXPECT_TRUE(primary_.isEmpty());
}

TEST_F(SetupDialogTest, NewStoreInThreeFoldersThenLoginWorks) {
    CInitCofferDlg dlg(primary_, nullptr, seams_.bundle());
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    uitest::grab_to_png(&dlg, QStringLiteral("setup-en"));
    Fields f;
    f.folders[0] = qdisk("main");
    f.folders[1] = qdisk("usb/copy1");
    f.folders[2] = qdisk("nas/copy2");
    type_fields(dlg, f);
    // The reminder waits for OK; it is saved with the new store.
    uitest::with_modal([&] { dlg.on_reminder(); },
                       [&](QWidget* modal) {
                           uitest::control<QPlainTextEdit>(modal, CPassReminderDlg::REMINDER_ID)
                               ->setPlainText(QStringLiteral("the usual one"));
                           static_cast<QDialog*>(modal)->accept();
                       });
    LoginProfile profile;
    EXPECT_FALSE(profile.load());
    // "usb" and "nas" are missing as well: a typo would become a new tree, so each is asked
    // about first, and No makes nothing.
    seams_.messages.answers = {ID_YES, ID_NO};
    press_ok(dlg);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    const QStringList asked[] = {{qdisk("usb/copy1"), qdisk("usb")}, {qdisk("nas/copy2"), qdisk("nas")}};
    ASSERT_EQ(seams_.messages.calls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seams_.messages.calls[i].text_id, TEXT_MAKE_MISSING_FOLDERS);
        EXPECT_EQ(seams_.messages.calls[i].args, asked[i]);
        EXPECT_EQ(seams_.messages.calls[i].flags, MB_YESNO | MB_ICONQUESTION);
    }
    EXPECT_EQ(tree(path("disks")), std::vector<std::string>{});
    seams_.messages.calls.clear();
    seams_.messages.answers = {ID_YES, ID_YES};
    press_ok(dlg);
    ASSERT_EQ(dlg.result(), QDialog::Accepted)
        << (seams_.messages.calls.empty() ? 0 : seams_.messages.calls[0].text_id);
    EXPECT_EQ(primary_.toStdString(), disk("main") + "/" + CONTAINER_FOLDER_NAME);
    for (const char* d : {"main", "usb/copy1", "nas/copy2"}) {
        const std::string container = disk(d) + "/" + CONTAINER_FOLDER_NAME;
        for (const std::string& name : {authent_database_file_name(), store_catalog_file_name(),
                                        coffer_catalog_file_name(FIRST_STORE_COFFER),
                                        user_key_file_name("alice"), userstate_table_file_name()})
            EXPECT_TRUE(fs::exists(store_file_path(container, name))) << container << " " << name;
        EXPECT_FALSE(fs::exists(container + "/" + CHECK_FILE_NAME));
    }
    ASSERT_TRUE(profile.load());
    EXPECT_EQ(profile.reminder("alice"), "the usual one");
    // The dialog leaves "PrimaryContainer" to its caller.
    std::u16string setting;
    EXPECT_NE(settings_get_string("PrimaryContainer", setting), 0);

    // The store opens: the engine starts on it and the typed password logs in.
    ASSERT_EQ(DataMan::start_engine(), 0);
    config().set_credentials(FIRST_STORE_COFFER, "alice", nullptr, PASSWORD);
    EXPECT_EQ(DataMan::login("alice", Secret(PASSWORD), FIRST_STORE_COFFER), 0);
    DataMan::logout();
    DataMan::stop_engine();

    // The password was typed, so it must be nowhere in clear: not in the containers, the
    // settings, the trace or the engine's folders.
    const testsupport::CommandRun grep =
        testsupport::run_command("grep -rl " + std::string(PASSWORD) + " '" + root() + "' ; true");
    EXPECT_EQ(grep.output, "");

    tr_set_language(LANG_HUNGARIAN);
    QString unused;
    CInitCofferDlg hungarian(unused, nullptr, seams_.bundle());
    uitest::grab_to_png(&hungarian, QStringLiteral("setup-hu"));
}

TEST_F(SetupDialogTest, ProbesRefuseTheSameFolderTwiceAndLeaveNothingBehind) {
    CInitCofferDlg dlg(primary_, nullptr, seams_.bundle());
    dlg.show();
    Fields f;
    f.folders[0] = qdisk("new/main");
    f.folders[1] = qdisk("new/main");
    type_fields(dlg, f);
    press_ok(dlg);
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_FOLDER_GIVEN_TWICE);
    EXPECT_EQ(seams_.messages.calls[0].args, QStringList{qdisk("new/main")});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(tree(path("disks")).empty()) << tree(path("disks")).front();

    // One container inside another is refused too, naming the inner one's folder.
    seams_.messages.calls.clear();
    Fields nested;
    nested.folders[0] = qdisk("outer");
    nested.folders[1] = qdisk("outer/" + std::string(CONTAINER_FOLDER_NAME) + "/inner");
    type_fields(dlg, nested);
    press_ok(dlg);
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_FOLDER_INSIDE_CONTAINER);
    EXPECT_EQ(seams_.messages.calls[0].args,
              QStringList{qdisk("outer/" + std::string(CONTAINER_FOLDER_NAME) + "/inner")});
    EXPECT_TRUE(tree(path("disks")).empty()) << tree(path("disks")).front();

    // A folder that cannot be made (a file stands in its way): the main container and the
    // parents made on the way for it go again too.
    testsupport::write_file(disk("plain-file"), "x");
    seams_.messages.calls.clear();
    Fields g;
    g.folders[0] = qdisk("fresh/a/b");
    g.folders[1] = qdisk("plain-file/copy");
    type_fields(dlg, g);
    press_ok(dlg);
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_FOLDER_NOT_WRITABLE);
    EXPECT_EQ(seams_.messages.calls[0].args, QStringList{qdisk("plain-file/copy")});
    EXPECT_EQ(tree(path("disks")), std::vector<std::string>{disk("plain-file")});
    EXPECT_TRUE(primary_.isEmpty());
}

TEST_F(SetupDialogTest, FolderInsideTheProgramsPathOrACopyWithAContainerIsRefused) {
    CInitCofferDlg dlg(primary_, nullptr, seams_.bundle());
    dlg.set_program_path(QString::fromStdString(path("opt/bin/cofferette")));
    dlg.show();
    Fields f;
    f.folders[0] = QString::fromStdString(path("opt/bin/Cofferette-data"));
    type_fields(dlg, f);
    press_ok(dlg);
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_FOLDER_UNUSABLE);
    EXPECT_FALSE(fs::exists(path("opt")));
    // A dot in a folder name is no extension: "/x/.local/bin/cofferette" does not make
    // every folder below "/x/" refused.
    dlg.set_program_path(QString::fromStdString(path(".local/bin/cofferette")));
    fs::create_directories(disk("copy1") + "/" + CONTAINER_FOLDER_NAME);
    seams_.messages.calls.clear();
    f.folders[0] = qdisk("main");
    f.folders[1] = qdisk("copy1");
    type_fields(dlg, f);
    press_ok(dlg);
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_SECONDARY_HAS_CONTAINER);
    EXPECT_EQ(seams_.messages.calls[0].args, QStringList{qdisk("copy1")});
    EXPECT_FALSE(fs::exists(disk("main")));
}

TEST_F(SetupDialogTest, AFailedStoreFileWriteRemovesEveryFolderOfTheRun) {
    CInitCofferDlg dlg(primary_, nullptr, seams_.bundle());
    dlg.show();
    Fields f;
    f.folders[0] = qdisk("one/main");
    f.folders[1] = qdisk("two/copy");
    type_fields(dlg, f);
    // The store's first files are written straight into the containers; the key file is
    // the first put through the store, and its write fails as a full disk would.
    container_faults::fail_nth(container_faults::WRITE, 1, 1000);
    seams_.messages.answers = {ID_YES, ID_YES};
    static std::vector<std::string> core_boxes;
    core_boxes.clear();
    ui_hooks().message_box = [](const std::string& text, const std::string&, unsigned) {
        core_boxes.push_back(text);
        return int(ID_OK);
    };
    press_ok(dlg);
    ui_hooks().message_box = nullptr;
    container_faults::reset();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(primary_.isEmpty());
    EXPECT_TRUE(tree(path("disks")).empty()) << tree(path("disks")).front();
    // The store had been made: the step that failed said so, naming the key file it wrote,
    // and the dialog added nothing of its own.
    ASSERT_FALSE(core_boxes.empty());
    EXPECT_TRUE(std::any_of(core_boxes.begin(), core_boxes.end(), [](const std::string& b) {
        return b.find(user_key_file_name("alice")) != std::string::npos;
    }));
    for (const uitest::MessageCall& call : seams_.messages.calls)
        EXPECT_EQ(call.text_id, TEXT_MAKE_MISSING_FOLDERS);

    // With the disk back, the same OK makes the store.
    seams_.messages.answers = {ID_YES, ID_YES};
    press_ok(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::exists(
        store_file_path(disk("two/copy") + "/" + CONTAINER_FOLDER_NAME, user_key_file_name("alice"))));
}

class TakeoverTest : public testsupport::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        if (HasFatalFailure()) return;
        // The setup's password edit takes letters and digits only.
        ASSERT_EQ(DataMan::modify_user_password(Secret(testsupport::VAULT_PASSWORD), Secret("alicepass")), 0);
        DataMan::logout();
        DataMan::stop_engine();
    }
    uitest::Seams seams_;
    QString primary_;
};

TEST_F(TakeoverTest, AnExistingContainerIsTakenOverOnlyWithItsOwnLoginAndPassword) {
    // The fixture's store lies in the container folder in disk0; its user is alice.
    CInitCofferDlg dlg(primary_, nullptr, seams_.bundle());
    dlg.show();
    const auto before = tree(root() + "/disk0");
    struct Case {
        const char* login;
        const char* password;
        int text_id;
    };
    const Case refused[] = {
        {"bob", "bobpass1", TEXT_FOLDER_UNUSABLE},        // no key file of bob
        {"alice", "wrongpw1", TEXT_CONTAINER_NOT_YOURS},  // the key file does not open
    };
    for (const Case& c : refused) {
        seams_.messages.calls.clear();
        Fields f;
        f.login = QString::fromLatin1(c.login);
        f.password = QString::fromLatin1(c.password);
        f.folders[0] = QString::fromStdString(path("disk0"));
        type_fields(dlg, f);
        press_ok(dlg);
        ASSERT_EQ(seams_.messages.calls.size(), 1u) << c.login;
        EXPECT_EQ(seams_.messages.calls[0].text_id, c.text_id) << c.login;
        EXPECT_EQ(seams_.messages.calls[0].args, QStringList{QString::fromStdString(path("disk0"))});
    }
    // The right password: the user is asked; No keeps the dialog open, Yes takes it over
    // without creating or changing anything.
    Fields f;
    f.password = QStringLiteral("alicepass");
    f.folders[0] = QString::fromStdString(path("disk0"));
    f.folders[1] = QString::fromStdString(path("elsewhere"));
    type_fields(dlg, f);
    for (int answer : {ID_NO, ID_YES}) {
        seams_.messages.calls.clear();
        seams_.messages.answers = {answer};
        press_ok(dlg);
        ASSERT_EQ(seams_.messages.calls.size(), 1u);
        EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_TAKE_OVER_CONTAINER);
        EXPECT_EQ(seams_.messages.calls[0].flags & 0xF, unsigned(MB_YESNO));
        EXPECT_EQ(dlg.isVisible(), answer == ID_NO);
    }
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(primary_.toStdString(), container(0));
    EXPECT_EQ(tree(root() + "/disk0"), before);
    EXPECT_FALSE(fs::exists(path("elsewhere")));
}

// A store made when the command line took other characters in a password is taken over with
// that password as it was made.
TEST_F(TakeoverTest, AContainerWhosePasswordHoldsOtherCharactersIsTakenOver) {
    ASSERT_EQ(DataMan::start_engine(), 0);
    ASSERT_EQ(login("alicepass"), 0);
    ASSERT_EQ(DataMan::open_cur_coffer(), 0);
    ASSERT_EQ(DataMan::open_cur_user(), 0);
    give_password_made_earlier("alicepass", "Desk-Pass7");
    ASSERT_FALSE(HasFatalFailure());
    DataMan::logout();
    DataMan::stop_engine();

    CInitCofferDlg dlg(primary_, nullptr, seams_.bundle());
    dlg.show();
    Fields f;
    f.password = QStringLiteral("Desk-Pass7");
    f.folders[0] = QString::fromStdString(path("disk0"));
    type_fields(dlg, f);
    EXPECT_EQ(uitest::control<QLineEdit>(&dlg, CInitCofferDlg::PASSWORD_ID)->text(), f.password);
    seams_.messages.answers = {ID_YES};
    press_ok(dlg);
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_TAKE_OVER_CONTAINER);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(primary_.toStdString(), container(0));
}

}  // namespace
