// Logging in, counting failed logins, the lock and its end, logout and knock, through real
// request files, the real engine and a real store.
#include "codec/document_file.h"
#include "codec/settings.h"
#include "core/time_format.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "engine/store/store_layout.h"
#include "tests/engine/authent_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace authent_test;

// stored() and stored_statuses() load the table from the store file, so they see only what has
// been saved. login_entries() counts the in-memory user state instead.
class LoginTest : public AuthentEngineTest {
protected:
    // This is made the same way as the right code, only from another password, so it has the right
    // form and differs only in value.
    std::string wrong_code() { return code_for(STORE_USER_LOGIN, "not-the-password"); }

    // The user's record as the stored user-state table holds it.
    std::string stored(const char* child, const std::string& user_id = STORE_USER_ID) {
        // A load failure is reported but not fatal. The lookup then runs on an empty table.
        xml table;
        EXPECT_TRUE(load_stored(userstate_table_file_name(), "userstate_table", table));
        return user_text(table, user_id, child);
    }
    // Codes come in document order. LoginListKeepsTheTwelveNewest shows that the newest entry is
    // last.
    std::vector<std::string> stored_statuses(const std::string& user_id = STORE_USER_ID) {
        xml table;
        EXPECT_TRUE(load_stored(userstate_table_file_name(), "userstate_table", table));
        std::vector<std::string> codes;
        for (xml::node* login :
             xml_nodes::children(xml_nodes::find_by_child(table.root(), "user", "user_id", user_id), "login"))
            codes.push_back(xml_nodes::child_text(login, "status_code"));
        return codes;
    }
    std::size_t login_entries(const std::string& user_id = STORE_USER_ID) {
        return xml_nodes::children(
                   xml_nodes::find_by_child(AuthentModule::userstate().root(), "user", "user_id", user_id),
                   "login")
            .size();
    }
    // This moves the shared clock g_now, which the engine reads for login times and for the lock.
    void advance_seconds(int64_t seconds) { time_add_seconds(g_now, seconds); }
};

// The local_time one hour ahead of the UTC logged_on in the list shows that entries carry both
// forms.
TEST_F(LoginTest, RightCodeOpensASessionWithTheUsersData) {
    Session s;
    ASSERT_EQ(login(STORE_USER_LOGIN, alice_code(), &s), 0);
    EXPECT_EQ(s.session_id.size(), 28u);
    EXPECT_EQ(s.coffer_id, testsupport::STORE_COFFER_ID);
    EXPECT_EQ(s.user_id, STORE_USER_ID);
    EXPECT_EQ(session_count(), 1u);
    EXPECT_EQ(text("Envelope/Body/return/holder_name"), testsupport::STORE_HOLDER_NAME);
    EXPECT_EQ(text("Envelope/Body/return/datetime"), "2026-03-01T10:00:00Z");
    // The store module adds the coffer's catalog and the store catalog.
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"login_list", "coffer", "user", "user_rights",
                                                            "coffer_catalog", "store_catalog"}));
    // text() yields "<missing>" for an absent path, so this checks that no message was sent at
    // all.
    EXPECT_EQ(text("Envelope/Body/message/type"), "<missing>");  // the password is not initial

    // The login list is the user's record in plain text with the declaration.
    const std::string list = testsupport::read_file(attachment_file("login_list"));
    // rfind with position 0 only tests the start, so this holds only when the file begins with the
    // declaration.
    EXPECT_EQ(list.rfind("<?xml", 0), 0u);
    xml record;
    ASSERT_EQ(record.parse(nullptr, list.c_str()), 0);
    EXPECT_EQ(xml_nodes::child_text(record.root(), "login_error_counter"), "0");
    const xml::node* entry = xml_nodes::child(record.root(), "login");
    EXPECT_EQ(xml_nodes::child_text(entry, "logged_on"), "2026-03-01T10:00:00Z");
    EXPECT_EQ(xml_nodes::child_text(entry, "local_time"), "2026-03-01T11:00:00");
    EXPECT_EQ(xml_nodes::child_text(entry, "client_name"), testsupport::STORE_HOLDER_NAME);
    EXPECT_EQ(xml_nodes::child_text(entry, "status_code"), "0");

    // The user leaves the engine without the password code.
    xml user;
    // The user document is encrypted and is read back under its root name "user".
    ASSERT_EQ(xml_load_from_encrypted_file(user, nullptr, attachment_file("user").c_str(), "user", nullptr),
              0);
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(user.root(), "authentication"), "password_code"),
              "********");
    // Beyond the mask, the raw code appears nowhere in the compacted document.
    EXPECT_EQ(compact(user).find(alice_code()), std::string::npos);
    xml rights;
    ASSERT_EQ(xml_load_from_encrypted_file(rights, nullptr, attachment_file("user_rights").c_str(), "rights",
                                           nullptr),
              0);
    const xml::node* own = xml_nodes::child(rights.root(), "user_rights");
    EXPECT_EQ(xml_nodes::child_text(own, "coffer_id"), testsupport::STORE_COFFER_ID);
    EXPECT_EQ(xml_nodes::child_text(own, "admin_right"), "yes");
    EXPECT_EQ(xml_nodes::child_text(own, "key_manager_right"), "yes");
    EXPECT_EQ(xml_nodes::child_text(own, "coffer_right"), "w");

    EXPECT_EQ(stored_statuses(), (std::vector<std::string>{"0"}));
    EXPECT_EQ(stored("login_error_counter"), "0");
}

