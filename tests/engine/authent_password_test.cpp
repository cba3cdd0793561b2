// Passwords through real request files: the change with the key file re-encrypted, the
// administrator's setting and reset, the key-manager check, and saves that fail midway.
#include "codec/document_file.h"
#include "codec/key_file.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/containers/container_faults.h"
#include "engine/engine_errors.h"
#include "engine/store/store_layout.h"
#include "tests/engine/authent_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace authent_test;

// The coffer key that every key file written by new_key_file carries; stored_key returning exactly
// this value shows that the stored key file opened under the given password.
constexpr const char* COFFER_KEY = "0123456789ABCDEFGHJKLMNPQRSTUVWX";
// Name of the stored key file for the user; container_file(0, KEY_FILE) is where the tests look
// for it on disk, both for its raw bytes and for reading the key back.
const std::string KEY_FILE = user_key_file_name("usr00001");

class PasswordTest : public AuthentEngineTest {
protected:
    // Both sessions are opened before each test, so every request below is sent by a logged-in
    // user; the early return skips the logins when the base setup has already failed fatally.
    void SetUp() override {
        AuthentEngineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(login(STORE_USER_LOGIN, alice_code(), &alice), 0);
        ASSERT_EQ(login(STORE_ADMIN_LOGIN, admin_code(), &admin), 0);
    }

    // A key file as the client writes it after a password change, in our temporary folder.
    std::string new_key_file(const char* password) {
        std::string file;
        // EXPECT rather than ASSERT because the helper returns a value; on failure the test goes
        // on with whatever name came back and the failure is still recorded.
        EXPECT_EQ(make_temp_file_name(file), 0);
        EXPECT_EQ(write_key_file(COFFER_KEY, testsupport::STORE_PROGRAM_NAME, file, password), 0);
        return file;
    }

    // Sends a password change as alice, with both codes built from her login name. The key file is
    // encrypted under key_password, which is given separately so a test can attach a key file that
    // does not match the new password. user_id defaults to alice's own id.
    int change(const std::string& old_password, const std::string& new_password, const char* key_password,
               const std::string& user_id = STORE_USER_ID) {
        return send(alice, "modify_user_password",
                    {{"user_id", user_id},
                     {"old_password_code", code_for(STORE_USER_LOGIN, old_password)},
                     {"new_password_code", code_for(STORE_USER_LOGIN, new_password)}},
                    {{"coffer_key", new_key_file(key_password)}});
    }

    // The coffer key read from the stored key file under the password; empty when it does not open.
    std::string stored_key(const char* password) {
        // Zero-filled and passed with its size, so the key read back is NUL-terminated and can be
        // returned as a string; any nonzero result from read_key_file, such as a wrong password,
        // gives the empty string.
        char key[64] = {};
        if (read_key_file(testsupport::STORE_PROGRAM_NAME, container_file(0, KEY_FILE), password, key,
                          sizeof key))
            return {};
        return key;
    }

    // Reads the password code from the database file on disk; memory_code reads the module's
    // in-memory copy, so comparing the two shows whether a refused or failed request left both
    // untouched.
    std::string stored_code(const std::string& user_id = STORE_USER_ID) {
        xml db;
        EXPECT_TRUE(load_stored(authent_database_file_name(), "authent_database", db));
        return xml_nodes::child_text(
            xml_nodes::child(
                xml_nodes::find_by_child(xml_nodes::child(db.root(), "users"), "user", "user_id", user_id),
                "authentication"),
            "password_code");
    }

    std::string memory_code(const std::string& user_id = STORE_USER_ID) {
        return xml_nodes::child_text(
            xml_nodes::child(
                xml_nodes::find_by_child(xml_nodes::child(AuthentModule::database().root(), "users"), "user",
                                         "user_id", user_id),
                "authentication"),
            "password_code");
    }

    // The login error counter as saved in the user-state table file, not as held in memory.
    std::string stored_counter(const std::string& user_id) {
        xml table;
        EXPECT_TRUE(load_stored(userstate_table_file_name(), "userstate_table", table));
        return user_text(table, user_id, "login_error_counter");
    }

    // Changes the admin right in memory only, on every user_rights entry of that user, so later
    // rights checks see it without any save.
    void set_admin_right(const std::string& user_id, const char* value) {
        xml& db = AuthentModule::database();
        for (xml::node* entry : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights")) {
            if (xml_nodes::child_text(entry, "user_id") == user_id) {
                EXPECT_EQ(xml_nodes::set_child_text(db, entry, "admin_right", value), 0);
            }
        }
    }

    Session alice;
    Session admin;
};

