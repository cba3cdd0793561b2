#include "engine/control/control_module.h"

#include "core/last_error.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/utf.h"
#include "engine/authent/authent_module.h"
#include "engine/command_table.h"
#include "engine/containers/container_handler.h"
#include "engine/control/request_attachments.h"
#include "engine/control/session_records.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/log/log_module.h"
#include "engine/message.h"
#include "engine/request_file.h"
#include "engine/store/catalog_handoff.h"
#include "engine/store/pack_handoff.h"
#include "engine/store/store_module.h"

#include <charconv>
#include <string>

namespace ControlModule {
namespace {

constexpr const char* SOAP_NAMESPACE = "http://www.w3.org/2003/05/soap-envelope/";
constexpr const char* RESPONSE_NAMESPACE = "urn:cofferette:schema:response";
constexpr const char* RETURN_NAMESPACE = "urn:cofferette:schema:return";

constexpr std::size_t ID_MAX = 16;
constexpr std::size_t SESSION_ID_MAX = 28;
constexpr std::size_t LANGUAGE_MAX = 3;

// The engine's time in the document form. It changes once a second and a request asks for
// it up to four times: the text of the current second is kept.
std::string now_text() {
    constexpr Timestamp kTicksPerSecond = 10000000;
    static Timestamp shown_second = 0;
    static std::string shown;
    const Timestamp now = time_now();
    if (shown.empty() || now / kTicksPerSecond != shown_second) {
        shown = time_format(now);
        shown_second = now / kTicksPerSecond;
    }
    return shown;
}

int32_t parse_request_id(const std::string& text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

constexpr int LOGIN = command_names::index_of("login");
constexpr int KNOCK = command_names::index_of("knock");
constexpr int BACKUP_FILE = command_names::index_of("backup_file");
constexpr int LOGOUT = command_names::index_of("logout");

int32_t process_list_step(xml& request, xml& response, unsigned short return_cursor) {
    // Its refusal stays in "return/code"; nothing comes after it in the chain.
    (void)get_process_list(request, return_cursor, response);
    return 0;
}

// The commands the control module itself answers once every module has let them pass.
constexpr HandlerTable OWN_HANDLERS = make_handler_table({
    {"get_process_list", &process_list_step},
});

// Everything one request needs on its way through the steps.
struct Exchange {
    explicit Exchange(const Message::Files& exchange_files) : files(exchange_files) {}

    const Message::Files& files;  // where the request comes from and the response goes
    xml request;
    xml response;
    std::string command;
    int command_row = -1;  // index in the command names; -1 for ping and unknown commands
    int32_t request_id = 0;
    bool login_like = false;
    bool logout_like = false;
    std::string coffer_id;  // the requester's ids
    std::string user_id;
    std::string session_id;

    // Looked up at each use: handlers work on the response in between.
    xml::node* header() { return xml_nodes::at(response, "Envelope/Header/response"); }
    xml::node* ret() { return xml_nodes::at(response, "Envelope/Body/return"); }
};

// Writes a field of a document the module keeps or answers with. Only a lack of memory
// stops it; the request then goes on to completion with what the documents hold.
void write_field(xml& doc, xml::node* parent, const char* name, const std::string& text) {
    (void)xml_nodes::set_child_text(doc, parent, name, text);
}

void set_code(Exchange& x, int code) {
    write_field(x.response, x.ret(), "code", std::to_string(code));
}

int return_code(Exchange& x) {
    const std::string text = xml_nodes::child_text(x.ret(), "code");
    int code = ERR_BAD_DATA;
    std::from_chars(text.data(), text.data() + text.size(), code);
    return code;
}

xml::node* find_session(const std::string& session_id) {
    return xml_nodes::find_by_child(active_users().root(), "session", "session_id", session_id);
}

// The command's body element E is found by comparing names: the command never becomes
// part of a path.
void resolve_ids(Exchange& x) {
    xml::node* body = xml_nodes::child(x.request.root(), "Body");
    xml::node* e = body && !xml::is_text_element(body) ? xml_nodes::child(body, x.command.c_str()) : nullptr;

    const std::string coffer_login_name = utf8_cut(xml_nodes::child_text(e, "coffer_login_name"), ID_MAX);
    std::string coffer_id = utf8_cut(xml_nodes::child_text(e, "coffer_id"), ID_MAX);
    if (coffer_id.empty()) {
        if (!coffer_login_name.empty())
            coffer_id = utf8_cut(AuthentModule::find_coffer_id(coffer_login_name), ID_MAX);
        if (coffer_id.empty()) coffer_id = handler_support::requester_coffer(x.request);
    }
    const std::string user_login_name = utf8_cut(xml_nodes::child_text(e, "user_login_name"), ID_MAX);
    std::string user_id = utf8_cut(xml_nodes::child_text(e, "user_id"), ID_MAX);
    if (user_id.empty() && !user_login_name.empty())
        user_id = utf8_cut(AuthentModule::find_user_id(
                               coffer_login_name.empty() ? coffer_id : coffer_login_name, user_login_name),
                           ID_MAX);

    // Handlers find the resolved ids in the body.
    if (!coffer_id.empty() || !user_id.empty()) {
        xml::node* target = xml_nodes::child_element(
            x.request, xml_nodes::child_element(x.request, x.request.root(), "Body"), x.command.c_str());
        if (target && !coffer_id.empty()) write_field(x.request, target, "coffer_id", coffer_id);
        if (target && !user_id.empty()) write_field(x.request, target, "user_id", user_id);
    }

    if (x.login_like) {
        x.coffer_id = coffer_id;
        x.user_id = user_id;
    } else {
        x.coffer_id = handler_support::requester_coffer(x.request);
        x.user_id = handler_support::requester_user(x.request);
    }
}

bool start_response(Exchange& x) {
    xml& r = x.response;
    if (r.create(nullptr, "Envelope", "soap", SOAP_NAMESPACE)) return false;
    unsigned short cursor = xml::NO_CURSOR;
    if (r.add_element_ns(&cursor, 0, "Envelope/Header", "response", "r", RESPONSE_NAMESPACE)) return false;
    (void)r.close_cursor(cursor);
    if (xml_nodes::set_child_text(r, x.header(), "request_id", std::to_string(x.request_id)) ||
        xml_nodes::set_child_text(r, x.header(), "coffer_id", x.coffer_id) ||
        xml_nodes::set_child_text(r, x.header(), "user_id", x.user_id) ||
        xml_nodes::set_child_text(r, x.header(), "command", x.command))
        return false;
    if (r.add_element_ns(&cursor, 0, "Envelope/Body", "return", "p", RETURN_NAMESPACE)) return false;
    (void)r.close_cursor(cursor);
    set_code(x, 0);
    return true;
}

// Opens the session of a login-like request, or finds the one the request names.
// Returns the record, or null after writing the refusal.
xml::node* open_session(Exchange& x) {
    if (x.login_like) {
        if (create_session(x.user_id, x.coffer_id, x.session_id)) {
            trace_error("ControlModule", "cannot create new session");
            set_code(x, ENGINE_INTERNAL_ERROR);
            return nullptr;
        }
        write_field(x.response, x.ret(), "session_id", x.session_id);
        xml::node* e = xml_nodes::child(xml_nodes::child(x.request.root(), "Body"), x.command.c_str());
        std::string language = utf8_cut(xml_nodes::child_text(e, "language"), LANGUAGE_MAX);
        if (language.empty()) language = "hun";
        write_field(x.response, x.header(), "language", language);
        return find_session(x.session_id);
    }
    x.session_id = utf8_cut(
        xml_nodes::text_of(xml_nodes::at(x.request, "Envelope/Header/request/session_id")), SESSION_ID_MAX);
    write_field(x.response, x.header(), "session_id", x.session_id);
    xml::node* session = find_session(x.session_id);
    if (!session) {
        trace_error("ControlModule", "invalid session id (id=%s)", x.session_id.c_str());
        set_code(x, ENGINE_INVALID_SESSION);
    }
    return session;
}

// Moves the session's counters (also for requests refused below), then checks the
// sequence and the ids. False after writing a refusal.
bool check_session(Exchange& x, xml::node* session) {
    xml& users = active_users();
    const std::string now = now_text();
    write_field(users, session, "last_request_time", now);
    if (x.login_like) write_field(users, session, "login_time", now);
    const int64_t previous = session_records::number(session, "last_request_id");
    write_field(users, session, "last_request_id", std::to_string(x.request_id));
    const int64_t response_id = session_records::number(session, "last_response_id") + 1;
    write_field(users, session, "last_response_id", std::to_string(response_id));
    write_field(x.response, x.header(), "response_id", std::to_string(response_id));
    if (x.login_like) return true;

    if (x.request_id != previous + 1) {
        trace_error("ControlModule", "invalid request id");
        set_code(x, ENGINE_INVALID_SEQUENCE);
        return false;
    }
    if (xml_nodes::child_text(session, "coffer_id") != x.coffer_id ||
        xml_nodes::child_text(session, "user_id") != x.user_id) {
        trace_error("ControlModule", "invalid session id");
        set_code(x, ENGINE_INTERNAL_ERROR);
        return false;
    }
    return true;
}

bool response_has_attachment(Exchange& x, const std::string& type) {
    return xml_nodes::find_by_child(xml_nodes::child(x.response.root(), "Body"), "attachment", "type", type);
}

// Takes every queued item of the session's mailbox, in order; each is delivered unless
// the response already carries an attachment of its type.
void deliver_mailbox(Exchange& x) {
    xml& boxes = mailboxes();
    unsigned short cursor = xml::NO_CURSOR;
    if (x.session_id.empty() || boxes.open_cursor(&cursor, 0, "Mailboxes")) return;
    const LastErrorGuard keep;
    const bool found = boxes.find(cursor, "Mailboxes/mailbox", "session_id", x.session_id.c_str()) == 0;
    while (found && boxes.first(cursor, "Mailboxes/mailbox/item") == 0) {
        char type_text[64];
        if (boxes.get_text(cursor, "Mailboxes/mailbox/item/type", type_text, sizeof type_text))
            type_text[0] = 0;
        const std::string type = type_text;
        // An item that cannot be taken would be found again and again.
        if (boxes.delete_element(cursor, "Mailboxes/mailbox/item")) break;
        if (response_has_attachment(x, type)) continue;
        // An item is taken whether or not its attachment could be made.
        if (type == "coffer_catalog")
            (void)StoreModule::attach_coffer_catalog(x.response, type, x.coffer_id, x.user_id);
        else if (type == "user" || type == "coffer" || type == "coffers")
            (void)AuthentModule::attach_data(x.response, type, x.coffer_id, x.user_id);
    }
    (void)boxes.close_cursor(cursor);
}

void run_modules(Exchange& x) {
    // The command was looked up once, when the request came in; every module gets its row.
    if (AuthentModule::message(x.request, x.response, x.command_row) ||
        StoreModule::message(x.request, x.response, x.command_row) ||
        LogModule::message(x.request, x.response, x.command_row))
        return;
    (void)command_table::run(OWN_HANDLERS, x.command_row, x.request, x.response);
    deliver_mailbox(x);
}

void end_session(Exchange& x) {
    if ((x.command_row == LOGIN && return_code(x) != 0) || x.logout_like) delete_session(x.session_id);
}

void complete(Exchange& x) {
    write_field(x.response, x.header(), "datetime", now_text());
    // A failed write is traced where it happens; the completion steps go on.
    (void)Message::send_response(x.files, x.response);
    delete_request_attachments(x.request);
    // The day log traces its own failures; the answer has gone out already.
    (void)LogModule::log_request("ControlModule", x.coffer_id, x.user_id, x.request, x.response);
    // A module may have ended the session meanwhile: look it up again.
    if (xml::node* session = x.session_id.empty() ? nullptr : find_session(x.session_id))
        write_field(active_users(), session, "last_request_time", now_text());
}

}  // namespace

int init() {
    if (active_users().create(nullptr, "ActiveUsers") || mailboxes().create(nullptr, "Mailboxes")) return 1;
    Timestamp next_check = time_now();
    time_add_seconds(next_check, 240);
    return xml_nodes::set_child_text(active_users(), active_users().root(), "next_check_sessions_time",
                                     time_format(next_check));
}

void end() {
    ContainerHandler::keep_folders_between_requests(false);
    StoreModule::withdraw_pack_handoff();
    StoreModule::forget_handed_pack();
    active_users().clear();
    mailboxes().clear();
}

int message(const Message::Files& files) {
    // The container folders one request opens serve its later store operations too.
    ContainerHandler::FolderScope folders;
    // A catalog handed with an earlier response may have changed since.
    StoreModule::forget_handed_view();
    // An offer to take a pack in memory holds for this request only.
    struct WithdrawOffer {
        ~WithdrawOffer() { StoreModule::withdraw_pack_handoff(); }
    } withdraw_offer;
    Exchange x(files);
    if (Message::get_request(files, x.request)) return fail(ERR_BAD_DATA);

    x.request_id =
        parse_request_id(xml_nodes::text_of(xml_nodes::at(x.request, "Envelope/Header/request/request_id")));
    x.command = utf8_cut(xml_nodes::text_of(xml_nodes::at(x.request, "Envelope/Header/request/command")),
                         request_file::kCommandNameMax);
    x.command_row = x.command == command_names::PING ? -1 : command_table::find(x.command, "ControlModule");
    x.login_like = x.command_row == LOGIN || x.command_row == KNOCK;
    x.logout_like = x.command_row == LOGOUT || x.command_row == KNOCK;
    // A backup run's files come one request each, into the same containers: their folders
    // (and the store's modes) stay open from one file to the next; any other request ends that.
    ContainerHandler::keep_folders_between_requests(x.command_row == BACKUP_FILE);
    resolve_ids(x);
    if (!start_response(x)) return fail(ENGINE_INTERNAL_ERROR);

    // A session refusal goes straight to completion: no module, no session end.
    xml::node* session = open_session(x);
    if (session && check_session(x, session) && x.command != command_names::PING) {
        run_modules(x);
        end_session(x);
    }
    complete(x);

    const int code = return_code(x);
    return code == 0 ? 0 : fail(code);
}

}  // namespace ControlModule
