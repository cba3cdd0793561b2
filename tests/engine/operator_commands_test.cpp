// The operator's commands, the write check of pack and folder changes and the right to read
// the day log, through real request files on a real store.
#include "codec/document_file.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "engine/log/log_module.h"
#include "tests/engine/admin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace admin_test;

// Fixture for the operator commands; "as" gives each letter's logged-in session and "send" runs
// one request, returning its code.
class OperatorCommandsTest : public AdminEngineTest {
protected:
    // The engine treats logins as off while this file exists: disabling creates it and enabling
    // removes it.
    std::string marker() const { return home_dir() + "/Control/Cofferette.login_disabled"; }
};

// Covers how enable_logins reads its "enable" value: "no" and an absent value disable, while "YES"
// and "true" enable, so the match ignores letter case.
TEST_F(OperatorCommandsTest, LoginsOffAndOnThroughTheMarkerFile) {
    Session& nils = as('N');
    Session& op = as('O');
    ASSERT_EQ(send(op, "get_server_status", {}), 0);
    EXPECT_EQ(text("Envelope/Body/server_status/login_enabled"), "yes");

    ASSERT_EQ(send(op, "enable_logins", {{"enable", "no"}}), 0);
    EXPECT_TRUE(std::filesystem::exists(marker()));
    // With the marker present, a fresh login is refused with ERR_LOGIN_DISABLED before any session
    // is made.
    EXPECT_EQ(login("rita", CODE, nullptr, "Cofferette"), ERR_LOGIN_DISABLED);
    // Any requester may ask for the status.
    ASSERT_EQ(send(nils, "get_server_status", {}), 0);
    EXPECT_EQ(text("Envelope/Body/server_status/login_enabled"), "no");
    // Disabling twice is no error; so is enabling twice.
    EXPECT_EQ(send(op, "enable_logins", {}), 0);
    ASSERT_EQ(send(op, "enable_logins", {{"enable", "YES"}}), 0);
    // The upper-case "YES" already removed the marker, so the following "true" is the second
    // enable and must also return 0.
    EXPECT_FALSE(std::filesystem::exists(marker()));
    EXPECT_EQ(send(op, "enable_logins", {{"enable", "true"}}), 0);
    // The same login that was refused at the start succeeds once the marker is gone.
    EXPECT_EQ(login("rita", CODE, nullptr, "Cofferette"), 0);
    ASSERT_EQ(send(op, "get_server_status", {}), 0);
    EXPECT_EQ(text("Envelope/Body/server_status/login_enabled"), "yes");
}

TEST_F(OperatorCommandsTest, ActiveUsersAreSortedByCofferAndCarryNoSessionId) {
    (void)as('X');  // coffer "Second"
    (void)as('W');  // coffer "Cofferette"
    Session& op = as('O');
    ASSERT_EQ(send(op, "get_active_users", {}), 0);
    // The list comes as an encrypted attachment; it is decrypted here before it is parsed as XML.
    const std::string plain = openssl_decrypt(attachment_file("active_users"));
    xml users;
    ASSERT_EQ(users.parse(nullptr, plain.c_str()), 0) << plain;
    EXPECT_STREQ(users.root()->name, "ActiveUsers");
    std::vector<std::string> coffers;
    for (xml::node* s : xml_nodes::children(users.root(), "session")) {
        coffers.push_back(xml_nodes::child_text(s, "coffer_login_name"));
        // None of these internal identifiers may appear as an element of any session entry.
        for (const char* gone : {"session_id", "coffer_id", "user_id", "last_request_id"})
            EXPECT_EQ(xml_nodes::child(s, gone), nullptr) << gone;
    }
    // Letter case is ignored: "Cofferette" < "operator" < "Second".
    EXPECT_EQ(coffers, (std::vector<std::string>{"Cofferette", "operator", "Second"}));
    // After sorting, the first entry is the "Cofferette" session; its login time comes from the
    // fixture's fixed clock.
    xml::node* alice = xml_nodes::children(users.root(), "session")[0];
    EXPECT_EQ(xml_nodes::child_text(alice, "client_name"), "Test Holder");
    EXPECT_EQ(xml_nodes::child_text(alice, "user_login_name"), "alice");
    EXPECT_EQ(xml_nodes::child_text(alice, "user_name"), "Alice Example");
    EXPECT_EQ(xml_nodes::child_text(alice, "no_of_messages"), "0");
    EXPECT_EQ(xml_nodes::child_text(alice, "login_time"), "2026-03-01T10:00:00Z");
    // This checks the whole decrypted text, not just element names, so a session id leaking
    // anywhere in the list fails the test.
    for (const auto& [key, session] : sessions_)
        EXPECT_EQ(plain.find(session.session_id), std::string::npos) << key;
    // A coffer member who is not the operator is refused the list.
    EXPECT_EQ(send(as('A'), "get_active_users", {}), ENGINE_NO_RIGHT);
}