// After a change the old code no longer logs in and the new one does. The absent message type
// shows that a password changed by the user is not treated as an initial one.
TEST_F(PasswordTest, ChangeStoresTheNewCodeAndTheKeyFileOpensUnderTheNewPasswordOnly) {
    ASSERT_EQ(change(STORE_USER_PASSWORD, "new-pass", "new-pass"), 0);
    EXPECT_EQ(stored_key("new-pass"), COFFER_KEY);
    EXPECT_EQ(stored_key(STORE_USER_PASSWORD), "");
    EXPECT_EQ(stored_code(), code_for(STORE_USER_LOGIN, "new-pass"));

    Session again;
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code(), &again), ENGINE_INVALID_PASSWORD);
    EXPECT_EQ(login(STORE_USER_LOGIN, code_for(STORE_USER_LOGIN, "new-pass"), &again), 0);
    EXPECT_EQ(text("Envelope/Body/message/type"), "<missing>");

    // A second change replaces the key file.
    ASSERT_EQ(change("new-pass", "third", "third"), 0);
    EXPECT_EQ(stored_key("third"), COFFER_KEY);
    EXPECT_EQ(stored_key("new-pass"), "");
}

// The first change gives a known state: key file bytes plus the stored code. Every refused request
// below must leave the file byte for byte and the code on disk and in memory exactly as they were.
TEST_F(PasswordTest, RefusedChangesLeaveCodeAndKeyFileAlone) {
    ASSERT_EQ(change(STORE_USER_PASSWORD, "new-pass", "new-pass"), 0);
    const std::string key_bytes = testsupport::read_file(container_file(0, KEY_FILE));
    const std::string code = stored_code();
    const std::string right_old = code_for(STORE_USER_LOGIN, "new-pass");
    const std::string good_new = code_for(STORE_USER_LOGIN, "fourth");
    struct Case {
        const char* what;
        std::string user_id, old_code, new_code;
        const char* key_password;  // null: no attachment
        int expected;
    };
    const Case cases[] = {
        {"wrong old code", STORE_USER_ID, code_for(STORE_USER_LOGIN, "guess"), good_new, "fourth",
         ENGINE_INVALID_PASSWORD},
        {"another user, even for an admin", STORE_ADMIN_ID, right_old, good_new, "fourth", ENGINE_NO_RIGHT},
        {"no key file", STORE_USER_ID, right_old, good_new, nullptr, ENGINE_ATTACHMENT_MISSING},
        {"new code not a code", STORE_USER_ID, right_old, "fourth", "fourth", ENGINE_INCOMPLETE_MESSAGE},
        {"new code too long", STORE_USER_ID, right_old, good_new + "A", "fourth", ENGINE_INCOMPLETE_MESSAGE},
        {"empty password", STORE_USER_ID, right_old, code_for(STORE_USER_LOGIN, ""), "fourth",
         ENGINE_INCOMPLETE_MESSAGE},
        {"key file under the empty password", STORE_USER_ID, right_old, good_new, "",
         ENGINE_INCOMPLETE_MESSAGE},
    };
    // Requests with a null key_password are sent with no attachment at all, not with an empty one.
    for (const Case& c : cases) {
        int result;
        if (c.key_password)
            result = send(alice, "modify_user_password",
                          {{"user_id", c.user_id},
                           {"old_password_code", c.old_code},
                           {"new_password_code", c.new_code}},
                          {{"coffer_key", new_key_file(c.key_password)}});
        else
            result = send(alice, "modify_user_password",
                          {{"user_id", c.user_id},
                           {"old_password_code", c.old_code},
                           {"new_password_code", c.new_code}});
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(testsupport::read_file(container_file(0, KEY_FILE)), key_bytes) << c.what;
        EXPECT_EQ(stored_code(), code) << c.what;
        EXPECT_EQ(memory_code(), code) << c.what;
    }
    // A file that is not one of our temporary files is not taken as the key file.
    const std::string outside = path("outside.cfy");
    std::filesystem::copy_file(new_key_file("fourth"), outside);
    EXPECT_EQ(
        send(alice, "modify_user_password",
             {{"user_id", STORE_USER_ID}, {"old_password_code", right_old}, {"new_password_code", good_new}},
             {{"coffer_key", outside}}),
        ENGINE_ATTACHMENT_MISSING);
    EXPECT_TRUE(std::filesystem::exists(outside));
    // Nor is a name in the temporary folder whose file is gone.
    EXPECT_EQ(
        send(alice, "modify_user_password",
             {{"user_id", STORE_USER_ID}, {"old_password_code", right_old}, {"new_password_code", good_new}},
             {{"coffer_key", testsupport::temp_file_name()}}),
        ENGINE_ATTACHMENT_MISSING);
    EXPECT_EQ(testsupport::read_file(container_file(0, KEY_FILE)), key_bytes);
}

