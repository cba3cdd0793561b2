// Session operations and the request machinery against the real engine on a real store.
#include "client/session.h"
#include "client/catalog_merge.h"
#include "client/catalog_views.h"
#include "client/client_document.h"
#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/engine_call.h"
#include "client/first_store.h"
#include "client/folder_requests.h"
#include "client/request.h"
#include "client/response_processing.h"
#include "client/selections.h"
#include "client/setup_checks.h"
#include "client/store_start.h"
#include "codec/document_file.h"
#include "codec/password_code.h"
#include "core/dir_iter.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/containers/container_faults.h"
#include "engine/engine_errors.h"
#include "engine/store/store_layout.h"
#include "tests/client/client_test_support.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

using testsupport::temp_files;

namespace fs = std::filesystem;

int failing_engine(const Message::Files&) {
    return fail(ERR_BAD_DATA);
}
using testsupport::VAULT_LOGIN;
using testsupport::VAULT_PASSWORD;

class SessionTest : public testsupport::VaultFixture {
protected:
    std::string openssl_digest(const std::string& text) {
        return testsupport::run_openssl(root(), "base64 -A",
                                        testsupport::run_openssl(root(), "dgst -sha1 -binary", text));
    }
    std::string doc_text(const char* path) { return xml_nodes::text_of(xml_nodes::at(DataMan::doc(), path)); }
    // One exchange as every builder makes it; a ping would not do, for the engine delivers
    // no mailbox items with a ping.
    void exchange(command_names::Command command) {
        xml request, response;
        ASSERT_EQ(new_request(request, command), 0);
        EXPECT_EQ(send_request(request, response, nullptr), 0) << get_last_error();
        DataMan::process_response(response, true);
        (void)release_request(request, response);
    }
};

