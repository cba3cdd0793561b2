/*
 * Builds request envelopes, stamps them and hands them to the engine, which runs in this process,
 * then frees the files a response attached. send_request refuses a request while another is in
 * flight or while no engine is started. Otherwise it stamps the header from the session's
 * RequestState (ids, request counter, time) and writes every attachment's size, lets the observer
 * see the request, calls the engine, and reads the return code. A login response's ids go into
 * that same state, and every later request carries them. The busy flag brackets exactly one
 * exchange, and release_request deletes only names inside the temporary folder.
 */
#include "client/request.h"

#include "client/client_host.h"
#include "client/engine_call.h"
#include "client/session_state.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/temp_names.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/attachment_handoff.h"
#include "engine/engine_errors.h"
#include "engine/engine_start.h"

#include <algorithm>

namespace {

// Byte caps for the ids taken from a login response and for the command name read back from a
// request; utf8_cut applies them.
constexpr std::size_t COFFER_ID_MAX = 16;
constexpr std::size_t USER_ID_MAX = 16;
constexpr std::size_t SESSION_ID_MAX = 28;
constexpr std::size_t COMMAND_MAX = 64;

// The single observer set by set_exchange_observer; null means nobody sees requests.
ExchangeObserver g_observer = nullptr;

// Writes the ids, the request id and the time into the request header.
int stamp_header(xml& request, bool is_login) {
    RequestState& state = request_state();
    xml::node* header = xml_nodes::at(request, "Envelope/Header/request");
    int request_id = 1;
    // A login always carries request id 1 and resets the counter to 2, so the next request after
    // it is numbered 2 and the one after that 3.
    if (is_login) {
        state.request_counter = 2;
    } else {
        // Post-increment: with the counter at 5 this request gets id 5 and the counter moves to 6.
        request_id = state.request_counter++;
        if (xml_nodes::set_child_text(request, header, "coffer_id", state.coffer_id) ||
            xml_nodes::set_child_text(request, header, "user_id", state.user_id) ||
            xml_nodes::set_child_text(request, header, "session_id", state.session_id))
            return 1;
    }
    return xml_nodes::set_child_text(request, header, "request_id", std::to_string(request_id)) ||
           xml_nodes::set_child_text(request, header, "datetime", time_format(time_now()));
}

// The size of every attached file (0 when it is missing), full 64 bits.
int stamp_attachment_sizes(xml& request) {
    for (xml::node* a : xml_nodes::children(xml_nodes::at(request, "Envelope/Body"), "attachment")) {
        uint64_t size = 0;
        const std::string file = xml_nodes::child_text(a, "file_name");
        // A handed-over file's size comes from the handoff, not from disk. A nonzero return from
        // file_get_size counts as a failure and writes size 0.
        if (attachment_handoff::is_handed(file))
            size = attachment_handoff::handed_size(file);
        else if (file_get_size(file, size))
            size = 0;
        if (xml_nodes::set_child_text(request, a, "size", std::to_string(size))) return 1;
    }
    return 0;
}

// The ids replace the previous ones even when the login failed, because send_request calls this
// before it checks the return code. Each id is cut to its cap.
void take_login_ids(xml& response) {
    RequestState& state = request_state();
    state.coffer_id = utf8_cut(
        xml_nodes::text_of(xml_nodes::at(response, "Envelope/Header/response/coffer_id")), COFFER_ID_MAX);
    state.user_id = utf8_cut(xml_nodes::text_of(xml_nodes::at(response, "Envelope/Header/response/user_id")),
                             USER_ID_MAX);
    state.session_id = utf8_cut(
        xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/session_id")), SESSION_ID_MAX);
}

// The return code; a response without one failed (ERR_COMMUNICATION_2), whatever else it holds.
int return_code(xml& response) {
    // A code element that is present but has text read_int cannot parse gives whatever read_int
    // returns, not ERR_COMMUNICATION_2.
    const xml::node* code = xml_nodes::at(response, "Envelope/Body/return/code");
    if (!code) return ERR_COMMUNICATION_2;
    return xml::read_int(xml_nodes::text_of(code).c_str());
}

}  // namespace

// The state lives in DataMan::session_state(), so every request of the session shares one counter,
// one set of ids and one busy flag.
RequestState& request_state() {
    return DataMan::session_state().request;
}

void set_exchange_observer(ExchangeObserver observer) {
    g_observer = observer;
}

int engine_client_start() {
    return engine_start();
}

namespace DataMan {

int start_engine() {
    const int result = engine_client_start();
    // Only a start returning 0 counts as started; anything else leaves the engine marked not
    // started, and send_request then refuses.
    request_state().engine_started = result == 0;
    return result;
}

void stop_engine() {
    // The flag is cleared before engine_stop, so a second call, or a call without a successful
    // start, does nothing.
    if (!request_state().engine_started) return;
    request_state().engine_started = false;
    (void)engine_stop();
}

bool engine_started() {
    return request_state().engine_started;
}

}  // namespace DataMan

int new_request(xml& request, command_names::Command command) {
    // Clearing first keeps nothing of a reused document; set_text then builds the whole path down
    // to command.
    request.clear();
    if (request.create(nullptr, "Envelope")) return 1;
    return request.set_text(0, "Envelope/Header/request/command", command.c_str());
}

int add_request_attachment(xml& request, const char* type, const std::string& file_name) {
    xml::node* body = xml_nodes::child_element(request, request.root(), "Body");
    xml::node* entry = body ? xml_nodes::add(request, body, "attachment") : nullptr;
    // Without a Body element or a new entry the call returns 1 and nothing is added.
    if (!entry) return 1;
    return xml_nodes::set_child_text(request, entry, "type", type) ||
           xml_nodes::set_child_text(request, entry, "file_name", file_name);
}

int send_request(xml& request, xml& response, ProgressCallback callback, bool* cancelled) {
    WaitCursor wait;
    if (cancelled) *cancelled = false;
    RequestState& state = request_state();
    // A request made while another is in flight is refused before anything is touched, so the
    // running exchange's busy flag and counter stay as they are.
    if (state.busy) return fail(ERR_COMM_BUSY);
    // Without an engine there is nobody to answer: the request is refused here.
    if (!state.engine_started) return fail(ERR_CONNECTION_OPEN);
    // From here on, every return path clears busy again: the stamping failure below and the end of
    // the exchange.
    state.busy = true;
    const std::string command =
        utf8_cut(xml_nodes::text_of(xml_nodes::at(request, "Envelope/Header/request/command")), COMMAND_MAX);
    const bool is_login = command == "login";
    // Any failed stamping step is reported as ERR_MEMORY.
    if (stamp_header(request, is_login) || stamp_attachment_sizes(request)) {
        state.busy = false;
        return fail(ERR_MEMORY);
    }
    if (g_observer) g_observer(request);
    // Cleared so that the code read below can only come from this exchange's response.
    response.clear();
    // A failed exchange leaves its code in the response as well, which is read below.
    (void)engine_call(request, response, callback, cancelled);
    if (is_login) take_login_ids(response);
    state.busy = false;
    const int code = return_code(response);
    if (code == 0) return 0;
    return fail(code);
}

int release_request(xml& request, xml& response) {
    request.clear();
    for (xml::node* a : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment")) {
        const std::string file = xml_nodes::child_text(a, "file_name");
        if (file.empty()) continue;
        // The engine answers with files of the temporary folder only: a name elsewhere is not
        // the exchange's to delete, whatever the answer says.
        if (!temp_dir_holds_file(file)) {
            trace_error("release_request", "attachment left alone (not a temporary file): %s", file.c_str());
            continue;
        }
        // A file that cannot go stays in the temporary folder, which is emptied at exit.
        (void)file_delete(file);
    }
    response.clear();
    return 0;
}

// Example: ERR_COMMUNICATION shows its own text; a code outside own_texts and the three
// communication codes shows ERR_FAILED's text; ENGINE_INVALID_SESSION shows nothing and only sets
// the last error.
void show_builder_failure(int code, std::initializer_list<int> own_texts, int resync_text) {
    if (code == ENGINE_INVALID_SESSION) {
        set_last_error(code);
        return;
    }
    int text = ERR_FAILED;
    if (code == ENGINE_INVALID_SEQUENCE)
        text = resync_text;
    else if (code == ERR_CONNECTION_OPEN || code == ERR_COMMUNICATION || code == ERR_COMMUNICATION_2 ||
             std::find(own_texts.begin(), own_texts.end(), code) != own_texts.end())
        text = code;
    host_show_text(text);
    set_last_error(code);
}