// The second rename is the database save, so it fails after the new key file is already in place.
// The old key file must be back byte for byte, it must not open under the new password, and the
// old code must still log in.
TEST_F(PasswordTest, FailedDatabaseSaveBringsTheOldKeyFileBack) {
    ASSERT_EQ(change(STORE_USER_PASSWORD, "new-pass", "new-pass"), 0);
    const std::string key_bytes = testsupport::read_file(container_file(0, KEY_FILE));
    const std::string code = memory_code();
    // The key file goes in first (one rename), the database second.
    container_faults::fail_nth(container_faults::RENAME, 2);
    EXPECT_NE(change("new-pass", "fifth", "fifth"), 0);
    container_faults::reset();
    EXPECT_EQ(stored_key("new-pass"), COFFER_KEY);
    EXPECT_EQ(stored_key("fifth"), "");
    EXPECT_EQ(testsupport::read_file(container_file(0, KEY_FILE)), key_bytes);
    EXPECT_EQ(memory_code(), code);
    EXPECT_EQ(stored_code(), code);
    Session again;
    EXPECT_EQ(login(STORE_USER_LOGIN, code_for(STORE_USER_LOGIN, "new-pass"), &again), 0);
}

TEST_F(PasswordTest, FailedFirstKeyFileLeavesNoKeyFileAndNoChange) {
    // No key file yet: a failed database save removes the new one again.
    container_faults::fail_nth(container_faults::RENAME, 2);
    // With no earlier key file there is nothing to restore, so the new file must be removed rather
    // than kept.
    EXPECT_NE(change(STORE_USER_PASSWORD, "new-pass", "new-pass"), 0);
    container_faults::reset();
    EXPECT_FALSE(std::filesystem::exists(container_file(0, KEY_FILE)));
    EXPECT_EQ(memory_code(), alice_code());
    // The key file itself cannot be written: nothing changes either.
    container_faults::fail_nth(container_faults::RENAME, 1);
    EXPECT_NE(change(STORE_USER_PASSWORD, "new-pass", "new-pass"), 0);
    container_faults::reset();
    EXPECT_EQ(stored_code(), alice_code());
}

// Each flag value is sent in turn. An empty flag, "yes" and "True" mark the password as initial,
// so the next login answers message type 11500. "no", "false" and the over-long value do not. Each
// round must store the code and let the user log in with it.
TEST_F(PasswordTest, AdministratorSetsInitialPasswords) {
    const std::string code = code_for(STORE_USER_LOGIN, "given");
    struct Case {
        const char* flag;
        bool initial;
    };
    for (const Case& c : {Case{"", true}, Case{"yes", true}, Case{"True", true}, Case{"no", false},
                          Case{"false", false}, Case{"nope-too-long", false}}) {
        ASSERT_EQ(send(admin, "init_user_password",
                       {{"user_id", STORE_USER_ID}, {"new_password_code", code}, {"initial_flag", c.flag}}),
                  0)
            << c.flag;
        EXPECT_EQ(stored_code(), code);
        Session s;
        ASSERT_EQ(login(STORE_USER_LOGIN, code, &s), 0) << c.flag;
        EXPECT_EQ(text("Envelope/Body/message/type"), c.initial ? "11500" : "<missing>") << c.flag;
    }
    // After all rounds, the stored user still has a password element, and it is empty: only the
    // code is kept.
    xml db;
    ASSERT_TRUE(load_stored(authent_database_file_name(), "authent_database", db));
    const xml::node* user =
        xml_nodes::find_by_child(xml_nodes::child(db.root(), "users"), "user", "user_id", STORE_USER_ID);
    const xml::node* password = xml_nodes::child(xml_nodes::child(user, "authentication"), "password");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(xml_nodes::text_of(password), "");
}

TEST_F(PasswordTest, InitAndResetAreForAdministratorsOfTheUsersCoffer) {
    const std::string code = code_for(STORE_ADMIN_LOGIN, "given");
    // Alice's admin right is removed first, so her refusals come from that right and not from her
    // lacking one already.
    set_admin_right(STORE_USER_ID, "no");
    EXPECT_EQ(send(alice, "init_user_password", {{"user_id", STORE_ADMIN_ID}, {"new_password_code", code}}),
              ENGINE_NO_RIGHT);
    EXPECT_EQ(send(alice, "reset_user_password", {{"user_id", STORE_ADMIN_ID}}), ENGINE_NO_RIGHT);
    // An administrator naming an unknown user gets the unknown-user error for both init and reset.
    EXPECT_EQ(send(admin, "init_user_password", {{"user_id", "nobody"}, {"new_password_code", code}}),
              ENGINE_UNDEFINED_USER_ID);
    EXPECT_EQ(send(admin, "reset_user_password", {{"user_id", "nobody"}}), ENGINE_UNDEFINED_USER_ID);
    // "short" is not a valid password code, and the code of the empty password is refused as well.
    // Both count as an incomplete message, and the in-memory code stays alice's.
    EXPECT_EQ(send(admin, "init_user_password", {{"user_id", STORE_USER_ID}, {"new_password_code", "short"}}),
              ENGINE_INCOMPLETE_MESSAGE);
    EXPECT_EQ(send(admin, "init_user_password",
                   {{"user_id", STORE_USER_ID}, {"new_password_code", code_for(STORE_USER_LOGIN, "")}}),
              ENGINE_INCOMPLETE_MESSAGE);
    EXPECT_EQ(memory_code(), alice_code());
}