TEST_F(SessionTest, LoginIsRequestOneAndLaterRequestsCarryItsIds) {
    ASSERT_EQ(login(), 0);  // logged in already: a logout goes first
    DataMan::ping();
    DataMan::ping();
    const auto& x = recorder->exchanges();
    ASSERT_EQ(x.size(), 4u);
    EXPECT_EQ(x[0].command, "logout");
    EXPECT_EQ(x[1].command, "login");
    EXPECT_EQ(x[1].request_id, "1");
    EXPECT_FALSE(xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog") == nullptr);
    EXPECT_EQ(x[1].coffer_id + x[1].user_id + x[1].session_id, "");
    EXPECT_EQ(x[2].request_id, "2");
    EXPECT_EQ(x[3].request_id, "3");
    EXPECT_TRUE(x[2].has_ids);
    EXPECT_EQ(x[2].coffer_id, "Cofferette");
    EXPECT_EQ(x[2].user_id, VAULT_LOGIN);
    EXPECT_EQ(x[2].session_id.size(), 28u);
    EXPECT_EQ(x[2].session_id, request_state().session_id);
    // The password code at login is what openssl makes of "login/password".
    const std::string code = openssl_digest(std::string(VAULT_LOGIN) + "/" + VAULT_PASSWORD);
    EXPECT_EQ(x[1].fields.at("password_code"), code);
    EXPECT_EQ(x[1].fields.at("user_login_name"), VAULT_LOGIN);
    EXPECT_EQ(x[1].fields.at("coffer_login_name"), "Cofferette");
    EXPECT_EQ(x[1].body_text.find(VAULT_PASSWORD), std::string::npos);
}

TEST_F(SessionTest, HeldKeyMatchesTheCatalogStampAsOpensslComputesIt) {
    char key[33] = "";
    EXPECT_EQ(DataMan::get_coffer_key(key, 31), 1);
    EXPECT_EQ(get_last_error(), ERR_BUFFER_LENGTH);
    ASSERT_EQ(DataMan::get_coffer_key(key, sizeof key), 0);
    EXPECT_EQ(std::string(key).size(), 32u);
    const std::string stamp = doc_text("DataMan/cur_coffer/coffer_catalog/coffer_key_stamp");
    EXPECT_EQ(stamp.size(), 28u);
    EXPECT_EQ(openssl_digest(std::string(key) + "/Cofferette"), stamp);
    // The cached copy of the key is not the key in the clear.
    EXPECT_EQ(DataMan::set_coffer_key("short"), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(DataMan::has_coffer_key());
}

TEST_F(SessionTest, ForeignKeyCountsAsNoKey) {
    // A key that does not match the catalog's stamp is dropped at the next check.
    ASSERT_EQ(DataMan::set_coffer_key("ABCDEFGHJKLMNPQRSTUVWXYZ01234567"), 0);
    DataMan::check_coffer_key_stamp(doc_text("DataMan/cur_coffer/coffer_catalog/coffer_key_stamp"),
                                    "Cofferette");
    EXPECT_FALSE(DataMan::has_coffer_key());
    char key[33];
    EXPECT_EQ(DataMan::get_coffer_key(key, sizeof key), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    // Nothing is encrypted with a default key instead: the password change refuses.
    EXPECT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("anotherpass")), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_TRUE(recorder->exchanges().empty());
}

// The engine keeps 16 characters of a password; with more, the key file made under the
// whole password would not open. Neither the login nor the change sends such a password.
TEST_F(SessionTest, APasswordLongerThanTheEngineKeepsIsRefusedBeforeSending) {
    const std::string long_password(PASSWORD_MAX_CHARACTERS + 1, 'p');
    recorder->clear();
    EXPECT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret(long_password)), 1);
    EXPECT_EQ(get_last_error(), TEXT_PASSWORD_TOO_LONG);
    EXPECT_EQ(shown_ids(), std::vector<int>{TEXT_PASSWORD_TOO_LONG});
    EXPECT_EQ(recorder->shown()[0].text, "Your password may be at most 16 characters long.");
    // Too short is the setup's rule too, and so are letters and digits only.
    EXPECT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("five5")), 1);
    EXPECT_EQ(get_last_error(), TEXT_PASSWORD_TOO_SHORT);
    recorder->clear();
    EXPECT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("Desk-Pass7")), 1);
    EXPECT_EQ(get_last_error(), TEXT_PASSWORD_CHARACTERS);
    EXPECT_EQ(shown_ids(), std::vector<int>{TEXT_PASSWORD_CHARACTERS});
    EXPECT_TRUE(recorder->exchanges().empty());

    DataMan::logout();
    recorder->clear();
    EXPECT_EQ(login(long_password), 1);
    EXPECT_EQ(get_last_error(), TEXT_PASSWORD_TOO_LONG);
    EXPECT_EQ(shown_ids(), std::vector<int>{TEXT_PASSWORD_TOO_LONG});
    EXPECT_TRUE(recorder->exchanges().empty());
    // The password is what it was, and sixteen characters make a working password.
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(DataMan::open_cur_coffer(), 0);
    ASSERT_EQ(DataMan::open_cur_user(), 0);
    const std::string sixteen(PASSWORD_MAX_CHARACTERS, 'q');
    ASSERT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret(sixteen)), 0);
    DataMan::logout();
    ASSERT_EQ(login(sixteen), 0);
    ASSERT_EQ(DataMan::open_cur_coffer(), 0);
    char key[33];
    EXPECT_EQ(DataMan::get_coffer_key(key, sizeof key), 0);
}