// The cases run against one user and are not reset, so the stored counter climbs 1, 2, 3. The two
// unknown-identity cases store nothing and are skipped by the counter check. The empty code and
// the administrator's code both count as wrong codes.
TEST_F(LoginTest, RefusalsAnswerTheirCodeAndLeaveNoSession) {
    struct Case {
        const char* what;
        std::string user_login;
        std::string code;
        std::string coffer_login;
        int expected;
        const char* counter_after;  // in the stored table; "" when nothing is stored
    };
    const Case cases[] = {
        {"unknown coffer", STORE_USER_LOGIN, alice_code(), "NoSuchCoffer", ENGINE_UNDEFINED_USER_ID, ""},
        {"unknown login name", "mallory", alice_code(), testsupport::STORE_PROGRAM_NAME,
         ENGINE_UNDEFINED_USER_ID, ""},
        {"wrong code", STORE_USER_LOGIN, wrong_code(), testsupport::STORE_PROGRAM_NAME,
         ENGINE_INVALID_PASSWORD, "1"},
        {"empty code", STORE_USER_LOGIN, "", testsupport::STORE_PROGRAM_NAME, ENGINE_INVALID_PASSWORD, "2"},
        {"code of the admin", STORE_USER_LOGIN, admin_code(), testsupport::STORE_PROGRAM_NAME,
         ENGINE_INVALID_PASSWORD, "3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(login(c.user_login, c.code, nullptr, c.coffer_login), c.expected) << c.what;
        EXPECT_EQ(session_count(), 0u) << c.what;
        // An empty expected value means nothing is checked.
        if (*c.counter_after) {
            EXPECT_EQ(stored("login_error_counter"), c.counter_after) << c.what;
        }
    }
    // Each counted refusal went to the file with its own code.
    EXPECT_EQ(stored_statuses(), (std::vector<std::string>{"11120", "11120", "11120"}));
    // total_errors matches the three counted refusals.
    EXPECT_EQ(stored("total_errors"), "3");
}

// The wrong login first gives the user a record whose entry count can be compared. An empty coffer
// id is an undefined coffer. An empty user id in a known coffer is an undefined user. Neither
// refusal adds an entry.
TEST_F(LoginTest, UnknownCofferIdIsRefusedAndRecordsNothing) {
    ASSERT_EQ(login(STORE_USER_LOGIN, wrong_code()), ENGINE_INVALID_PASSWORD);
    const std::size_t before = login_entries();
    EXPECT_EQ(login_ids("NoSuchCoffer", STORE_USER_ID, alice_code()), ENGINE_UNDEFINED_COFFER_ID);
    EXPECT_EQ(login_entries(), before);
    EXPECT_EQ(login_ids("", STORE_USER_ID, alice_code()), ENGINE_UNDEFINED_COFFER_ID);
    EXPECT_EQ(login_ids(testsupport::STORE_COFFER_ID, "", alice_code()), ENGINE_UNDEFINED_USER_ID);
    EXPECT_EQ(login_entries(), before);
}

// Fifty invented ids and one string of path-expression characters all give
// ENGINE_UNDEFINED_USER_ID, and the table's text is unchanged, so lookups create no records.
TEST_F(LoginTest, InventedUserIdsNeverGrowTheTable) {
    const std::string before = compact(AuthentModule::userstate());
    for (int i = 0; i < 50; ++i) {
        const std::string id = "ghost" + std::to_string(i);
        EXPECT_EQ(login_ids(testsupport::STORE_COFFER_ID, id, alice_code()), ENGINE_UNDEFINED_USER_ID);
    }
    EXPECT_EQ(login_ids(testsupport::STORE_COFFER_ID, "x']|//*[", alice_code()), ENGINE_UNDEFINED_USER_ID);
    EXPECT_EQ(compact(AuthentModule::userstate()), before);
}

// Refusals come at 0, 60 and 120 s, and the loop leaves the clock at 180 s. The lock ends at 120 +
// 900 = 1020 s. The later steps reach 960 s (840 s after the newest refusal), then 1019 s, then
// 1020 s, where the right code is served.
TEST_F(LoginTest, ThreeFailuresLockUntilTheNewestIsOlderThanTheLockPeriod) {
    for (const char* counter : {"1", "2", "3"}) {
        EXPECT_EQ(login(STORE_USER_LOGIN, wrong_code()), ENGINE_INVALID_PASSWORD);
        EXPECT_EQ(stored("login_error_counter"), counter);
        advance_seconds(60);
    }
    // The right code does not open the lock (newest refusal 60 s ago); the refusal says
    // when the lock ends: 15 minutes after the newest refusal, at 10:02.
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), ENGINE_USER_SUSPENDED);
    EXPECT_EQ(text("Envelope/Body/return/locked_until"), "2026-03-01T10:17:00Z");
    advance_seconds(13 * 60);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()),
              ENGINE_USER_SUSPENDED);  // 14:00 after the newest refusal
    advance_seconds(59);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), ENGINE_USER_SUSPENDED);  // 14:59
    // A lock refusal is neither counted nor a fresh newest refusal, otherwise the end would move.
    EXPECT_EQ(stored("login_error_counter"), "3");                            // lock refusals are not counted
    advance_seconds(1);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), 0);  // 15:00: the lock has ended
    // A success clears the counter, while total_errors keeps the count.
    EXPECT_EQ(stored("login_error_counter"), "0");
    EXPECT_EQ(stored("total_errors"), "3");

    // A wrong code after the end locks again at once: the count goes on from 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login(STORE_USER_LOGIN, wrong_code()), ENGINE_INVALID_PASSWORD);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), ENGINE_USER_SUSPENDED);
}

