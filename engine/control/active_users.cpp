// "ActiveUsers": one "session" record per open session, in creation order.
#include "core/last_error.h"
#include "core/sha1.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "engine/control/control_module.h"
#include "engine/control/session_records.h"
#include "engine/log/log_module.h"

#include <sys/random.h>
#include <ctime>

namespace ControlModule {
namespace {

// The document of open sessions. create_session adds records to it, delete_session and
// kill_sessions remove them, and copy_active_users copies it.
xml g_active_users;

constexpr std::size_t RANDOM_BYTES = 16;

// Appends the low `bytes` bytes of value, least significant first. For 0x0102 with bytes 2 this
// adds 0x02, then 0x01.
void append_le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string random_bytes() {
    std::string bytes(RANDOM_BYTES, '\0');
    std::size_t have = 0;
    // getrandom may return fewer bytes than asked, so filling resumes at `have`. A zero or
    // negative return ends the engine through fatal_error.
    while (have < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + have, bytes.size() - have, 0);
        if (got <= 0) fatal_error("ControlModule", "no system random source");
        have += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace

xml& active_users() {
    return g_active_users;
}

// The input is 8 bytes of time, both ids, 4 bytes of clock plus attempt, and 16 random bytes,
// hashed by sha1_base64. Raising attempt changes the input on each retry.
std::string make_session_id(const std::string& coffer_id, const std::string& user_id, uint32_t attempt) {
    std::string input;
    append_le(input, time_now(), 8);
    input += coffer_id;
    input += user_id;
    append_le(input, static_cast<uint32_t>(clock()) + attempt, 4);
    // Time, ids and clock can be guessed; the random bytes make the id a secret.
    input += random_bytes();
    return sha1_base64(input);
}

int create_session(const std::string& user_id, const std::string& coffer_id, std::string& session_id) {
    xml& users = active_users();
    if (!users.root()) return fail(ERR_BAD_DATA);
    // Ids are made again until no session record already holds the same session_id, so ids stay
    // unique in the document.
    for (uint32_t attempt = 0;; ++attempt) {
        session_id = make_session_id(coffer_id, user_id, attempt);
        if (!xml_nodes::find_by_child(users.root(), "session", "session_id", session_id)) break;
    }
    xml::node* session = xml_nodes::add(users, users.root(), "session");
    // Each session starts with its request and response counters at "0". check_session then raises
    // them on every request and expects request ids to follow on by one.
    if (!session || xml_nodes::set_child_text(users, session, "session_id", session_id) ||
        xml_nodes::set_child_text(users, session, "coffer_id", coffer_id) ||
        xml_nodes::set_child_text(users, session, "user_id", user_id) ||
        xml_nodes::set_child_text(users, session, "last_request_id", "0") ||
        xml_nodes::set_child_text(users, session, "last_response_id", "0"))
        return 1;

    // Each session gets a mailbox record keyed by the same session_id. A Mailboxes document
    // without a root counts as a failure.
    xml& boxes = mailboxes();
    xml::node* box = boxes.root() ? xml_nodes::add(boxes, boxes.root(), "mailbox") : nullptr;
    if (!box || xml_nodes::set_child_text(boxes, box, "session_id", session_id) ||
        xml_nodes::set_child_text(boxes, box, "coffer_id", coffer_id) ||
        xml_nodes::set_child_text(boxes, box, "user_id", user_id))
        return 1;
    return 0;
}

void delete_session(const std::string& session_id) {
    xml_nodes::delete_where(active_users(), "ActiveUsers/session", "session_id", session_id);
    // The mailbox goes with its session, so items queued for the session are not delivered to
    // anyone afterwards.
    xml_nodes::delete_where(mailboxes(), "Mailboxes/mailbox", "session_id", session_id);
}

void kill_sessions(const std::string& coffer_id, const std::string& user_id) {
    for (xml::node* session : xml_nodes::children(active_users().root(), "session")) {
        const std::string id = xml_nodes::child_text(session, "session_id");
        // Records without a session_id, or not matching the coffer and user, are skipped.
        if (id.empty() || !session_records::matches(session, coffer_id, user_id)) continue;
        const std::string session_coffer = xml_nodes::child_text(session, "coffer_id");
        const std::string session_user = xml_nodes::child_text(session, "user_id");
        // The day log traces its own failures; the session goes all the same.
        (void)LogModule::log_message("ControlModule", session_coffer, session_user, "session %s killed",
                                     id.c_str());
        trace("ControlModule::message", "session killed (id=%s, coffer_id=%s, user_id=%s)", id.c_str(),
              session_coffer.c_str(), session_user.c_str());
        // Both the session and its mailbox are deleted by id, after the log and the trace.
        delete_session(id);
    }
}

// Copies the document through its text form. It then removes each session's session_id, or the
// whole session when its id cannot be read.
int copy_active_users(xml& target) {
    std::string text;
    if (active_users().to_string(0, nullptr, text, xml::TEXT_PRETTY) || target.parse(nullptr, text.c_str()))
        return 1;
    // From the last session back, so the positions of those still to visit stay put.
    unsigned short cursor = xml::NO_CURSOR;
    int sessions = 0;
    if (target.open_cursor(&cursor, 0, "ActiveUsers")) return 1;
    // When counting fails, failed is set, the loop does not run and the copy is cleared.
    int failed = target.count(cursor, "ActiveUsers/session", &sessions);
    for (int i = sessions - 1; i >= 0 && !failed; --i) {
        const char* id = nullptr;
        failed = target.seek(cursor, "ActiveUsers/session", i) ||
                 (target.get_text_ptr(cursor, "ActiveUsers/session/session_id", &id) == 0
                      ? target.delete_element(cursor, "ActiveUsers/session/session_id")
                      : target.delete_element(cursor, "ActiveUsers/session"));
    }
    (void)target.close_cursor(cursor);
    // A copy that may still hold a session id never leaves: the ids are the sessions' keys.
    if (failed) {
        // Keeps the failed step's error across clear(), so the caller sees why the copy failed.
        const LastErrorGuard keep;
        target.clear();
        return 1;
    }
    return 0;
}

}  // namespace ControlModule