// Three wrong passwords lock the user for a while. The try before the lock warns, and the
// lock's messages say until when (local time), for the try that locks and for the right
// password refused while it lasts.
TEST_F(SessionTest, WrongPasswordsWarnBeforeTheLockAndTheLockSaysUntilWhen) {
    DataMan::logout();
    const auto lock_end = [] {
        Timestamp local = DataMan::login_locked_until();
        time_to_local(local);
        return time_format(local, "hh:ii");
    };
    const struct {
        const char* password;
        int code;
        int text_id;
    } tries[] = {
        {"wrong-pass", ENGINE_INVALID_PASSWORD, ENGINE_INVALID_PASSWORD},
        {"wrong-pass", ENGINE_INVALID_PASSWORD, TEXT_LOGIN_LAST_TRY},
        {"wrong-pass", ENGINE_INVALID_PASSWORD, TEXT_LOGIN_LOCKED_UNTIL},
        {VAULT_PASSWORD, ENGINE_USER_SUSPENDED, TEXT_LOGIN_LOCKED_UNTIL},
    };
    for (const auto& t : tries) {
        recorder->clear();
        const Timestamp before = time_now();
        EXPECT_EQ(login(t.password), 1);
        EXPECT_EQ(get_last_error(), t.code);
        EXPECT_FALSE(DataMan::is_logged_in());
        ASSERT_EQ(recorder->shown().size(), 1u) << t.text_id;
        const testsupport::ShownMessage& shown = recorder->shown()[0];
        EXPECT_EQ(shown.text_id, t.text_id);
        if (t.text_id == ENGINE_INVALID_PASSWORD) {
            EXPECT_EQ(shown.text, "Invalid password.");
            EXPECT_EQ(shown.flags, unsigned(MB_OK));
            EXPECT_EQ(DataMan::login_locked_until(), 0u);
        } else if (t.text_id == TEXT_LOGIN_LAST_TRY) {
            EXPECT_EQ(shown.text,
                      "Invalid password. One more failed login locks the user alice for 15 minutes.");
            EXPECT_EQ(DataMan::login_locked_until(), 0u);
        } else {
            // The default period after the newest refusal, a moment ago.
            const int64_t left = time_diff_seconds(DataMan::login_locked_until(), before);
            EXPECT_GT(left, 14 * 60);
            EXPECT_LE(left, 15 * 60);
            EXPECT_EQ(shown.text, "Too many failed logins: the user alice is locked until " + lock_end() +
                                      ". Please try again then.");
        }
    }
    EXPECT_EQ(request_state().request_counter, 2);
}

TEST_F(SessionTest, LoginFailuresShowTheirTextOrLoginError) {
    DataMan::logout();
    // An unknown login name has a text of its own.
    EXPECT_EQ(DataMan::login("nobody", Secret(VAULT_PASSWORD), "Cofferette"), 1);
    EXPECT_EQ(get_last_error(), ENGINE_UNDEFINED_USER_ID);
    ASSERT_EQ(recorder->shown().size(), 1u);
    EXPECT_EQ(recorder->shown()[0].text_id, ENGINE_UNDEFINED_USER_ID);
    EXPECT_EQ(recorder->shown()[0].flags, unsigned(MB_OK));
    // An engine that cannot answer at all: "Login error." with the exclamation icon.
    recorder->clear();
    set_message_entry(&failing_engine);
    EXPECT_EQ(login(), 1);
    set_message_entry(nullptr);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    ASSERT_EQ(recorder->shown().size(), 1u);
    EXPECT_EQ(recorder->shown()[0].text_id, 26232);
    EXPECT_EQ(recorder->shown()[0].text, "Login error.");
    EXPECT_EQ(recorder->shown()[0].flags, unsigned(MB_OK | MB_ICONWARNING));
    EXPECT_FALSE(DataMan::is_logged_in());
}

// A login whose store cannot record which container holds its newest copy: the second
// container cannot take the login's counters and no record can be written. The user is told
// why, not only that the login failed.
class SessionMirroredTest : public SessionTest {
protected:
    SessionMirroredTest() { containers = 2; }
};

TEST_F(SessionMirroredTest, ALoginWhoseStoreCannotRecordItsCopyOrderSaysWhy) {
    DataMan::logout();
    recorder->clear();
    container_faults::fail_file(container_faults::FSYNC,
                                store_file_path(container(1), userstate_table_file_name()) + "-$", EIO);
    container_faults::fail_file(container_faults::WRITE, COPY_RECORD_TEMP_NAME, EIO);
    EXPECT_EQ(login(), 1);
    container_faults::reset();
    EXPECT_EQ(get_last_error(), TEXT_COPY_ORDER_NOT_RECORDED);
    ASSERT_EQ(recorder->shown().size(), 1u);
    EXPECT_EQ(recorder->shown()[0].text_id, TEXT_COPY_ORDER_NOT_RECORDED);
    EXPECT_EQ(recorder->shown()[0].text, tr(TEXT_COPY_ORDER_NOT_RECORDED));
    EXPECT_FALSE(DataMan::is_logged_in());
}