// "stop" answers ENGINE_STOPPED, yet later requests from the operator and from a member are still
// served.
TEST_F(OperatorCommandsTest, StatisticsAndStopAnswerAndNothingStops) {
    Session& op = as('O');
    ASSERT_EQ(send(op, "get_todays_statistics", {}), 0);
    EXPECT_TRUE(attachment_types().empty());
    EXPECT_EQ(send(op, "stop", {}), ENGINE_STOPPED);
    ASSERT_EQ(send(op, "get_server_status", {}), 0);
    EXPECT_EQ(send(as('W'), "get_server_status", {}), 0);
}

// Calls authorize_pack_change directly. It returns 1 on refusal and 0 on acceptance, writes the
// code into the response's return element and, when it accepts, overwrites the request's quota.
TEST_F(OperatorCommandsTest, WriteCheckHandsTheQuotaOnAndRefusesWithoutW) {
    struct Case {
        const char* user_id;
        const char* quota;  // stored "coffer_quota"; null for none
        int code;
        const char* handed_on;
    };
    // The stored quota "250" is passed on as "250". A missing quota or one that is not all digits,
    // such as "12abc", is passed on as "0".
    const std::vector<Case> cases = {
        {"usr00001", "250", 0, "250"},
        {"usr00001", nullptr, 0, "0"},
        {"usr00001", "12abc", 0, "0"},
        {"usr00002", "250", ENGINE_NO_RIGHT, ""},
        {"usr00003", "250", ENGINE_NO_RIGHT, ""},
        {"usr00009", "250", ENGINE_NO_RIGHT, ""},  // no rights entry at all
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh database, so a quota set by one case never leaks into the
        // next.
        reset_database();
        xml& db = AuthentModule::database();
        // Only the first coffer under "coffers" gets the quota; the request below names that
        // coffer.
        xml::node* coffer = xml_nodes::child(xml_nodes::child(db.root(), "coffers"), "coffer");
        if (c.quota) {
            ASSERT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_quota", c.quota), 0);
        }
        xml request;
        ASSERT_EQ(request.create(nullptr, "Envelope"), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Header/request/command", "new_pack"), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Header/request/coffer_id", "Cofferette"), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Header/request/user_id", c.user_id), 0);
        // A quota the request brings itself is never believed.
        ASSERT_EQ(request.set_text(0, "Envelope/Body/new_pack/coffer_quota", "999999"), 0);
        xml response;
        ASSERT_EQ(response.create(nullptr, "Envelope"), 0);
        ASSERT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
        unsigned short ret = xml::NO_CURSOR;
        // The check writes its code through this cursor, so it must be opened before the call.
        ASSERT_EQ(response.open_cursor(&ret, 0, "Envelope/Body/return"), 0);
        EXPECT_EQ(AuthentModule::authorize_pack_change(request, response, ret), c.code ? 1 : 0) << c.user_id;
        EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/code")),
                  std::to_string(c.code));
        // The request's quota is only rewritten on acceptance; after a refusal its value is not
        // checked.
        if (c.code == 0) {
            EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(request, "Envelope/Body/new_pack/coffer_quota")),
                      c.handed_on);
        }
    }
}

// Calls get_log directly. It must accept every case and narrows a plain member's coffer-wide query
// by filling in the body's "user_id".
TEST_F(OperatorCommandsTest, CofferWideLogOfAMemberIsItsOwnRecordsOnly) {
    struct Case {
        const char* coffer;  // requester
        const char* user;
        const char* body_coffer;
        const char* body_user;
        const char* user_filter;  // the body's "user_id" the day log then sees
    };
    // The requester's own user id is filled in only for a member of the named coffer without
    // administrator rights. The administrator and the "manager" requester keep the empty filter,
    // and a member naming itself keeps its id.
    const std::vector<Case> cases = {
        {"Cofferette", "usr00001", "Cofferette", "", "usr00001"},  // member: own records
        {"Cofferette", "adm00001", "Cofferette", "", ""},          // administrator: everyone's
        {"manager", "usr00007", "Cofferette", "", ""},
        {"Cofferette", "usr00001", "Cofferette", "usr00001", "usr00001"},
    };
    for (const Case& c : cases) {
        xml request;
        ASSERT_EQ(request.create(nullptr, "Envelope"), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Header/request/coffer_id", c.coffer), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Header/request/user_id", c.user), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Body/get_log/coffer_id", c.body_coffer), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Body/get_log/user_id", c.body_user), 0);
        xml response;
        ASSERT_EQ(response.create(nullptr, "Envelope"), 0);
        ASSERT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
        unsigned short ret = xml::NO_CURSOR;
        ASSERT_EQ(response.open_cursor(&ret, 0, "Envelope/Body/return"), 0);
        ASSERT_EQ(AuthentModule::get_log(request, response, ret), 0) << c.user;
        EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(request, "Envelope/Body/get_log/user_id")), c.user_filter)
            << c.user;
    }
}

