// The control module through the real exchange: request files in, response files out.
#include "engine/control/control_module.h"
#include "codec/encrypted_document.h"
#include "codec/password_code.h"
#include "core/day_file_name.h"
#include "core/last_error.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_commands.h"
#include "engine/authent/authent_module.h"
#include "engine/engine_errors.h"
#include "engine/log/log_module.h"
#include "engine/message.h"
#include "engine/request_file.h"
#include "engine/store/store_module.h"
#include "tests/support/command_runner.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::read_file;
using testsupport::write_file;

// Tests drive the control module through the same file exchange it uses in service. Each request
// is built as an XML envelope, written with a request-file header into a temporary file, and
// passed to ControlModule::message as a pair of descriptors; the response file is then read back
// and parsed. The fixture fixes the clock and starts the authentication, store and control
// modules. It routes login and knock to a test handler, so sessions open without a store, and two
// globals let that handler record the coffer id it saw or refuse with a chosen code. A second
// fixture runs the built tool against a store it makes, and a last group checks the daily request
// log and a login with no session table.
Timestamp fixed_clock() {
    return 134'000'000'000'000'000ull;
}  // 2025-08-21T..Z

// The ids build writes into each request header; a test overrides one field to act as another
// requester.
struct Ids {
    std::string coffer = "C0000001-00";
    std::string user = "U0000001";
};

// get_text returns nonzero when the path is absent, so a missing element reads as the string
// "<missing>" and can be compared like any other text.
std::string text_at(xml& doc, const char* path) {
    char buffer[512];
    return doc.get_text(0, path, buffer, sizeof buffer) ? "<missing>" : buffer;
}

// A response without a code gives "<missing>", which atoi reads as 0, the same as success.
int code_of(xml& response) {
    return std::atoi(text_at(response, "Envelope/Body/return/code").c_str());
}

// A handler that tests put into a table row to see or refuse requests.
int g_refuse_code = 0;
std::string g_seen_coffer_id;
// Finds the body element named after the header's command and records its coffer_id. With
// g_refuse_code at zero it returns 0 and the request passes. Otherwise it writes that code under
// the response cursor and returns 1, which the module reports as a failure with that code.
int32_t refusing_handler(xml& request, xml& response, unsigned short cursor) {
    g_seen_coffer_id =
        xml_nodes::child_text(xml_nodes::child(xml_nodes::at(request, "Envelope/Body"),
                                               text_at(request, "Envelope/Header/request/command").c_str()),
                              "coffer_id");
    // The globals keep their values across calls and are reset in SetUp.
    if (!g_refuse_code) return 0;
    EXPECT_EQ(xml_nodes::set_child_text(response, response.cursor_base(cursor), "code",
                                        std::to_string(g_refuse_code)),
              0);
    return 1;
}

class ControlModuleTest : public testsupport::TempDirTest {
protected:
    // The trace starts and the clock is fixed before any module is initialised, so every logged
    // line and response time comes from fixed_clock.
    void SetUp() override {
        TempDirTest::SetUp();
        trace_init();
        set_time_now_source(&fixed_clock);
        // No store here: the module starts without its documents, and no test needs them.
        (void)AuthentModule::init();
        ASSERT_EQ(StoreModule::init(), 0);
        // No store either: the store module's coffer hooks stay out of the way.
        StoreModule::set_handlers(&no_handlers_);
        ASSERT_EQ(ControlModule::init(), 0);
        // The globals would otherwise carry a refusal or a seen id over from an earlier test.
        g_refuse_code = 0;
        g_seen_coffer_id.clear();
        // Sessions are what these tests are about: logins pass unless a test refuses them.
        hook("login");
        hook("knock");
    }
    // Handler tables point into this fixture, so they are detached before the fixture goes away;
    // the log module is ended only when a test started it.
    void TearDown() override {
        AuthentModule::set_handlers(nullptr);
        StoreModule::set_handlers(nullptr);
        if (LogModule::initialised()) LogModule::end();
        ControlModule::end();
        set_time_now_source(nullptr);
        TempDirTest::TearDown();
    }

    // Routes one command of the authentication module to refusing_handler for this test.
    void hook(const char* command) {
        // The row index in command_names is also the index into the handler table; a name that is
        // not found fails the test here.
        const int row = command_names::find(command);
        ASSERT_GE(row, 0);
        // handlers_ starts as a copy of AuthentModule::HANDLERS, so commands that are not hooked
        // keep their usual handler.
        handlers_[static_cast<std::size_t>(row)] = &refusing_handler;
        // The module keeps a pointer to this member, which is why TearDown resets it to nullptr.
        AuthentModule::set_handlers(&handlers_);
    }