TEST_F(SessionTest, InitialPasswordLoginShowsTheEnginesMessage) {
    clienttest::RawSession admin;
    ASSERT_EQ(admin.login(VAULT_LOGIN, VAULT_PASSWORD), 0);
    ASSERT_EQ(
        admin.send("init_user_password", {{"user_id", VAULT_LOGIN},
                                          {"new_password_code", make_password_code(VAULT_LOGIN, "initial-1")},
                                          {"initial_flag", "yes"}}),
        0)
        << admin.text("Envelope/Body/return/code");
    recorder->clear();
    ASSERT_EQ(login("initial-1"), 0);
    ASSERT_EQ(recorder->shown().size(), 1u);
    EXPECT_EQ(recorder->shown()[0].text_id, ENGINE_INITIAL_PASSWORD);
    EXPECT_EQ(recorder->shown()[0].text,
              "You have logged in with an initial password. Please, set a new password!");
    // The key file is still under the old password: no key is held, none is guessed.
    EXPECT_FALSE(DataMan::has_coffer_key());
}

TEST_F(SessionTest, PasswordChangeThenLoginWithTheNewPasswordReadsTheKeyAgain) {
    char before[33];
    ASSERT_EQ(DataMan::get_coffer_key(before, sizeof before), 0);
    ASSERT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("newpass1")), 0);
    ASSERT_EQ(recorder->exchanges().size(), 1u);
    EXPECT_EQ(recorder->exchanges()[0].attachment_types, std::vector<std::string>{"coffer_key"});
    EXPECT_TRUE(temp_files().empty());
    DataMan::logout();
    EXPECT_FALSE(DataMan::has_coffer_key());
    EXPECT_EQ(login(VAULT_PASSWORD), 1);
    EXPECT_EQ(get_last_error(), ENGINE_INVALID_PASSWORD);
    ASSERT_EQ(login("newpass1"), 0);
    ASSERT_EQ(DataMan::open_cur_coffer(), 0);
    char after[33];
    ASSERT_EQ(DataMan::get_coffer_key(after, sizeof after), 0);
    EXPECT_STREQ(before, after);
}

// Opening runs the one order both front ends use: engine, credentials, login, the four
// selections, the user's id; a stop names its step, and closing ends the login and the
// engine. A changed password reaches the engine's credentials.
TEST_F(SessionTest, OpenRunsTheOneOrderAndNamesTheStepThatStopped) {
    std::string holder, subject;
    ASSERT_EQ(check_store_files(primary, holder, subject), 0) << subject;
    const DataMan::SessionStore store{primary, holder, FIRST_STORE_COFFER};
    session->close();
    EXPECT_FALSE(DataMan::is_logged_in());
    EXPECT_FALSE(DataMan::engine_started());

    struct Case {
        std::string primary, password;
        DataMan::OpenStep step;
        bool logged_in, started;
    };
    const Case cases[] = {
        {path("nowhere"), VAULT_PASSWORD, DataMan::OpenStep::START, false, false},
        {primary, "wrongpass1", DataMan::OpenStep::LOGIN, false, true},
        {primary, VAULT_PASSWORD, DataMan::OpenStep::NONE, true, true},
    };
    for (const Case& c : cases) {
        DataMan::OpenStep failed = DataMan::OpenStep::SELECTIONS;
        const DataMan::SessionStore at{c.primary, holder, FIRST_STORE_COFFER};
        EXPECT_EQ(session->open(at, VAULT_LOGIN, Secret(c.password), &failed),
                  c.step == DataMan::OpenStep::NONE ? 0 : 1)
            << c.password;
        EXPECT_EQ(failed, c.step) << c.password;
        EXPECT_EQ(DataMan::is_logged_in(), c.logged_in) << c.password;
        EXPECT_EQ(DataMan::engine_started(), c.started) << c.password;
        if (!c.logged_in) session->close();
    }
    EXPECT_TRUE(DataMan::is_catalog_open());
    EXPECT_TRUE(DataMan::is_cur_coffer_open());
    EXPECT_TRUE(DataMan::is_cur_user_open());
    EXPECT_TRUE(DataMan::is_object_cache_open());
    std::string user_id;
    ASSERT_EQ(DataMan::get_cur_user_id(user_id), 0);
    char coffer[Config::CREDENTIAL_SIZE], login_name[Config::CREDENTIAL_SIZE],
        held_id[Config::CREDENTIAL_SIZE];
    config().get_credentials(coffer, login_name, held_id);
    EXPECT_STREQ(coffer, FIRST_STORE_COFFER);
    EXPECT_STREQ(login_name, VAULT_LOGIN);
    EXPECT_EQ(held_id, user_id);
    EXPECT_EQ(config().get_password().view(), VAULT_PASSWORD);

    ASSERT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("newpass1")), 0);
    EXPECT_EQ(config().get_password().view(), "newpass1");
    session->close();
    EXPECT_FALSE(DataMan::is_logged_in());
    EXPECT_FALSE(DataMan::engine_started());
    EXPECT_EQ(session->open(store, VAULT_LOGIN, Secret("newpass1")), 0) << get_last_error();
}

