/*
 * Runs the client's login session. A Session makes itself current, creates the config, starts the
 * engine, logs in and opens the catalog, coffer, user and object cache selections. The free
 * functions read and write the SessionState of whichever Session is current through
 * session_state(), so each Session method pins its own session with MadeCurrent while it runs. A
 * login sends a password code, builds the client document from the answer, and on refusal shows
 * one message drawn from the answer's lock news. end_session undoes the local state before telling
 * the engine, and the getters copy text under the coffer and user bookmarks only while their flags
 * are open.
 */
#include "client/session.h"

#include "client/client_document.h"
#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/object_cache.h"
#include "client/request.h"
#include "client/response_processing.h"
#include "client/selections.h"
#include "client/session_state.h"
#include "client/setup_checks.h"
#include "codec/coffer_key.h"
#include "codec/key_file.h"
#include "codec/password_code.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/strings.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/engine_errors.h"

#include <algorithm>

namespace DataMan {
namespace {

// Login names read back from the document are cut to this many UTF-8 bytes before they go into the
// password request and the key file.
constexpr std::size_t LOGIN_NAME_BYTES = 16;

// Head of a chain of sessions linked through previous_; while it is null, session_state() falls
// back to its own static state.
Session* g_current = nullptr;

// What a refused login's answer tells of the lock after failed logins.
struct LockNews {
    Timestamp locked_until = 0;  // the user is locked until then (UTC)
    int tries_left = 0;          // failed tries the user has left before the lock; 0 unknown
    // The lock length as text, passed unparsed into the last-try warning.
    std::string lock_minutes;
};

// Also called on a failed send, so every field tolerates a missing answer: locked_until stays 0
// unless the element has text.
LockNews read_lock_news(xml& response) {
    const xml::node* answer = xml_nodes::at(response, "Envelope/Body/return");
    LockNews out;
    const std::string until = xml_nodes::child_text(answer, "locked_until");
    if (!until.empty()) out.locked_until = time_parse(until);
    out.tries_left =
        static_cast<int>(xml::read_int(xml_nodes::child_text(answer, "login_tries_left").c_str()));
    out.lock_minutes = xml_nodes::child_text(answer, "lock_minutes");
    return out;
}

// The end of a lock as the user's clock shows it: the time alone today, else with the date.
std::string local_lock_end(Timestamp until) {
    // Both times go to local time before their dates are compared; a lock ending today at 14:30
    // shows "14:30", one ending tomorrow shows the date as well.
    Timestamp local = until;
    time_to_local(local);
    Timestamp today = time_now();
    time_to_local(today);
    const bool same_day = time_format(local, "yyyy-mm-dd") == time_format(today, "yyyy-mm-dd");
    return time_format(local, same_day ? "hh:ii" : "yyyy-mm-dd hh:ii");
}

// A lock says until when; the try before it warns that the next failure locks.
bool show_lock_news(int code, const std::string& login, const LockNews& news) {
    // The lock message needs both a lock time and one of these three codes; a lock time with any
    // other code falls through to the last-try check and then the general message.
    if (news.locked_until && (code == ENGINE_USER_SUSPENDED || code == ENGINE_INVALID_PASSWORD ||
                              code == ENGINE_NO_COFFER_ACCESS)) {
        (void)host_message_box(TEXT_LOGIN_LOCKED_UNTIL,
                               tr_format(TEXT_LOGIN_LOCKED_UNTIL, login, local_lock_end(news.locked_until)),
                               MB_OK | MB_ICONWARNING);
        return true;
    }
    // The warning comes only when exactly one try is left and the failure was a wrong password.
    if (news.tries_left == 1 && code == ENGINE_INVALID_PASSWORD) {
        (void)host_message_box(TEXT_LOGIN_LAST_TRY, tr_format(TEXT_LOGIN_LAST_TRY, login, news.lock_minutes),
                               MB_OK | MB_ICONWARNING);
        return true;
    }
    return false;
}

// The login's message: its own text for the codes a user can act on, else "Login error.".
void show_login_failure(int code) {
    // Codes shown with their own translated text; ENGINE_INVALID_SEQUENCE borrows the text of
    // ERR_COMMUNICATION_3, and every other code gets the general login error.
    static constexpr int own[] = {
        ERR_CONNECTION_OPEN,      ERR_COMMUNICATION,          ERR_COMMUNICATION_2,
        ENGINE_UNDEFINED_USER_ID, ENGINE_UNDEFINED_COFFER_ID, ENGINE_USER_SUSPENDED,
        ENGINE_COFFER_SUSPENDED,  ENGINE_INVALID_PASSWORD,    ENGINE_INVALID_COFFER_KEY,
        ENGINE_NO_COFFER_ACCESS,  ENGINE_COFFER_EXPIRED,      TEXT_COPY_ORDER_NOT_RECORDED};
    if (std::find(std::begin(own), std::end(own), code) != std::end(own))
        (void)host_message_box(code, std::string(tr(code)), MB_OK);
    else if (code == ENGINE_INVALID_SEQUENCE)
        (void)host_message_box(ERR_COMMUNICATION_3, std::string(tr(ERR_COMMUNICATION_3)), MB_OK);
    else
        (void)host_message_box(TEXT_LOGIN_ERROR, std::string(tr(TEXT_LOGIN_ERROR)), MB_OK | MB_ICONWARNING);
}

// Nonzero when the body is missing or any field fails; the || chain stops at the first failure.
// The password travels only as a code made from the login name and the password, together with the
// client's local time.
int write_login_body(xml& request, const std::string& user_login_name, const Secret& password,
                     const std::string& coffer_login_name) {
    Timestamp local = time_now();
    time_to_local(local);
    xml::node* body =
        xml_nodes::child_element(request, xml_nodes::child_element(request, request.root(), "Body"), "login");
    return !body || xml_nodes::set_child_text(request, body, "user_login_name", user_login_name) ||
           xml_nodes::set_child_text(request, body, "password_code",
                                     make_password_code(user_login_name, password.view())) ||
           xml_nodes::set_child_text(request, body, "coffer_login_name", coffer_login_name) ||
           xml_nodes::set_child_text(request, body, "local_time", time_format(local));
}

// The client document of a new session, made from the login response.
int take_login_response(xml& response, const std::string& coffer_login_name) {
    // The offset is whole seconds, since time_add_seconds later adds it: the tick difference is
    // divided by 10,000,000, so an engine 30 seconds ahead gives 300,000,000 / 10,000,000 = 30. A
    // zero engine time leaves it 0.
    const Timestamp engine_time =
        time_parse(xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/datetime")));
    const Timestamp now = time_now();
    session_state().server_offset =
        engine_time
            ? static_cast<int>((static_cast<int64_t>(engine_time) - static_cast<int64_t>(now)) / 10000000)
            : 0;
    // The old document goes first; the new one holds the coffer login name under a BM_COFFER
    // bookmark and the holder name, and process_response then merges the rest of the answer. Any
    // failing step returns 1 before that merge.
    clear_document();
    xml& d = doc();
    if (d.create(nullptr, "DataMan") ||
        d.set_text(0, "DataMan/cur_coffer/coffer/coffer_login_name", coffer_login_name.c_str()) ||
        open_bookmark(BM_COFFER, 0, "DataMan/cur_coffer/coffer") ||
        d.set_text(0, "DataMan/holder/holder_name",
                   xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/holder_name")).c_str()))
        return 1;
    process_response(response, false);
    return 0;
}

// Ends the local session; with wipe the password slot goes too (a new login keeps the
// credentials its caller has just set).
void end_session(bool wipe) {
    // Nothing happens, not even a logout request, unless a login succeeded.
    if (!session_state().logged_in) return;
    // Selections close before clear_document because their bookmarks point into it.
    close_all_selections();
    session_state().user_open = false;
    session_state().coffer_open = false;
    clear_document();
    session_state().logged_in = false;
    clear_coffer_key();
    if (wipe) config().wipe_password();
    xml request, response;
    // The logout goes out after all local state is gone, so its result changes nothing; the
    // request is released either way.
    if (new_request(request, "logout") == 0) (void)send_request(request, response, nullptr);
    (void)release_request(request, response);
}

// out is emptied first, so both failures leave it empty: ERR_OPEN for a closed slot, 1 when the
// document cannot give the field.
int copy_slot_text(bool slot_open, Bookmark b, const char* path, std::string& out) {
    out.clear();
    if (!slot_open) return fail(ERR_OPEN);
    std::optional<std::string> text;
    if (doc().get_text_dup(bookmark(b), path, text)) return 1;
    out = text.value_or("");
    return 0;
}

// The body element of a request's command.
xml::node* command_body(xml& request, const char* command) {
    return xml_nodes::child_element(request, xml_nodes::child_element(request, request.root(), "Body"),
                                    command);
}

int write_password_body(xml& request, const Secret& old_password, const Secret& new_password,
                        std::string& coffer_login_name) {
    // coffer_login_name is also handed back to the caller, which writes it into the new key file.
    coffer_login_name = utf8_cut(text_at(BM_COFFER, "coffer/coffer_login_name"), LOGIN_NAME_BYTES);
    const std::string user_login_name = utf8_cut(text_at(BM_USER, "user/user_login_name"), LOGIN_NAME_BYTES);
    xml::node* body = command_body(request, "modify_user_password");
    return !body || xml_nodes::set_child_text(request, body, "coffer_login_name", coffer_login_name) ||
           xml_nodes::set_child_text(request, body, "user_login_name", user_login_name) ||
           xml_nodes::set_child_text(request, body, "old_password_code",
                                     make_password_code(user_login_name, old_password.view())) ||
           xml_nodes::set_child_text(request, body, "new_password_code",
                                     make_password_code(user_login_name, new_password.view()));
}

// The held key in a new key file under the new password; its path goes to file.
int write_new_key_file(const std::string& coffer_login_name, const Secret& new_password, std::string& file) {
    // The held key is unmasked into this local Secret; on a later failure file may already hold a
    // temporary name, which the caller deletes.
    Secret key;
    if (unmask_coffer_key(key)) return 1;
    if (make_temp_file_name(file)) return 1;
    return write_key_file(key.c_str(), coffer_login_name, file, new_password.c_str());
}

void delete_if_present(const std::string& file) {
    if (!file.empty() && path_exists(file)) (void)file_delete(file);
}

}  // namespace

SessionState::SessionState() {
    // Every bookmark starts unset until the client document opens it.
    for (unsigned short& b : bookmarks) b = xml::NO_CURSOR;
}

SessionState& session_state() {
    // Unit tests of one unit and the driver's single commands may never make a session.
    static SessionState own;
    // A chain with nothing current reads the static state.
    return g_current ? *g_current->state_ : own;
}

// The new session goes on top of the chain and becomes current.
Session::Session() : state_(std::make_unique<SessionState>()), previous_(g_current) {
    g_current = this;
}

Session::~Session() {
    Session* const current = g_current;
    {
        // The guard keeps the caller's last error through the logout and engine stop.
        const LastErrorGuard keep;
        // Made current so end_session and stop_engine act on this session's state, not on
        // whichever one is current.
        g_current = this;
        end_session(true);
        stop_engine();
    }

    // A session that goes while a later one is current leaves the chain behind that one.
    if (current == this) {
        g_current = previous_;
        return;
    }
    g_current = current;
    // Splices this session out: with a chain C, B, A, destroying B restores C as current and sets
    // C's previous_ from B to A.
    for (Session* s = current; s; s = s->previous_)
        if (s->previous_ == this) s->previous_ = previous_;
}

// A session's own steps act on it, whichever session is current meanwhile.
class Session::MadeCurrent {
public:
    // Saves the current session and restores it when the scope ends, even if the step fails early.
    explicit MadeCurrent(Session* session) : saved_(g_current) { g_current = session; }
    ~MadeCurrent() { g_current = saved_; }
    MadeCurrent(const MadeCurrent&) = delete;
    MadeCurrent& operator=(const MadeCurrent&) = delete;

private:
    Session* saved_;
};

// Each step runs only after the one before succeeded; failed receives the step that returned
// nonzero, or NONE when all succeeded.
int Session::open(const SessionStore& store, const std::string& login_name, const Secret& password,
                  OpenStep* failed, const std::function<bool()>& retry) {
    const MadeCurrent current(this);
    OpenStep step = OpenStep::START;
    int rc = start(store, retry);
    if (rc == 0) {
        step = OpenStep::LOGIN;
        rc = log_in(login_name, password);
    }
    if (rc == 0) {
        step = OpenStep::SELECTIONS;
        rc = open_selections();
    }
    if (failed) *failed = rc ? step : OpenStep::NONE;
    return rc;
}

int Session::start(const SessionStore& store, const std::function<bool()>& retry) {
    const MadeCurrent current(this);
    if (config().create_default(store.program.c_str(), store.program.c_str(), store.holder.c_str(),
                                store.primary.c_str()))
        return 1;
    // Only ERR_LOCK with a retry callback asks again; each true answer tries the engine once more,
    // a false one fails with ERR_LOCK, and any other error returns 1.
    while (start_engine()) {
        if (get_last_error() != ERR_LOCK || !retry) return 1;
        if (!retry()) return fail(ERR_LOCK);
    }
    return 0;
}

int Session::open_selections() {
    const MadeCurrent current(this);
    // Stops at the first failure; the selections opened before it stay open.
    return open_catalog() || open_cur_coffer() || open_cur_user() || open_object_cache();
}

void Session::close() {
    const MadeCurrent current(this);
    const LastErrorGuard keep;
    logout();
    stop_engine();
}

int log_in(const std::string& login_name, const Secret& password) {
    // The password is stored before the login and the user id after it, with FIRST_STORE_COFFER as
    // the coffer login name.
    config().set_credentials(FIRST_STORE_COFFER, login_name.c_str(), nullptr, password.c_str());
    if (login(login_name, password, FIRST_STORE_COFFER)) return 1;
    const bool user_was_open = is_cur_user_open();
    // The user slot opens only for the id read and closes again if it was shut before; a failure
    // to read the id still returns 0.
    if (user_was_open || open_cur_user() == 0) {
        std::string user_id;
        if (get_cur_user_id(user_id) == 0)
            config().set_credentials(nullptr, nullptr, user_id.c_str(), nullptr);
        if (!user_was_open) close_cur_user();
    }
    return 0;
}

int login(const std::string& user_login_name, const Secret& password, const std::string& coffer_login_name) {
    // The engine could keep no more of the password than its slot holds, and the key file
    // would not open with the rest cut off.
    if (check_password_fits(password.view())) {
        (void)host_message_box(TEXT_PASSWORD_TOO_LONG, password_rule_message(TEXT_PASSWORD_TOO_LONG), MB_OK);
        return fail(TEXT_PASSWORD_TOO_LONG);
    }
    // end_session(false) keeps the password that log_in has just put in the config.
    end_session(false);
    // A lock time from an earlier attempt is cleared before the new one.
    session_state().locked_until = 0;
    xml request, response;
    if (new_request(request, "login") ||
        write_login_body(request, user_login_name, password, coffer_login_name) ||
        send_request(request, response, nullptr)) {
        // The code is read before the lock news and the messages, and is set again before the
        // release so that it stays the error returned.
        const int code = get_last_error();
        const LockNews news = read_lock_news(response);
        // The lock time is recorded for a suspended user or whenever the answer gives one.
        if (code == ENGINE_USER_SUSPENDED || news.locked_until)
            session_state().locked_until = news.locked_until;
        if (!show_lock_news(code, user_login_name, news)) show_login_failure(code);
        set_last_error(code);
        (void)release_request(request, response);
        return fail(code);
    }
    const int result = take_login_response(response, coffer_login_name);
    const int code = get_last_error();
    // logged_in is set only once the document is built; a failure keeps the error from
    // take_login_response.
    if (result == 0) session_state().logged_in = true;
    (void)release_request(request, response);
    return result ? fail(code) : 0;
}

void logout() {
    end_session(true);
}

Timestamp login_locked_until() {
    return session_state().locked_until;
}

void ping() {
    if (!session_state().logged_in) return;
    xml request, response;
    // The answer goes to process_response whatever the send returned.
    if (new_request(request, "ping") == 0) {
        (void)send_request(request, response, nullptr);
        process_response(response, true);
    }
    (void)release_request(request, response);
}

int modify_user_password(const Secret& old_password, const Secret& new_password) {
    // The new password is checked before anything is sent, and the failure code from that check
    // picks the rule message.
    if (check_new_password(new_password.view())) {
        const int code = get_last_error();
        (void)host_message_box(code, password_rule_message(code), MB_OK);
        return fail(code);
    }
    xml request, response;
    std::string key_file;
    int code = 0;
    // Without an open user slot nothing is built or sent, and the code is ERR_OPEN.
    if (!session_state().user_open) {
        code = ERR_OPEN;
    } else {
        std::string coffer_login_name;
        if (new_request(request, "modify_user_password") ||
            write_password_body(request, old_password, new_password, coffer_login_name) ||
            write_new_key_file(coffer_login_name, new_password, key_file) ||
            add_request_attachment(request, "coffer_key", key_file))
            code = last_error_or(ERR_FAILED);
        else if (send_request(request, response, nullptr))
            code = get_last_error();
        // The engine takes the file with the request; a send that did not get that far
        // leaves it here, and a key under the new password must not stay behind.
        delete_if_present(key_file);
        process_response(response, true);
    }
    if (code == 0) {
        (void)release_request(request, response);
        // Only an accepted change replaces the password kept in the config.
        config().set_credentials(nullptr, nullptr, nullptr, new_password.c_str());
        return 0;
    }
    // Failures report code; the two engine codes are passed to show_builder_failure alongside it.
    show_builder_failure(code, {ENGINE_NO_RIGHT, ENGINE_INVALID_PASSWORD});
    (void)release_request(request, response);
    return fail(code);
}

bool is_logged_in() {
    return session_state().logged_in;
}

int server_time_offset() {
    return session_state().server_offset;
}

// Empty when logged out; otherwise the current time shifted by the engine's offset in seconds.
std::string format_server_time() {
    if (!session_state().logged_in) return {};
    Timestamp t = time_now();
    time_add_seconds(t, session_state().server_offset);
    return time_format(t, "date shorttime");
}

// Always returns 0, with empty text when the document has no holder name.
int get_holder_name(std::string& out) {
    out = xml_nodes::text_of(xml_nodes::at(doc(), "DataMan/holder/holder_name"));
    return 0;
}

// The coffer and user slots are only flags over the document's bookmarks, and both open only while
// logged in.
int open_cur_coffer() {
    if (!session_state().logged_in) return fail(ERR_OPEN);
    session_state().coffer_open = true;
    return 0;
}

// Returns whether the slot was open before closing it.
bool close_cur_coffer() {
    const bool was = session_state().coffer_open;
    session_state().coffer_open = false;
    return was;
}

bool is_cur_coffer_open() {
    return session_state().coffer_open;
}

int open_cur_user() {
    if (!session_state().logged_in) return fail(ERR_OPEN);
    session_state().user_open = true;
    return 0;
}

void close_cur_user() {
    session_state().user_open = false;
}

bool is_cur_user_open() {
    return session_state().user_open;
}

int get_cur_coffer_id(std::string& out) {
    return copy_slot_text(session_state().coffer_open, BM_COFFER, "coffer/coffer_id", out);
}
int get_cur_coffer_client_name(std::string& out) {
    return copy_slot_text(session_state().coffer_open, BM_COFFER, "coffer/client/name", out);
}
int get_cur_user_id(std::string& out) {
    return copy_slot_text(session_state().user_open, BM_USER, "user/user_id", out);
}
int get_cur_user_login_name(std::string& out) {
    return copy_slot_text(session_state().user_open, BM_USER, "user/user_login_name", out);
}
int get_cur_user_name(std::string& out) {
    return copy_slot_text(session_state().user_open, BM_USER, "user/name", out);
}

// The list is copied from the element under the coffer bookmark, so the coffer slot must be open.
int build_user_list(xml& target) {
    if (!session_state().coffer_open) return fail(ERR_OPEN);
    return copy_user_list(target, BM_COFFER);
}

int build_coffer_list(xml& target) {
    if (!session_state().user_open) return fail(ERR_OPEN);
    return copy_coffer_list(target, BM_USER);
}

int copy_login_list(xml& target) {
    if (!session_state().user_open) return fail(ERR_OPEN);
    // target always starts as an empty login_list; a document without the list returns it empty
    // with 0.
    target.clear();
    if (target.create(nullptr, "login_list")) return 1;
    if (!xml_nodes::at(doc(), "DataMan/cur_user/login_list")) return 0;
    return target.copy_element(0, "login_list", doc(), 0, "DataMan/cur_user/login_list");
}

int export_key_file(const std::string& coffer_login_name, const std::string& path, const Secret& key,
                    const Secret& password) {
    // An empty coffer name or a key of any length other than COFFER_KEY_LENGTH fails before
    // anything is written.
    if (coffer_login_name.empty() || key.size() != static_cast<std::size_t>(COFFER_KEY_LENGTH)) {
        host_show_text(ERR_FAILED);
        return fail(ERR_BAD_PARAMETER);
    }
    const std::size_t dot = path.find_last_of('.');
    // A path counts as a folder when it has no dot or a separator follows its last dot: "keys" and
    // "C:\my.dir\keys" are folders, "C:\keys\a.key" is a file.
    const bool is_folder = dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos;
    std::string file = path;
    std::string name;
    int result = 0;
    if (is_folder) result = key_file_name(coffer_login_name, name) || path_join(file, path, {name});
    if (result == 0) result = write_key_file(key.c_str(), coffer_login_name, file, password.c_str());
    if (result == 0) return 0;
    // A file that cannot be created gets a message naming it, other failures the generic text;
    // both return ERR_BAD_DATA.
    if (get_last_error() == ERR_CREATE)
        (void)host_message_box(TEXT_CANT_CREATE_KEY_FILE, tr_format(TEXT_CANT_CREATE_KEY_FILE, file), MB_OK);
    else
        host_show_text(ERR_FAILED);
    return fail(ERR_BAD_DATA);
}

}  // namespace DataMan