// The records themselves, through the whole module chain and the day log.
class DayLogRightsTest : public OperatorCommandsTest {
protected:
    // The log module starts only after the base fixture succeeded, so a failed base setup never
    // leaves it half started.
    void SetUp() override {
        OperatorCommandsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(LogModule::init(), 0);
    }
    void TearDown() override {
        // Teardown runs in reverse order of setup: the log module ends before the base fixture
        // goes.
        LogModule::end();
        OperatorCommandsTest::TearDown();
    }

    // "m/u" of each record of the last "log" attachment.
    std::vector<std::string> records() {
        // Decrypts and loads the last "log" attachment; every "log" child becomes one "m/u"
        // string, such as "login/usr00001".
        xml log;
        EXPECT_EQ(
            xml_load_from_encrypted_file(log, nullptr, attachment_file("log").c_str(), "logfile", nullptr),
            0);
        std::vector<std::string> found;
        for (const xml::node* record : xml_nodes::children(log.root(), "log"))
            found.push_back(xml_nodes::child_text(record, "m") + "/" + xml_nodes::child_text(record, "u"));
        return found;
    }
};

TEST_F(DayLogRightsTest, MembersReadTheirOwnRecordsAdministratorsTheCoffers) {
    // Each session's login is written to the day log, in the order the sessions are created.
    for (const char r : {'A', 'W', 'R', 'M'}) (void)as(r);
    ASSERT_EQ(send(as('W'), "get_coffer_data", {{"coffer_id", "Cofferette"}}), 0);
    ASSERT_EQ(send(as('R'), "get_coffer_data", {{"coffer_id", "Cofferette"}}), 0);
    ASSERT_EQ(send(as('A'), "get_user_data", {{"user_id", "usr00004"}}), 0);
    // The member's own records so far: its login and its first coffer query. Each get_log below is
    // appended only after its answer has been checked.
    std::vector<std::string> alice = {"login/usr00001", "get_coffer_data/usr00001"};
    const std::vector<std::string> everyone = {"login/adm00001",           "login/usr00001",
                                               "login/usr00002",           "get_coffer_data/usr00001",
                                               "get_coffer_data/usr00002", "get_user_data/adm00001"};

    // A member's coffer-wide query, with or without the coffer named: its own records
    // (each query is recorded once it is answered).
    ASSERT_EQ(send(as('W'), "get_log", {{"coffer_id", "Cofferette"}}), 0);
    EXPECT_EQ(records(), alice);
    alice.push_back("get_log/usr00001");
    ASSERT_EQ(send(as('W'), "get_log", {}), 0);
    EXPECT_EQ(records(), alice);
    alice.push_back("get_log/usr00001");
    // Its own records by user id as well; another member's need the administrator.
    ASSERT_EQ(send(as('W'), "get_log", {{"coffer_id", "Cofferette"}, {"user_id", "usr00001"}}), 0);
    EXPECT_EQ(records(), alice);
    alice.push_back("get_log/usr00001");
    // The member "R" (usr00002) may not ask for usr00001's records; the refusal is still logged
    // under usr00002.
    EXPECT_EQ(send(as('R'), "get_log", {{"coffer_id", "Cofferette"}, {"user_id", "usr00001"}}),
              ENGINE_NO_RIGHT);
    ASSERT_EQ(send(as('A'), "get_log", {{"coffer_id", "Cofferette"}, {"user_id", "usr00001"}}), 0);
    // The administrator's filtered query returns the same list as the member's own queries; its
    // own record is logged as adm00001, so it is not in this list.
    EXPECT_EQ(records(), alice);

    // The administrator and "manager" read the whole coffer.
    ASSERT_EQ(send(as('A'), "get_log", {{"coffer_id", "Cofferette"}}), 0);
    const std::vector<std::string> all = records();
    ASSERT_GE(all.size(), everyone.size());
    // Only the first six records are fixed; the get_log records that follow come from the member
    // queries above.
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + everyone.size()), everyone);
    EXPECT_NE(std::find(all.begin(), all.end(), "get_log/usr00002"), all.end());  // rita's refusal
    ASSERT_EQ(send(as('M'), "get_log", {{"coffer_id", "Cofferette"}}), 0);
    // The manager's query sees exactly one more record than the administrator's did: that query
    // itself, logged after it was answered.
    EXPECT_EQ(records().size(), all.size() + 1);  // the administrator's last query
}

}  // namespace