bool g_inner_done = false;
int g_inner_result = 0;
int g_inner_code = 0;
bool nested_builder(uint32_t, const char16_t*, int64_t) {
    if (!g_inner_done) {
        g_inner_done = true;
        g_inner_result = DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("nestedpass"));
        g_inner_code = get_last_error();
    }
    return true;
}

std::vector<bool> g_cursor_switches;
void record_cursor(bool on) {
    g_cursor_switches.push_back(on);
}

TEST_F(SessionTest, BuilderInsideProgressCallbackIsRefusedAsBusy) {
    g_inner_done = false;
    g_cursor_switches.clear();
    client_host().wait_cursor = &record_cursor;
    xml request, response;
    ASSERT_EQ(new_request(request, "ping"), 0);
    EXPECT_EQ(send_request(request, response, &nested_builder), 0);
    (void)release_request(request, response);
    client_host().wait_cursor = nullptr;
    // The nested request keeps the wait cursor on; it goes off once, at the end.
    EXPECT_EQ(g_cursor_switches, (std::vector<bool>{true, false}));
    EXPECT_EQ(WaitCursor::depth(), 0);
    EXPECT_TRUE(g_inner_done);
    EXPECT_EQ(g_inner_result, 1);
    EXPECT_EQ(g_inner_code, ERR_COMM_BUSY);
    EXPECT_EQ(shown_ids(), std::vector<int>{ERR_FAILED});
    EXPECT_FALSE(request_state().busy);
    // Only the ping went out, and the key file made for the refused change is gone.
    EXPECT_EQ(recorder->exchanges().size(), 1u);
    EXPECT_TRUE(temp_files().empty());
}

// The engine answers with files of the temporary folder. An answer naming any other file, a
// link there or a path that climbs out of it must not make the exchange delete that file.
TEST_F(SessionTest, ReleasingAnAnswerDeletesOnlyTheTemporaryFilesItNames) {
    namespace fs = std::filesystem;
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);
    fs::create_directories(path("elsewhere"));
    const std::string outside = path("elsewhere/kept.txt");
    testsupport::write_file(outside, "the user's own");
    ASSERT_FALSE(temp_dir_holds(outside));
    std::string own, link;
    ASSERT_EQ(make_temp_file_name(own), 0);
    testsupport::write_file(own, "a received file");
    ASSERT_EQ(make_temp_file_name(link), 0);
    fs::create_symlink(outside, link);
    const std::string climbing = temp + "/../" + fs::relative(outside, fs::path(temp).parent_path()).string();
    ASSERT_TRUE(fs::equivalent(climbing, outside));

    xml request, response;
    ASSERT_EQ(new_request(response, "ping"), 0);
    for (const std::string& file : {own, outside, link, climbing})
        ASSERT_EQ(add_request_attachment(response, "pack", file), 0);
    EXPECT_EQ(release_request(request, response), 0);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(testsupport::read_file(outside), "the user's own");
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
}

int silent_engine(const Message::Files&) {
    return 0;
}

