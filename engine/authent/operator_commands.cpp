// The operator's commands ("get_server_status", "enable_logins", "get_active_users",
// "get_todays_statistics", "stop") and the right to read the day log ("get_log").
#include "codec/document_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/authent/authent_requester.h"
#include "engine/authent/login_marker.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace AuthentModule {
namespace {

using handler_support::refuse;

// Byte limits for the client and user names shown for each session.
constexpr std::size_t CLIENT_NAME_MAX = 64;
constexpr std::size_t USER_NAME_MAX = 40;

std::string local_time_text(const std::string& utc) {
    // An empty time stays empty rather than being parsed.
    if (utc.empty()) return utc;
    Timestamp t = time_parse(utc);
    time_to_local(t);
    return time_format(t);
}

// "17" gives "17"; "", "-3", "12a" and a value too large for long long (errno set) give "0". errno
// is cleared first so that only this call's error is seen.
std::string unsigned_text(const std::string& number) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(number.c_str(), &end, 10);
    if (number.empty() || errno || *end || value < 0) return "0";
    return std::to_string(static_cast<unsigned long long>(value));
}

// One session as the operator sees it: times in the engine's local time, names instead of
// ids, and the number of requests the session has sent.
int describe_session(xml& doc, xml::node* session) {
    // Times are converted only when present; the first failure to write returns 1.
    for (const char* name : {"login_time", "last_request_time"}) {
        const std::string text = xml_nodes::child_text(session, name);
        if (!text.empty() && xml_nodes::set_child_text(doc, session, name, local_time_text(text))) return 1;
    }
    const xml::node* coffer = authent::coffer_record(xml_nodes::child_text(session, "coffer_id"));
    const xml::node* user = authent::user_record(xml_nodes::child_text(session, "user_id"));
    if (xml_nodes::set_child_text(doc, session, "coffer_login_name",
                                  xml_nodes::child_text(coffer, "coffer_login_name")) ||
        xml_nodes::set_child_text(
            doc, session, "client_name",
            utf8_cut(xml_nodes::child_text(xml_nodes::child(coffer, "client"), "name"), CLIENT_NAME_MAX)) ||
        xml_nodes::set_child_text(doc, session, "user_login_name",
                                  xml_nodes::child_text(user, "user_login_name")) ||
        xml_nodes::set_child_text(doc, session, "user_name",
                                  utf8_cut(xml_nodes::child_text(user, "name"), USER_NAME_MAX)) ||
        xml_nodes::set_child_text(doc, session, "no_of_messages",
                                  unsigned_text(xml_nodes::child_text(session, "last_request_id"))))
        return 1;
    // The ids are removed only after the names have been looked up from them.
    for (const char* name : {"session_id", "coffer_id", "user_id", "last_request_id"})
        xml_nodes::remove(doc, session, xml_nodes::child(session, name));
    return 0;
}

int attach_active_users(xml& response) {
    xml users;
    // Works on a copy, so the sessions themselves are not changed.
    if (ControlModule::copy_active_users(users)) return 1;
    for (xml::node* session : xml_nodes::children(users.root(), "session"))
        if (describe_session(users, session)) return 1;
    // Sorted by the coffer login name written by describe_session, so the description must come
    // first.
    if (users.sort_elements(0, "ActiveUsers/session", "coffer_login_name", 0)) return 1;
    std::string file;
    if (make_temp_file_name(file)) return 1;
    if (xml_save_to_encrypted_file(users, 0, file.c_str(), DOC_ENCRYPTED, nullptr)) {
        const LastErrorGuard keep;
        (void)file_delete(file);
        return 1;
    }
    // When attaching fails, the encrypted file is deleted so it is not left behind.
    if (handler_support::add_attachment(response, "active_users", file)) {
        (void)file_delete(file);
        return 1;
    }
    return 0;
}