    // Only the header is filled; the body stays empty unless the caller adds to it. The datetime
    // is a fixed string, so responses do not depend on the request's own time.
    static void build(xml& request, const std::string& command, const Ids& ids, const std::string& session,
                      int request_id) {
        EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", command.c_str()), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/coffer_id", ids.coffer.c_str()), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/user_id", ids.user.c_str()), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/session_id", session.c_str()), 0);
        EXPECT_EQ(
            request.set_text(0, "Envelope/Header/request/request_id", std::to_string(request_id).c_str()), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/datetime", "2025-08-21T10:00:00Z"), 0);
    }

    // Sends a command and returns the response's code; the response stays in last_.
    int send(const std::string& command, const std::string& session, int request_id, const Ids& ids = Ids()) {
        xml request;
        build(request, command, ids, session, request_id);
        return call(request);
    }

    // The response's code, kept in last_; without a response, the engine's last error.
    int call(xml& request) {
        // Cleared first, so a request that gets no response leaves nothing from the previous one
        // to be read.
        last_.clear();
        const std::string file = exchange_bytes(request);
        const auto start = request_file::header_end(file);
        // With no header end in the response file there is no body to parse, so the engine's last
        // error stands in as the code.
        if (!start) return error_;
        EXPECT_EQ(last_.parse(nullptr, file.c_str() + *start), 0);
        const int code = code_of(last_);
        // The module's own result agrees with the response: 0, or 1 with the code as last error.
        EXPECT_EQ(result_ ? error_ : 0, code);
        return code;
    }

    // A login carries an empty session and request id 0. It repeats the coffer and user ids under
    // the body element named after the command, and returns "<missing>" if no session_id came
    // back.
    std::string login(const Ids& ids = Ids(), const char* command = "login") {
        xml request;
        build(request, command, ids, "", 0);
        const std::string body = std::string("Envelope/Body/") + command;
        EXPECT_EQ(request.set_text(0, (body + "/coffer_id").c_str(), ids.coffer.c_str()), 0);
        EXPECT_EQ(request.set_text(0, (body + "/user_id").c_str(), ids.user.c_str()), 0);
        EXPECT_EQ(call(request), 0);
        return text_at(last_, "Envelope/Body/return/session_id");
    }

    static std::size_t session_count() {
        // Each open session is one session child of the active-users root.
        return xml_nodes::children(ControlModule::active_users().root(), "session").size();
    }

    static std::vector<std::string> mailbox_items(const std::string& session) {
        std::vector<std::string> types;
        // The mailbox is matched by its session_id child; item types are returned in queue order.
        xml::node* box =
            xml_nodes::find_by_child(ControlModule::mailboxes().root(), "mailbox", "session_id", session);
        for (xml::node* item : xml_nodes::children(box, "item"))
            types.push_back(xml_nodes::child_text(item, "type"));
        return types;
    }

    // Runs the control module on a request file of our own and returns the response file;
    // the module's result and last error stay in result_ and error_.
    std::string exchange_bytes(xml& request) {
        std::string envelope;
        // The header is made from the serialised envelope's size, so the length it states matches
        // the bytes that follow.
        EXPECT_EQ(request.to_string(0, nullptr, envelope, xml::TEXT_PRETTY), 0);
        write_file(path("req"), request_file::request_header(envelope.size()) + envelope);
        const int in = open(path("req").c_str(), O_RDONLY);
        // The response file is truncated on each call, so it only ever holds the latest answer.
        const int out = open(path("resp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        result_ = ControlModule::message(Message::set_files(in, out));
        // Read at once, before closing or reading files, so the value is the one
        // ControlModule::message left.
        error_ = get_last_error();
        close(in);
        close(out);
        return read_file(path("resp"));
    }

    // Looks through every file in the log directory, not just the current day's, for the given
    // text.
    bool trace_holds(const std::string& part) const {
        for (const auto& entry : std::filesystem::directory_iterator(path("log")))
            if (read_file(entry.path()).find(part) != std::string::npos) return true;
        return false;
    }

    // The parsed body of the latest response, after the response header.
    xml last_;
    int result_ = 0;
    int error_ = 0;
    HandlerTable handlers_ = AuthentModule::HANDLERS;
    // Every row is null, so the store module handles nothing itself.
    const HandlerTable no_handlers_{};
};

// Every copy of the random session id becomes SESSION_ID, so a golden file can be compared byte
// for byte. For example, "a XYZ b XYZ" with session "XYZ" becomes "a SESSION_ID b SESSION_ID".
std::string with_placeholder(std::string text, const std::string& session) {
    for (std::size_t at; (at = text.find(session)) != std::string::npos;)
        text.replace(at, session.size(), "SESSION_ID");
    return text;
}

TEST_F(ControlModuleTest, LoginOpensASessionAndPingFollowsIt) {
    const std::string session = login();
    // A session id is 28 bytes ending in '='.
    ASSERT_EQ(session.size(), 28u);
    EXPECT_EQ(session.back(), '=');
    // A login that names no language is answered with "hun".
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/language"), "hun");
    // response_id counts the session's answers: 1 for the login, then 2 for the ping and 3 for
    // get_pack.
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/response_id"), "1");
    EXPECT_EQ(session_count(), 1u);

    EXPECT_EQ(send("ping", session, 1), 0);
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/session_id"), session);
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/response_id"), "2");
    EXPECT_EQ(send("get_pack", session, 2), 0);
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/response_id"), "3");
    EXPECT_NE(login(), session);  // a second login gets its own session
    EXPECT_EQ(session_count(), 2u);
}

// The language a login names comes back cut to its three bytes on a whole character, never
// half of one (the second login's is the first but one byte short of its last letter).
TEST_F(ControlModuleTest, TheLanguageIsCutOnAWholeCharacter) {
    struct Case {
        const char* given;
        const char* answered;
    };
    // The limit is three bytes. For "aa" followed by a two-byte letter, the letter takes bytes
    // three and four, so it is dropped and "aa" is answered.
    const Case cases[] = {
        {"a\xC3\xA9", "a\xC3\xA9"},            // a two-byte letter that ends at the limit
        {"aa\xC3\xA9", "aa"},                  // a two-byte letter across it
        {"a\xE2\x82\xAC", "a"},                // three bytes
        {"a\xF0\x9F\x98\x80", "a"},            // four bytes
        {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9"},  // a whole letter kept before the cut one
    };
    for (const Case& c : cases) {
        xml request;
        build(request, "login", Ids(), "", 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Body/login/language", c.given), 0);
        ASSERT_EQ(call(request), 0);
        EXPECT_EQ(text_at(last_, "Envelope/Header/response/language"), c.answered) << c.given;
    }
}

TEST_F(ControlModuleTest, ResponsesAreByteExact) {
    xml request;
    build(request, "login", Ids(), "", 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Body/login/coffer_id", "C0000001-00"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Body/login/user_id", "U0000001"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Body/login/language", "english"), 0);
    // The session id is taken from the module's table because exchange_bytes returns raw bytes
    // without parsing them.
    const std::string login_file = exchange_bytes(request);
    const std::string session = xml_nodes::child_text(
        xml_nodes::children(ControlModule::active_users().root(), "session").at(0), "session_id");

    // build starts a new Envelope, so the login body set above does not follow into the ping.
    build(request, "ping", Ids(), session, 1);
    const std::string ping_file = exchange_bytes(request);

    const std::string golden = read_file(testsupport::fixtures_dir() + "/engine/login_ping_responses.txt");
    // The fixed clock keeps the datetime stable, and the placeholder removes the only random part.
    EXPECT_EQ(with_placeholder(login_file, session) + with_placeholder(ping_file, session), golden);
}

// Every response shows the time of its own second, wherever within the second it is made
// and whichever way the clock moved since the last one.
Timestamp g_clock = 0;
// Returns whatever g_clock is set to, so each request in the loop can be given its own time.
Timestamp moving_clock() {
    return g_clock;
}

TEST_F(ControlModuleTest, ResponsesShowTheTimeOfTheirOwnSecond) {
    const std::string session = login();
    set_time_now_source(&moving_clock);
    // One second is 10,000,000 clock ticks.
    constexpr Timestamp kSecond = 10'000'000;
    // Rounds the fixed time down to a whole second, then adds three seconds.
    const Timestamp start = fixed_clock() - fixed_clock() % kSecond + 3 * kSecond;
    // The cases are the start of a second, its middle, its last tick, the next second, a minute
    // on, and an hour back, so the clock also moves backwards.
    const Timestamp times[] = {start,           start + kSecond / 2,  start + kSecond - 1,
                               start + kSecond, start + 61 * kSecond, start - 3600 * kSecond};
    int request_id = 1;
    for (Timestamp t : times) {
        g_clock = t;
        EXPECT_EQ(send("ping", session, request_id++), 0);
        EXPECT_EQ(text_at(last_, "Envelope/Header/response/datetime"), time_format(t)) << t;
    }
    set_time_now_source(&fixed_clock);
}

TEST_F(ControlModuleTest, WrongSessionIdIsRefusedWithoutResponseId) {
    const std::string session = login();
    std::string wrong = session;
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    // The four ids are the real id with its first byte changed, an empty id, one made of quote and
    // path characters that must match as plain text, and the real id one byte short.
    for (const std::string& id : {wrong, std::string(), std::string("x']|//*["), session.substr(0, 27)}) {
        EXPECT_EQ(send("get_pack", id, 1), ENGINE_INVALID_SESSION) << id;
        // A refused session gets no response_id but still gets a datetime.
        EXPECT_EQ(text_at(last_, "Envelope/Header/response/response_id"), "<missing>");
        EXPECT_NE(text_at(last_, "Envelope/Header/response/datetime"), "<missing>");
    }
    EXPECT_TRUE(trace_holds("invalid session id (id="));
    // Request id 1 still passes, so none of the refusals moved the real session's counter.
    EXPECT_EQ(send("get_pack", session, 1), 0);  // the real session did not move
}

TEST_F(ControlModuleTest, RefusedRequestIdsStillMoveTheCounters) {
    const std::string session = login();
    // After login the next expected id is 1. The refused 2 is still stored, so 3 is expected next;
    // a repeated 3 is refused because 4 is expected.
    EXPECT_EQ(send("get_pack", session, 2), ENGINE_INVALID_SEQUENCE);  // expected 1
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/response_id"), "2");
    EXPECT_EQ(send("get_pack", session, 3), 0);  // the refused id was stored
    EXPECT_EQ(send("get_pack", session, 3), ENGINE_INVALID_SEQUENCE);
    EXPECT_EQ(send("ping", session, 4), 0);
    // Refusals take response ids too: login 1, refusal 2, get_pack 3, refusal 4, ping 5.
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/response_id"), "5");
    EXPECT_TRUE(trace_holds("invalid request id"));
    // Expected was 5, so 9 is refused but stored, and 10 is the next id that passes.
    EXPECT_EQ(send("logout", session, 9), ENGINE_INVALID_SEQUENCE);  // a refused logout ends nothing
    EXPECT_EQ(session_count(), 1u);
    EXPECT_EQ(send("logout", session, 10), 0);
    EXPECT_EQ(session_count(), 0u);
}

TEST_F(ControlModuleTest, SessionOfAnotherRequesterIsRefused) {
    const std::string session = login();
    Ids other;
    other.user = "U0000002";
    // A valid session sent under another user id is refused, and id 1 is stored anyway, so 2
    // passes next.
    EXPECT_EQ(send("get_pack", session, 1, other), ENGINE_INTERNAL_ERROR);
    EXPECT_EQ(send("get_pack", session, 2), 0);
}

TEST_F(ControlModuleTest, LogoutAndKnockLeaveNoSession) {
    const std::string session = login();
    EXPECT_EQ(send("logout", session, 1), 0);
    EXPECT_EQ(session_count(), 0u);
    // Logout removes the session's mailbox together with the session.
    EXPECT_TRUE(mailbox_items(session).empty());
    EXPECT_EQ(send("ping", session, 2), ENGINE_INVALID_SESSION);

    // A knock returns a 28-byte session id but adds no session and no mailbox.
    const std::string knocked = login(Ids(), "knock");
    EXPECT_EQ(knocked.size(), 28u);
    EXPECT_EQ(session_count(), 0u);
    EXPECT_EQ(xml_nodes::children(ControlModule::mailboxes().root(), "mailbox").size(), 0u);
}

TEST_F(ControlModuleTest, RefusedLoginAndRefusedLogoutEndTheSession) {
    // login is already hooked from SetUp; hooking logout as well lets the same handler refuse it.
    hook("login");
    hook("logout");
    g_refuse_code = ENGINE_INVALID_PASSWORD;
    xml request;
    build(request, "login", Ids(), "", 0);
    EXPECT_EQ(call(request), ENGINE_INVALID_PASSWORD);
    EXPECT_EQ(session_count(), 0u);

    g_refuse_code = 0;
    const std::string session = login();
    g_refuse_code = ENGINE_NO_RIGHT;
    EXPECT_EQ(send("logout", session, 1), ENGINE_NO_RIGHT);
    // A logout the handler refuses still removes the session.
    EXPECT_EQ(session_count(), 0u);
}

TEST_F(ControlModuleTest, HandlersFindResolvedIdsInTheBody) {
    hook("get_pack");
    const std::string session = login();
    EXPECT_EQ(send("get_pack", session, 1), 0);
    // The request body is empty, so the coffer id the handler read was copied from the header into
    // the get_pack element.
    EXPECT_EQ(g_seen_coffer_id, "C0000001-00");  // written back from the header
}

TEST_F(ControlModuleTest, UnknownCommandsAreRefusedAndPathsStayPaths) {
    const std::string session = login();
    int id = 1;
    // Names that differ in case, or hold index, slash or star characters, are refused as unknown
    // commands rather than read as paths into the body.
    for (const char* command : {"Ping", "no_such_command", "get_pack[0]", "Body/get_pack", "*"}) {
        EXPECT_EQ(send(command, session, id++), ENGINE_UNRECOGNIZED_MESSAGE) << command;
        EXPECT_EQ(get_last_error(), ENGINE_UNRECOGNIZED_MESSAGE);
    }
    EXPECT_TRUE(trace_holds("Unrecognized message (Ping)"));
    const std::string long_name = "get_pack" + std::string(70, 'x');
    EXPECT_EQ(send(long_name, session, id++), ENGINE_UNRECOGNIZED_MESSAGE);  // read as its first 64 bytes
    // A 78-byte name is echoed back as its first 64 bytes.
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/command"), long_name.substr(0, 64));
    // The session is still usable, and request ids continue from the refused ones.
    EXPECT_EQ(send("get_pack", session, id), 0);
}

TEST_F(ControlModuleTest, MailboxItemsAreQueuedOnceAndTakenOnce) {
    const std::string first = login();
    Ids other;
    other.user = "U0000002";
    const std::string second = login(other);

    // Both sessions share this coffer, so each gets one coffer item, and posting the same item
    // twice leaves a single copy.
    ControlModule::post_mailbox_item("coffer", "C0000001-00", "");
    ControlModule::post_mailbox_item("coffer", "C0000001-00", "");
    // Only the session of user U0000002 gets the user item.
    ControlModule::post_mailbox_item("user", "", "U0000002");
    ControlModule::post_mailbox_item("user", "", "");  // neither id: nothing
    EXPECT_EQ(mailbox_items(first), (std::vector<std::string>{"coffer"}));
    EXPECT_EQ(mailbox_items(second), (std::vector<std::string>{"coffer", "user"}));

    EXPECT_EQ(send("ping", first, 1), 0);  // ping delivers nothing
    EXPECT_EQ(mailbox_items(first), (std::vector<std::string>{"coffer"}));
    EXPECT_EQ(send("Ping", first, 2), ENGINE_UNRECOGNIZED_MESSAGE);  // a refusal leaves the items queued
    EXPECT_EQ(mailbox_items(first), (std::vector<std::string>{"coffer"}));
    // get_pack empties only the first session's mailbox; the second keeps both of its items.
    EXPECT_EQ(send("get_pack", first, 3), 0);  // taken, whether it could be delivered or not
    EXPECT_TRUE(mailbox_items(first).empty());
    EXPECT_EQ(mailbox_items(second), (std::vector<std::string>{"coffer", "user"}));
}

TEST_F(ControlModuleTest, KillSessionsMatchesByCofferThenUser) {
    struct Case {
        const char* coffer;
        const char* user;
        std::vector<bool> survives;  // sessions: C1/U1, C1/U2, C2/U1
    };
    // From the cases: a coffer alone matches every session of that coffer, and a coffer with a
    // user matches only that pair. A user alone matches across coffers. Empty values, or a coffer
    // with no session, match nothing, and matching is case-sensitive.
    const Case cases[] = {
        {"C1", "", {false, false, true}}, {"C1", "U2", {true, false, true}},
        {"", "U1", {false, true, false}}, {"", "", {true, true, true}},
        {"C3", "U1", {true, true, true}}, {"c1", "", {true, true, true}},  // exact bytes
    };
    for (const Case& c : cases) {
        // Restarting the module gives each case an empty session table with the same three logins.
        ControlModule::end();
        ASSERT_EQ(ControlModule::init(), 0);
        std::vector<std::string> ids;
        for (auto [coffer, user] : {std::pair{"C1", "U1"}, std::pair{"C1", "U2"}, std::pair{"C2", "U1"}}) {
            Ids who;
            who.coffer = coffer;
            who.user = user;
            ids.push_back(login(who));
        }
        ControlModule::kill_sessions(c.coffer, c.user);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const bool alive = xml_nodes::find_by_child(ControlModule::active_users().root(), "session",
                                                        "session_id", ids[i]);
            const bool boxed =
                xml_nodes::find_by_child(ControlModule::mailboxes().root(), "mailbox", "session_id", ids[i]);
            EXPECT_EQ(alive, c.survives[i]) << c.coffer << "/" << c.user << " #" << i;
            // A killed session loses its mailbox as well, and a surviving one keeps it.
            EXPECT_EQ(boxed, c.survives[i]) << c.coffer << "/" << c.user << " #" << i;
        }
    }
}

TEST_F(ControlModuleTest, UnreadableRequestGetsNoResponseAndFailsForTheClient) {
    xml request;
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    // With no command the request cannot be read, so there is no response body and last_ stays
    // empty.
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/session_id", "x"), 0);  // no command
    EXPECT_EQ(call(request), ERR_BAD_DATA);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_EQ(text_at(last_, "Envelope/Header/response/command"), "<missing>");

    build(request, "ping", Ids(), "x", 1);
    // Even an unknown session id "x" gets a response file, while a bare Envelope with no header
    // gets none.
    EXPECT_EQ(exchange_bytes(request).empty(), false);
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    EXPECT_TRUE(exchange_bytes(request).empty());
    EXPECT_TRUE(trace_holds("cannot get request"));
}

TEST_F(ControlModuleTest, CopyOfActiveUsersHoldsNoSessionIds) {
    const std::string session = login();
    // A session added by hand that has a user_id but no session_id.
    xml::node* ghost =
        xml_nodes::add(ControlModule::active_users(), ControlModule::active_users().root(), "session");
    ASSERT_EQ(xml_nodes::set_child_text(ControlModule::active_users(), ghost, "user_id", "ghost"), 0);
    login();
    xml copy;
    ASSERT_EQ(ControlModule::copy_active_users(copy), 0);
    // The copy keeps the two real sessions and drops the one without an id.
    EXPECT_EQ(xml_nodes::children(copy.root(), "session").size(), 2u);  // the one without an id is gone
    std::string text;
    EXPECT_EQ(copy.to_string(0, nullptr, text, xml::TEXT_PRETTY), 0);
    EXPECT_EQ(text.find("ghost"), std::string::npos);
    EXPECT_EQ(text.find(session), std::string::npos);
    // The copy keeps user ids and the next session-check time but no session_id element at all.
    EXPECT_EQ(text.find("session_id"), std::string::npos);
    EXPECT_NE(text.find("<user_id>U0000001</user_id>"), std::string::npos);
    EXPECT_NE(text.find("next_check_sessions_time"), std::string::npos);
}

TEST_F(ControlModuleTest, ProcessListIsForTheOperatorOnly) {
    const std::string user_session = login();
    EXPECT_EQ(send("get_process_list", user_session, 1), ENGINE_NO_RIGHT);

    Ids op;
    // The process list is only given to a login whose coffer and user ids are both "operator".
    op.coffer = "operator";
    op.user = "operator";
    const std::string session = login(op);
    EXPECT_EQ(send("get_process_list", session, 1, op), 0);
    EXPECT_EQ(text_at(last_, "Envelope/Body/attachment/type"), "process_list");
    const std::string file = text_at(last_, "Envelope/Body/attachment/file_name");
    xml list;
    ASSERT_EQ(load_document_from_envelope(list, nullptr, read_file(file), "process_list", nullptr), 0);
    const std::string own = std::to_string(getpid());
    // The module runs inside the test process, so its own pid must appear in the list.
    EXPECT_TRUE(xml_nodes::find_by_child(list.root(), "process", "process_id", own));
    EXPECT_EQ(std::to_string(std::filesystem::file_size(file)),
              text_at(last_, "Envelope/Body/attachment/size"));
    // The attachment file is removed here, since no later request in this test takes it away.
    std::filesystem::remove(file);
}

TEST_F(ControlModuleTest, OnlyOwnTemporaryAttachmentFilesAreDeleted) {
    const std::string session = login();
    // Only a regular file inside tmp with the ".~~~" extension is deleted. A file outside tmp, a
    // symbolic link in tmp, and a path that climbs out of tmp with ".." are all kept.
    const std::string inside = path("tmp") + "/1_1.~~~";
    const std::string outside = path("keep.txt");
    const std::string link = path("tmp") + "/link.~~~";
    write_file(inside, "a");
    write_file(outside, "b");
    std::filesystem::create_symlink(outside, link);
    xml request;
    build(request, "get_pack", Ids(), session, 1);
    int n = 0;
    for (const std::string& name : {inside, outside, link, path("tmp") + "/../keep.txt"}) {
        EXPECT_EQ(
            request.add_fragment(0, "Envelope/Body",
                                 ("<attachment><file_name>" + name + "</file_name></attachment>").c_str()),
            0);
        ++n;
    }
    EXPECT_EQ(call(request), 0);
    EXPECT_FALSE(std::filesystem::exists(inside));
    EXPECT_TRUE(std::filesystem::exists(outside));
    // The link itself survives, not just its target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    bool traced = false;
    // The refusal to delete is checked in the in-memory trace ring, not in the log files.
    for (const std::string& line : trace_ring_lines())
        traced |= line.find("attachment left alone") != std::string::npos;
    EXPECT_TRUE(traced);
}

}  // namespace

namespace {

// Runs the built tool as a separate process against a real store, so nothing is shared between
// runs except the files on disk.
class EngineToolTest : public testsupport::TempDirTest {
protected:
    // A store made by the tool, as a shell would make it.
    void SetUp() override {
        TempDirTest::SetUp();
        xml init;
        // The init document points the program's temporary root and the store directory into the
        // test directory.
        testsupport::build_init_document(init, path("tmp") + "/Cofferette", {path("store")});
        ASSERT_EQ(init.save(0, path("init.xml").c_str(), 1), 0);
        const testsupport::CommandRun made = testsupport::run_tool("store init " + path("init.xml"));
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }

    // Runs the tool on a request file; returns its exit status and the response file.
    int run_tool(const std::string& request_bytes, std::string& response, std::string& out) {
        write_file(path("request"), request_bytes);
        const testsupport::CommandRun run =
            testsupport::run_command(testsupport::tool_path() + " engine request " + path("request") + " " +
                                     path("response") + " --container " + path("store"));
        response = std::filesystem::exists(path("response")) ? read_file(path("response")) : "";
        out = run.output;
        return run.exit_code;
    }

    // Logs in with the password given on standard input.
    testsupport::CommandRun login_tool(const std::string& password, const std::string& login) {
        write_file(path("password"), password);
        return testsupport::run_command(testsupport::tool_path() + " engine login --container " +
                                        path("store") + " " + login + " < " + path("password") + " 2>&1");
    }

    // Counts files in tmp with the ".~~~" extension.
    std::size_t temporary_files() {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path("tmp")))
            count += entry.path().extension() == ".~~~";
        return count;
    }
};

// The header carries coffer C1 and user U1. A login body adds the store's login names and a
// password code made from the admin login and password.
std::string request_file_for(const char* command, const char* session) {
    xml request;
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", command), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/coffer_id", "C1"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/user_id", "U1"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/session_id", session), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/request_id", "1"), 0);
    if (std::string(command) == "login") {
        EXPECT_EQ(
            request.set_text(0, "Envelope/Body/login/coffer_login_name", testsupport::STORE_PROGRAM_NAME), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Body/login/user_login_name", testsupport::STORE_ADMIN_LOGIN),
                  0);
        EXPECT_EQ(request.set_text(
                      0, "Envelope/Body/login/password_code",
                      make_password_code(testsupport::STORE_ADMIN_LOGIN, testsupport::STORE_ADMIN_PASSWORD)
                          .c_str()),
                  0);
    }
    std::string envelope;
    EXPECT_EQ(request.to_string(0, nullptr, envelope, xml::TEXT_PRETTY), 0);
    return request_file::request_header(envelope.size()) + envelope;
}