TEST_F(SessionTest, MissingResponseFailsAndTheNextSequenceErrorResynchronises) {
    set_message_entry(&silent_engine);
    EXPECT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("passtwo1")), 1);
    set_message_entry(nullptr);
    EXPECT_EQ(get_last_error(), ERR_COMMUNICATION_2);
    EXPECT_TRUE(temp_files().empty());
    // The engine never saw that request id: the next one is out of sequence...
    EXPECT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("passtwo1")), 1);
    EXPECT_EQ(get_last_error(), ENGINE_INVALID_SEQUENCE);
    // ...and the engine takes the client's numbering from there.
    EXPECT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("passtwo1")), 0);
    EXPECT_EQ(shown_ids(), (std::vector<int>{ERR_COMMUNICATION_2, ERR_COMMUNICATION_3}));
}

TEST_F(SessionTest, StoppedEngineRefusesWithConnectionError) {
    DataMan::stop_engine();
    EXPECT_EQ(DataMan::modify_user_password(Secret(VAULT_PASSWORD), Secret("passtwo1")), 1);
    EXPECT_EQ(get_last_error(), ERR_CONNECTION_OPEN);
    EXPECT_EQ(shown_ids(), std::vector<int>{ERR_CONNECTION_OPEN});
    EXPECT_TRUE(recorder->exchanges().empty());
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(SessionTest, LoginCachesTheCofferUserRightsAndLists) {
    // The login's coffer and user land in the current and the admin copies; the rights,
    // which follow the user, only in the current one.
    EXPECT_EQ(doc_text("DataMan/cur_coffer/coffer/coffer_id"), "Cofferette");
    EXPECT_EQ(doc_text("DataMan/admin/coffer/coffer_id"), "Cofferette");
    EXPECT_EQ(doc_text("DataMan/cur_user/user/user_id"), VAULT_LOGIN);
    EXPECT_EQ(doc_text("DataMan/admin/user/user_id"), VAULT_LOGIN);
    EXPECT_EQ(doc_text("DataMan/cur_user/rights/user_id"), VAULT_LOGIN);
    EXPECT_EQ(xml_nodes::at(DataMan::doc(), "DataMan/admin/user_rights"), nullptr);
    EXPECT_EQ(doc_text("DataMan/admin/store_catalog/store/store_id"), "00");
    std::string text;
    ASSERT_EQ(DataMan::get_holder_name(text), 0);
    EXPECT_EQ(text, "Alice Example");
    ASSERT_EQ(DataMan::get_cur_coffer_client_name(text), 0);
    EXPECT_EQ(text, "Alice Example");

    xml users, coffers, logins;
    ASSERT_EQ(DataMan::build_user_list(users), 0) << get_last_error();
    EXPECT_EQ(xml_nodes::child_text(users.root(), "coffer_login_name"), "Cofferette");
    ASSERT_EQ(xml_nodes::children(users.root(), "user").size(), 1u);
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(users.root(), "user"), "user_id"), VAULT_LOGIN);
    ASSERT_EQ(DataMan::build_coffer_list(coffers), 0);
    EXPECT_EQ(xml_nodes::child_text(coffers.root(), "user_name"), "Alice Example");
    EXPECT_EQ(xml_nodes::children(coffers.root(), "coffer").size(), 1u);

    // A second login puts the newer entry first.
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(DataMan::open_cur_user(), 0);
    ASSERT_EQ(DataMan::copy_login_list(logins), 0);
    std::vector<std::string> times;
    for (const xml::node* l : xml_nodes::children(logins.root(), "login"))
        times.push_back(xml_nodes::child_text(l, "server_time"));
    ASSERT_GE(times.size(), 2u);
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend())) << times[0] << " " << times[1];
}