// With "2", the boundary is 120 s: 119 s is locked and 120 s is open. With "0", the right code is
// served at once. The non-numeric "soon" still locks at 899 s, like the 900 s period of the test
// above, and "-5" is open at 900 s.
TEST_F(LoginTest, LockPeriodComesFromTheSetting) {
    struct Case {
        const char* setting;
        int64_t seconds_after;  // after the newest refusal
        int expected;
    };
    const Case cases[] = {
        {"2", 119, ENGINE_USER_SUSPENDED},    {"2", 120, 0},  {"0", 0, 0},
        {"soon", 899, ENGINE_USER_SUSPENDED}, {"-5", 900, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(settings_set_string("LoginLockMinutes", utf8_to_utf16(c.setting)), 0);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(login(STORE_USER_LOGIN, wrong_code()), ENGINE_INVALID_PASSWORD);
        advance_seconds(c.seconds_after);
        EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), c.expected) << c.setting << " " << c.seconds_after;
        // Start the next case unlocked.
        advance_seconds(3600);
        if (c.expected) {
            ASSERT_EQ(login(STORE_USER_LOGIN, alice_code()), 0);
        }
    }
}

// The added coffer lives only in memory and has no members. The login by ids is counted, with its
// own status code 11122, unlike the 11120 of a wrong code.
TEST_F(LoginTest, NonMemberIsRefusedAndCounted) {
    // A second coffer of which alice is not a member.
    xml& db = AuthentModule::database();
    xml::node* coffer = xml_nodes::add(db, xml_nodes::child(db.root(), "coffers"), "coffer");
    EXPECT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_id", "Other"), 0);
    EXPECT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_login_name", "Other"), 0);
    EXPECT_EQ(login_ids("Other", STORE_USER_ID, alice_code()), ENGINE_NO_COFFER_ACCESS);
    EXPECT_EQ(stored("login_error_counter"), "1");
    EXPECT_EQ(stored_statuses(), (std::vector<std::string>{"11122"}));
    // The name resolves in no coffer of that name, nor the id in the other: no user at all.
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code(), nullptr, "Other"), ENGINE_UNDEFINED_USER_ID);
}