TEST_F(PasswordTest, ResetLiftsTheLock) {
    const std::string wrong = code_for(STORE_USER_LOGIN, "guess");
    const std::string right = alice_code();
    // Three wrong codes lock the account: the right code then answers suspended rather than
    // logging in.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(login(STORE_USER_LOGIN, wrong), ENGINE_INVALID_PASSWORD);
    EXPECT_EQ(login(STORE_USER_LOGIN, right), ENGINE_USER_SUSPENDED);
    // The reset sets the saved error counter back to "0", so the right code logs in again.
    ASSERT_EQ(send(admin, "reset_user_password", {{"user_id", STORE_USER_ID}}), 0);
    EXPECT_EQ(stored_counter(STORE_USER_ID), "0");
    EXPECT_EQ(login(STORE_USER_LOGIN, right), 0);
    EXPECT_EQ(memory_code(), right);  // the password itself stays
}

// Snapshots of both in-memory documents and the session count are taken before any request. Each
// case makes its first rename fail, so the save it does first fails.
TEST_F(PasswordTest, FailedSavesAreAnsweredAndTakenBack) {
    const std::string right = alice_code();
    const std::string wrong = code_for(STORE_USER_LOGIN, "guess");
    const std::string database = compact(AuthentModule::database());
    const std::string table = compact(AuthentModule::userstate());
    const std::size_t sessions = session_count();
    struct Case {
        const char* what;
        std::function<int()> request;
    };
    const Case cases[] = {
        {"login", [&] { return login(STORE_USER_LOGIN, right); }},
        {"counted login", [&] { return login(STORE_USER_LOGIN, wrong); }},
        {"reset",
         [&] {
             return send(admin, "reset_user_password", {{"user_id", STORE_USER_ID}});
         }},
        {"init",
         [&] {
             return send(
                 admin, "init_user_password",
                 {{"user_id", STORE_USER_ID}, {"new_password_code", code_for(STORE_USER_LOGIN, "x")}});
         }},
    };
    for (const Case& c : cases) {
        container_faults::fail_nth(container_faults::RENAME, 1);
        // The failure is reset straight after the request, so later saves and loads in the test
        // are not hit.
        const int result = c.request();
        container_faults::reset();
        EXPECT_NE(result, 0) << c.what;
        // For the counted login this proves the answer reports the failed save and not the wrong
        // password.
        EXPECT_NE(result, ENGINE_INVALID_PASSWORD) << c.what;  // the failed save is what is answered
        EXPECT_EQ(compact(AuthentModule::database()), database) << c.what;
        EXPECT_EQ(compact(AuthentModule::userstate()), table) << c.what;
        // A failed login must not leave a session behind.
        EXPECT_EQ(session_count(), sessions) << c.what;
    }
    // The user-state save of "init" fails after the database was saved: the stored database
    // gets the old code back.
    container_faults::fail_nth(container_faults::RENAME, 2);
    EXPECT_NE(send(admin, "init_user_password",
                   {{"user_id", STORE_USER_ID}, {"new_password_code", code_for(STORE_USER_LOGIN, "x")}}),
              0);
    container_faults::reset();
    // The stored code is read after the fault is reset, and it must be alice's old one again.
    EXPECT_EQ(stored_code(), right);
    EXPECT_EQ(compact(AuthentModule::database()), database);
}

TEST_F(PasswordTest, SetCofferKeyNeedsTheKeyManagerOfTheSameCoffer) {
    // alice manages the key of the coffer; the user called admin has only the admin right.
    // The key manager passes the rights check; the store module then refuses, for the
    // coffer of the test store has its key stamp already.
    EXPECT_EQ(send(alice, "set_coffer_key", {{"coffer_id", testsupport::STORE_COFFER_ID}}),
              ENGINE_INVALID_COFFER_KEY);
    // The user with only the admin right is refused by the rights check before the store module is
    // reached.
    EXPECT_EQ(send(admin, "set_coffer_key", {{"coffer_id", testsupport::STORE_COFFER_ID}}), ENGINE_NO_RIGHT);
    // Alice is key manager only of her own coffer, so another coffer id is refused.
    EXPECT_EQ(send(alice, "set_coffer_key", {{"coffer_id", "Other"}}), ENGINE_NO_RIGHT);
}

}  // namespace