TEST_F(SessionTest, LogoutForgetsTheSessionTheKeyAndThePassword) {
    std::string text;
    ASSERT_EQ(DataMan::get_cur_user_login_name(text), 0);
    EXPECT_EQ(text, "alice");
    EXPECT_FALSE(DataMan::format_server_time().empty());
    DataMan::logout();
    EXPECT_EQ(DataMan::get_cur_user_login_name(text), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_EQ(DataMan::get_cur_coffer_id(text), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_TRUE(DataMan::format_server_time().empty());
    EXPECT_FALSE(DataMan::has_coffer_key());
    EXPECT_TRUE(config().get_password().empty());
    // A logout after the logout sends nothing.
    recorder->clear();
    DataMan::logout();
    DataMan::ping();
    EXPECT_TRUE(recorder->exchanges().empty());
}

TEST_F(SessionTest, SecondSessionRenameReachesTheClientWithOneDecryption) {
    const std::string key = clienttest::coffer_key();
    clienttest::RawSession other;
    ASSERT_EQ(other.login(VAULT_LOGIN, VAULT_PASSWORD), 0);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        const std::string info = path("info" + std::to_string(i));
        testsupport::write_file(info, clienttest::encrypted_info("Folder " + std::to_string(i), key));
        ASSERT_EQ(other.send("new_directory", {{"path", "/"}}, {{"pack_info", testsupport::temp_copy(info)}}),
                  0);
        ids.push_back(other.text("Envelope/Body/return/pack_id"));
    }
    uint64_t decrypts = DataMan::pack_decrypt_count();
    exchange("get_coffer_data");  // the mailbox brings the changed catalog
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 0u) << "decrypted before anything read it";
    int count = 0;
    ASSERT_EQ(DataMan::get_pack_count(count), 0);
    EXPECT_EQ(count, 5);
    std::string title;
    for (const std::string& id : ids) EXPECT_EQ(DataMan::get_pack_title_path(id, title), 0);
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 5u);

    const std::string info = path("renamed");
    testsupport::write_file(info, clienttest::encrypted_info("Renamed", key));
    ASSERT_EQ(
        other.send("rename_directory", {{"pack_id", ids[2]}}, {{"pack_info", testsupport::temp_copy(info)}}),
        0);
    decrypts = DataMan::pack_decrypt_count();
    exchange("get_coffer_data");
    EXPECT_EQ(DataMan::get_pack_title_path(ids[2], title), 0);
    EXPECT_EQ(title, "alice/Renamed");
    EXPECT_EQ(DataMan::get_pack_title_path(ids[1], title), 0);
    EXPECT_EQ(title, "alice/Folder 1");
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 1u);
}

// A catalog the engine of this process hands with a response is taken parsed: neither the
// login nor a change reads its file. A file changed after the engine made it is read and
// its content taken, as a file from an engine elsewhere would be.
TEST_F(SessionTest, CatalogsHandedByTheEngineAreTakenWithoutReadingTheirFiles) {
    EXPECT_EQ(DataMan::catalog_file_read_count(), 0u) << "the login";
    std::string id;
    ASSERT_EQ(DataMan::new_directory("Taken", id, std::string()), 0) << get_last_error();
    int count = 0;
    ASSERT_EQ(DataMan::get_pack_count(count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(DataMan::catalog_file_read_count(), 0u) << "the change";

    // The file changed: replaced by another one, or rewritten in place; either holds the
    // catalog without the new folder.
    for (const bool in_place : {false, true}) {
        exchange("get_coffer_catalog");
        ASSERT_EQ(DataMan::get_pack_count(count), 0);
        EXPECT_EQ(count, 1) << in_place;
        const uint64_t reads = DataMan::catalog_file_read_count();
        xml request, response;
        ASSERT_EQ(new_request(request, "get_coffer_catalog"), 0);
        ASSERT_EQ(send_request(request, response, nullptr), 0) << get_last_error();
        const std::string file =
            xml_nodes::child_text(xml_nodes::find_by_child(xml_nodes::at(response, "Envelope/Body"),
                                                           "attachment", "type", "coffer_catalog"),
                                  "file_name");
        xml changed;
        ASSERT_EQ(xml_load_from_encrypted_file(changed, nullptr, file.c_str(), "coffer_catalog", nullptr), 0);
        xml_nodes::delete_where(changed, "coffer_catalog/pack", "pack_id", id);
        const std::string target = in_place ? path("changed") : file;
        ASSERT_EQ(xml_save_to_encrypted_file(changed, 0, target.c_str(), DOC_ENCRYPTED, nullptr), 0);
        if (in_place) testsupport::write_file(file, testsupport::read_file(target));
        DataMan::process_response(response, true);
        (void)release_request(request, response);
        ASSERT_EQ(DataMan::get_pack_count(count), 0);
        EXPECT_EQ(count, 0) << in_place;
        EXPECT_EQ(DataMan::catalog_file_read_count() - reads, 1u) << in_place;
    }
}

}  // namespace