// These edits are made to the in-memory database, between logins. The marker file, named after the
// coffer in the Control directory, refuses logins with ERR_LOGIN_DISABLED, and the user state's
// text stays as it was.
TEST_F(LoginTest, SuspensionExpiryAndTheLoginsDisabledMarker) {
    xml& db = AuthentModule::database();
    xml::node* coffer = xml_nodes::child(xml_nodes::child(db.root(), "coffers"), "coffer");
    xml::node* member = xml_nodes::find_by_child(coffer, "user", "user_id", STORE_USER_ID);

    EXPECT_EQ(xml_nodes::set_child_text(db, member, "suspended", "yes"), 0);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), ENGINE_USER_SUSPENDED);
    EXPECT_EQ(xml_nodes::set_child_text(db, member, "suspended", "no"), 0);
    // "True" counts as suspended as well as "yes".
    EXPECT_EQ(xml_nodes::set_child_text(db, coffer, "suspended", "True"), 0);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), ENGINE_COFFER_SUSPENDED);
    EXPECT_EQ(xml_nodes::set_child_text(db, coffer, "suspended", "no"), 0);
    EXPECT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_expiration_date", "2026-03-01T09:59:59Z"), 0);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), ENGINE_COFFER_EXPIRED);
    // An expiration date equal to the current time is still allowed.
    EXPECT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_expiration_date", "2026-03-01T10:00:00Z"), 0);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), 0);  // not later than the date
    EXPECT_EQ(stored("login_error_counter"), "0");        // none of these counted

    const std::string marker = home_dir() + "/Control/Cofferette.login_disabled";
    testsupport::write_file(marker, "");
    const std::string before = compact(AuthentModule::userstate());
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), ERR_LOGIN_DISABLED);
    EXPECT_EQ(compact(AuthentModule::userstate()), before);
    // The operator still logs in.
    xml::node* op = xml_nodes::add(db, xml_nodes::child(db.root(), "coffers"), "coffer");
    EXPECT_EQ(xml_nodes::set_child_text(db, op, "coffer_id", "operator"), 0);
    xml::node* op_member = xml_nodes::add(db, op, "user");
    EXPECT_EQ(xml_nodes::set_child_text(db, op_member, "user_id", testsupport::STORE_ADMIN_ID), 0);
    // The operator coffer gets only a member entry, yet its login by ids succeeds while the marker
    // file exists.
    EXPECT_EQ(login_ids("operator", testsupport::STORE_ADMIN_ID, admin_code()), 0);
    std::filesystem::remove(marker);
    EXPECT_EQ(login(STORE_USER_LOGIN, alice_code()), 0);
}

// Thirteen successes at 0 to 12 s leave 12 entries, and the refusal at 13 s grows the list to 13.
// The success at 14 s trims it to 12 again by dropping the entries from 0, 1 and 2 s, so the
// oldest kept is from 3 s. Trimming is seen after successes but not after the refusal.
TEST_F(LoginTest, LoginListKeepsTheTwelveNewest) {
    for (int i = 0; i < 13; ++i) {
        ASSERT_EQ(login(STORE_USER_LOGIN, alice_code()), 0);
        advance_seconds(1);
    }
    EXPECT_EQ(login_entries(), 12u);
    EXPECT_EQ(stored_statuses().size(), 12u);
    EXPECT_EQ(login(STORE_USER_LOGIN, wrong_code()), ENGINE_INVALID_PASSWORD);
    EXPECT_EQ(login_entries(), 13u);
    EXPECT_EQ(stored_statuses().size(), 13u);
    advance_seconds(1);
    ASSERT_EQ(login(STORE_USER_LOGIN, alice_code()), 0);
    EXPECT_EQ(login_entries(), 12u);
    const std::vector<std::string> statuses = stored_statuses();
    EXPECT_EQ(statuses.size(), 12u);
    // Entry 10 is the refusal and entry 11 is the final success.
    EXPECT_EQ(statuses.at(10), "11120");
    EXPECT_EQ(statuses.at(11), "0");
    // The oldest went: the first kept is the fourth login (10:00:03).
    xml table;
    ASSERT_TRUE(load_stored(userstate_table_file_name(), "userstate_table", table));
    EXPECT_EQ(xml_nodes::child_text(
                  xml_nodes::child(xml_nodes::find_by_child(table.root(), "user", "user_id", STORE_USER_ID),
                                   "login"),
                  "logged_on"),
              "2026-03-01T10:00:03Z");
}