int set_logins_enabled(bool enabled) {
    const std::string marker = authent::login_disabled_marker();
    // A marker already absent, or already there, is no error.
    if (enabled) return authent::logins_disabled() ? file_delete(marker) : 0;
    return authent::logins_disabled() ? 0 : file_write_all(marker, std::string_view());
}

// Who may read which records of the day log.
bool may_read_log(xml& request, const std::string& coffer_id, const std::string& user_id) {
    const std::string requester = authent::requester_coffer(request);
    const std::string requester_user = authent::requester_user(request);
    // Support and manager coffers read every record.
    if (authent::is_support_or_manager(requester)) return true;
    if (!coffer_id.empty() && !user_id.empty())
        return user_id == requester_user ||
               (requester == coffer_id && has_admin_right(requester_user, requester));
    // A coffer id alone needs the requester's own coffer; a user id alone needs the requester
    // itself; neither id is only for support and managers.
    if (!coffer_id.empty()) return coffer_id == requester;
    if (!user_id.empty()) return user_id == requester_user;
    return false;
}

}  // namespace

// Needs no right: any requester learns whether logins are enabled.
int32_t get_server_status(xml& request, xml& response, unsigned short return_cursor) {
    (void)request;
    if (response.set_text(0, "Envelope/Body/server_status/login_enabled",
                          authent::logins_disabled() ? "no" : "yes"))
        return refuse(response, return_cursor, last_error_or(ENGINE_INTERNAL_ERROR));
    return 0;
}

int32_t enable_logins(xml& request, xml& response, unsigned short return_cursor) {
    if (!authent::is_operator(authent::requester_coffer(request)))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    // The text is cut to 16 bytes and read as a boolean; the marker file is then made or removed.
    const std::string enable = authent::body_field(request, "enable_logins", "enable", 16);
    if (set_logins_enabled(xml::read_bool(enable.c_str())))
        return refuse(response, return_cursor, last_error_or(ERR_WRITE));
    return 0;
}

int32_t get_active_users(xml& request, xml& response, unsigned short return_cursor) {
    if (!authent::is_operator(authent::requester_coffer(request)))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    if (attach_active_users(response))
        return refuse(response, return_cursor, last_error_or(ENGINE_INTERNAL_ERROR));
    return 0;
}

// Anyone but the operator is refused; otherwise nothing is added to the answer.
int32_t get_todays_statistics(xml& request, xml& response, unsigned short return_cursor) {
    if (!authent::is_operator(authent::requester_coffer(request)))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

int32_t stop(xml& request, xml& response, unsigned short return_cursor) {
    if (!authent::is_operator(authent::requester_coffer(request)))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    // The trace records the command before the refusal code reports it.
    trace("AuthentModule", "stopped");
    // The answer says the engine took the command; the engine ends only with the program.
    return refuse(response, return_cursor, ENGINE_STOPPED);
}

int32_t get_log(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = authent::body_field(request, "get_log", "coffer_id", authent::ID_MAX);
    const std::string user_id = authent::body_field(request, "get_log", "user_id", authent::ID_MAX);
    // A coffer member asking for its coffer without a user id passes may_read_log; the step below
    // then narrows the request.
    if (!may_read_log(request, coffer_id, user_id)) return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    // A member who does not administer the coffer reads only its own records of it.
    const std::string requester = authent::requester_coffer(request);
    const std::string requester_user = authent::requester_user(request);
    // Example: member "u1" of coffer "c1", without the admin right, asks for coffer "c1";
    // get_log/user_id in the request becomes "u1".
    if (!coffer_id.empty() && user_id.empty() && !authent::is_support_or_manager(requester) &&
        !has_admin_right(requester_user, requester) &&
        request.set_text(0, "Envelope/Body/get_log/user_id", requester_user.c_str()))
        return refuse(response, return_cursor, last_error_or(ENGINE_INTERNAL_ERROR));
    return 0;
}

}  // namespace AuthentModule