TEST_F(EngineToolTest, AnswersOneRequestFile) {
    std::string response, out;
    EXPECT_EQ(run_tool(request_file_for("login", ""), response, out), 0);
    EXPECT_EQ(out, "code 0\n");
    // The response file starts with an HTTP status line and a Content-Length header.
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\nContent-Length: ", 0), 0u);
    EXPECT_NE(response.find("<p:session_id>"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(path("tmp") + "/Cofferette/Log"));

    // Each run starts a new engine, so even the session from the earlier login would be unknown; a
    // nonzero code gives exit status 1.
    EXPECT_EQ(run_tool(request_file_for("ping", "no-such-session"), response, out), 1);  // a fresh engine
    EXPECT_EQ(out, "code 11203\n");

    // A request line with no envelope gets no response file at all.
    EXPECT_EQ(run_tool("POST * HTTP/1.1\r\n\r\n", response, out), 1);
    EXPECT_EQ(out, "code 10104\n");
    EXPECT_TRUE(response.empty());
}

TEST_F(EngineToolTest, LogsInWithThePasswordFromStandardInput) {
    const testsupport::CommandRun good =
        login_tool(std::string(testsupport::STORE_ADMIN_PASSWORD) + "\n", testsupport::STORE_ADMIN_LOGIN);
    EXPECT_EQ(good.exit_code, 0) << good.output;
    const std::string prefix = "code 0\nsession_id ";
    ASSERT_EQ(good.output.rfind(prefix, 0), 0u) << good.output;
    // After the 28-byte session id come the coffer id and user id lines, and nothing else.
    EXPECT_EQ(good.output.substr(prefix.size() + 28), std::string("\ncoffer_id ") +
                                                          testsupport::STORE_COFFER_ID + "\nuser_id " +
                                                          testsupport::STORE_ADMIN_ID + "\n");
    EXPECT_EQ(temporary_files(), 0u);  // the login's attachments are gone

    const testsupport::CommandRun wrong = login_tool("guess\n", testsupport::STORE_ADMIN_LOGIN);
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.output, "code 11120\n");
    // An empty password exits with status 2, apart from a refused password's 1, and prints no
    // session.
    const testsupport::CommandRun empty = login_tool("\n", testsupport::STORE_ADMIN_LOGIN);
    EXPECT_EQ(empty.exit_code, 2);
    EXPECT_EQ(empty.output.find("session_id"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ControlModuleTest, EveryAnsweredRequestIsLoggedButPing) {
    // Started inside the test, so TearDown ends it only here.
    ASSERT_EQ(LogModule::init(), 0);
    const std::string session = login();
    EXPECT_EQ(send("ping", session, 1), 0);
    EXPECT_EQ(send("get_pack", session, 2), 0);
    EXPECT_EQ(send("get_pack", session, 9), ENGINE_INVALID_SEQUENCE);  // refusals are logged too
    EXPECT_EQ(send("ping", "no such session", 1), ENGINE_INVALID_SESSION);

    const std::string day = read_file(path("log") + "/" + day_file_name(fixed_clock(), DAY_LOG_EXTENSION));
    std::vector<std::string> commands;
    // Each entry marks its command with "<m/>"; the text up to the next '<' is the command, so
    // "<m/>login<" yields "login".
    for (std::size_t at = 0; (at = day.find("<m/>", at)) != std::string::npos; at += 4)
        commands.push_back(day.substr(at + 4, day.find('<', at + 4) - at - 4));
    // Pings are not logged, the refused get_pack is, and the ping with an unknown session leaves
    // no entry.
    EXPECT_EQ(commands, (std::vector<std::string>{"login", "get_pack", "get_pack"}));
    EXPECT_NE(day.find("<e/>11202<"), std::string::npos);
    EXPECT_NE(day.find("<s/>" + session + "<"), std::string::npos);
}

TEST_F(ControlModuleTest, ASessionThatCannotBeMadeRefusesTheLogin) {
    // With the module ended there is no session table, so the login cannot add a session.
    ControlModule::end();  // no session table to add to
    xml request;
    build(request, "login", Ids(), "", 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Body/login/coffer_id", "C0000001-00"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Body/login/user_id", "U0000001"), 0);
    EXPECT_EQ(call(request), ENGINE_INTERNAL_ERROR);
    EXPECT_EQ(text_at(last_, "Envelope/Body/return/session_id"), "<missing>");
    EXPECT_TRUE(trace_holds("cannot create new session"));
    // Started again so TearDown has a module to end; the new table holds no session from the
    // failed login.
    ASSERT_EQ(ControlModule::init(), 0);
    EXPECT_EQ(session_count(), 0u);
}

}  // namespace