// The session is removed on logout, and reusing its id gives ENGINE_INVALID_SESSION. knock is
// built by hand without a session. It answers with a datetime and a 28-character session id, yet
// leaves no session open.
TEST_F(LoginTest, LogoutEndsTheSessionAndKnockLeavesNone) {
    Session s;
    ASSERT_EQ(login(STORE_USER_LOGIN, alice_code(), &s), 0);
    EXPECT_EQ(send(s, "logout", {}), 0);
    EXPECT_EQ(session_count(), 0u);
    EXPECT_EQ(send(s, "get_pack", {}), ENGINE_INVALID_SESSION);

    xml request;
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", "knock"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/request_id", "0"), 0);
    EXPECT_EQ(call(request), 0);
    EXPECT_EQ(text("Envelope/Body/return/datetime"), "2026-03-01T10:00:00Z");
    EXPECT_EQ(text("Envelope/Body/return/session_id").size(), 28u);
    EXPECT_EQ(session_count(), 0u);
}

// Each login gets its own id, and logging out one session leaves the other able to send commands.
TEST_F(LoginTest, TwoSessionsOfOneUserAreIndependent) {
    Session first, second;
    ASSERT_EQ(login(STORE_USER_LOGIN, alice_code(), &first), 0);
    ASSERT_EQ(login(STORE_USER_LOGIN, alice_code(), &second), 0);
    EXPECT_NE(first.session_id, second.session_id);
    EXPECT_EQ(send(first, "logout", {}), 0);
    EXPECT_EQ(session_count(), 1u);
    EXPECT_EQ(send(second, "get_coffer_data", {{"coffer_id", testsupport::STORE_COFFER_ID}}), 0);
}

}  // namespace

namespace {

using namespace authent_test;

class MailboxDataTest : public AuthentEngineTest {};

// After three items are posted, the get_coffer_data answer carries four attachment types in this
// order. The "coffers" document holds exactly one coffer, and the user document still masks the
// password code.
TEST_F(MailboxDataTest, QueuedItemsBringTheUsersAndCoffersData) {
    Session s;
    ASSERT_EQ(login(testsupport::STORE_USER_LOGIN,
                    code_for(testsupport::STORE_USER_LOGIN, testsupport::STORE_USER_PASSWORD), &s),
              0);
    ControlModule::post_mailbox_item("coffer", testsupport::STORE_COFFER_ID, "");
    ControlModule::post_mailbox_item("user", "", testsupport::STORE_USER_ID);
    ControlModule::post_mailbox_item("coffers", testsupport::STORE_COFFER_ID, "");
    ASSERT_EQ(send(s, "get_coffer_data", {{"coffer_id", testsupport::STORE_COFFER_ID}}), 0);
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"coffer", "user", "user_rights", "coffers"}));
    xml coffers;
    // The decrypted text is checked to be non-empty, so a failed decryption is reported as such
    // and not as a parse error.
    ASSERT_EQ(openssl_decrypt(attachment_file("coffers")).empty(), false);
    ASSERT_EQ(coffers.parse(nullptr, openssl_decrypt(attachment_file("coffers")).c_str()), 0);
    EXPECT_STREQ(coffers.root()->name, "coffers");
    EXPECT_EQ(xml_nodes::children(coffers.root(), "coffer").size(), 1u);
    xml user;
    ASSERT_EQ(user.parse(nullptr, openssl_decrypt(attachment_file("user")).c_str()), 0);
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(user.root(), "authentication"), "password_code"),
              "********");
}

}  // namespace
