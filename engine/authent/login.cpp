// "login" and "knock": who may log in, the counting of failed logins and the user's
// login list.
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/authent/login_lock.h"
#include "engine/authent/login_marker.h"
#include "engine/authent/password_checks.h"
#include "engine/config.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/store_password_change.h"

#include <string>

namespace AuthentModule {
namespace {

using handler_support::refuse;

// Byte limits on the client name written to a login entry and on the client's local_time field,
// and the number of login entries a user record keeps.
constexpr std::size_t CLIENT_NAME_MAX = 64;
constexpr std::size_t LOCAL_TIME_MAX = 64;
constexpr std::size_t LOGIN_ENTRIES_KEPT = 12;

// now is a copy, so the conversion to local time leaves the caller's UTC value as it was.
std::string local_now_text(Timestamp now) {
    time_to_local(now);
    return time_format(now);
}

bool flag(const xml::node* record, const char* name) {
    return xml::read_bool(xml_nodes::child_text(record, name).c_str());
}

// No date means the coffer never expires; at the expiration instant itself it is still valid,
// because only a later time compares greater.
bool expired(const xml::node* coffer, Timestamp now) {
    const std::string date = xml_nodes::child_text(coffer, "coffer_expiration_date");
    return !date.empty() && time_compare(now, time_parse(date)) > 0;
}

// The fields of the "login" body, each read with its own length limit.
struct LoginFields {
    std::string coffer_id;
    std::string coffer_login_name;
    std::string user_id;
    Secret password_code;
    std::string local_time;
};

LoginFields read_fields(xml& request) {
    LoginFields f;
    f.coffer_id = authent::body_field(request, "login", "coffer_id", authent::ID_MAX);
    f.coffer_login_name = authent::body_field(request, "login", "coffer_login_name", authent::ID_MAX);
    f.user_id = authent::body_field(request, "login", "user_id", authent::ID_MAX);
    f.password_code = authent::body_secret(request, "login", "password_code", authent::PASSWORD_CODE_LENGTH);
    f.local_time = authent::body_field(request, "login", "local_time", LOCAL_TIME_MAX);
    return f;
}

// One login attempt as the user-state table records it; its status starts at 0.
xml::node* add_login_entry(xml::node* record, const LoginFields& f, const std::string& client_name,
                           Timestamp now) {
    xml& table = userstate();
    xml::node* entry = xml_nodes::add(table, record, "login");
    // When the entry cannot be added the login goes on without one; set_status ignores null.
    if (!entry) return nullptr;
    (void)xml_nodes::set_child_text(table, entry, "coffer_id", f.coffer_id);
    (void)xml_nodes::set_child_text(table, entry, "coffer_login_name", f.coffer_login_name);
    (void)xml_nodes::set_child_text(table, entry, "client_name", client_name);
    (void)xml_nodes::set_child_text(table, entry, "logged_on", time_format(now));
    (void)xml_nodes::set_child_text(table, entry, "server_time", local_now_text(now));
    (void)xml_nodes::set_child_text(table, entry, "local_time", f.local_time);
    (void)xml_nodes::set_child_text(table, entry, "status_code", "0");
    return entry;
}

void set_status(xml::node* entry, int code) {
    // entry is null for a user id without a user record, and when add_login_entry failed.
    if (entry) (void)xml_nodes::set_child_text(userstate(), entry, "status_code", std::to_string(code));
}

// Missing or non-numeric text goes through read_int, and the sum is made in 64 bits; "2" becomes
// "3".
void add_to_counter(xml::node* record, const char* name) {
    const std::string text = xml_nodes::child_text(record, name);
    (void)xml_nodes::set_child_text(userstate(), record, name,
                                    std::to_string(int64_t{xml::read_int(text.c_str())} + 1));
}

// Keeps the newest entries: the oldest go first.
void trim_login_entries(const std::string& user_id) {
    // Runs only on the successful path, so entries of failed tries stay until the next successful
    // login. With 13 entries, one deletion leaves 12. The loop also stops when counting fails or a
    // deletion reports an error.
    authent::RecordCursor record(userstate(), "userstate_table/user", "user_id", user_id);
    if (!record.found()) return;
    int count = 0;
    while (userstate().count(record.cursor(), "user/login", &count) == 0 &&
           count > static_cast<int>(LOGIN_ENTRIES_KEPT))
        if (userstate().delete_element(record.cursor(), "user/login")) break;
}

// The user's record in the pretty form with the declaration, not encrypted.
int attach_login_list(xml& response, const std::string& user_id) {
    authent::RecordCursor record(userstate(), "userstate_table/user", "user_id", user_id);
    std::string file;
    // Returns 1 without a record or a temporary name, leaving the last error to the caller.
    if (!record.found() || make_temp_file_name(file)) return 1;
    if (userstate().save(record.cursor(), file.c_str(), xml::TEXT_PRETTY)) {
        // Held around the delete so the error the caller reads is the one from the save.
        const LastErrorGuard keep;
        (void)file_delete(file);
        return 1;
    }
    return handler_support::add_attachment(response, "login_list", file);
}

// A rights entry with only the ids: what the user may do is the coffer's to decide.
// It reaches the file with the next saved change of the database.
void ensure_rights_entry(const std::string& user_id, const std::string& coffer_id) {
    // An existing rights entry is left as it is. A failure to add one is silent, and the login
    // still succeeds.
    if (authent::rights_record(user_id, coffer_id)) return;
    xml& db = database();
    xml::node* rights = xml_nodes::child(db.root(), "rights");
    if (!rights) rights = xml_nodes::add(db, db.root(), "rights");
    xml::node* entry = rights ? xml_nodes::add(db, rights, "user_rights") : nullptr;
    if (!entry) return;
    (void)xml_nodes::set_child_text(db, entry, "coffer_id", coffer_id);
    (void)xml_nodes::set_child_text(db, entry, "user_id", user_id);
}

int add_initial_password_message(xml& response) {
    // Returns 1 when the body is missing or the message cannot be added.
    xml::node* body = xml_nodes::at(response, "Envelope/Body");
    xml::node* message = body ? xml_nodes::add(response, body, "message") : nullptr;
    if (!message) return 1;
    return xml_nodes::set_child_text(response, message, "type", std::to_string(ENGINE_INITIAL_PASSWORD));
}

int attach_login_data(xml& response, const std::string& coffer_id, const std::string& user_id) {
    std::string coffer_file, user_file, rights_file;
    // Exported and attached in the order coffer, user, user_rights; the first failure returns 1,
    // and the attachments already added stay in the response.
    if (export_coffer(coffer_id, coffer_file) ||
        handler_support::add_attachment(response, "coffer", coffer_file))
        return 1;
    if (export_user(user_id, user_file) || handler_support::add_attachment(response, "user", user_file))
        return 1;
    if (export_user_rights(user_id, rights_file) ||
        handler_support::add_attachment(response, "user_rights", rights_file))
        return 1;
    return 0;
}

}  // namespace

// Only tells the caller the engine's local time; the request is not read, and the result is always
// 0.
int32_t knock(xml&, xml& response, unsigned short return_cursor) {
    (void)response.set_text(return_cursor, "return/datetime", local_now_text(time_now()).c_str());
    return 0;
}

// The order of the checks matters. Suspension and expiry come before the password, and the lock
// comes before the password, so none of these counts as a failed try. Only a wrong password, or a
// correct one without membership, adds to the counters. After the state is saved, the rights
// entry, the login list, any initial password message and the records are attached.
int32_t login(xml& request, xml& response, unsigned short return_cursor) {
    // The time and holder name are set first, so every answer carries them, refusals included.
    const Timestamp now = time_now();
    (void)response.set_text(return_cursor, "return/datetime", local_now_text(now).c_str());
    (void)response.set_text(return_cursor, "return/holder_name", config().get("holder/holder_name").c_str());

    const LoginFields f = read_fields(request);
    // The operator coffer is exempt, so the operator can still log in to enable logins again.
    if (f.coffer_id != "operator" && authent::logins_disabled())
        return refuse(response, return_cursor, ERR_LOGIN_DISABLED);
    if (f.user_id.empty()) return refuse(response, return_cursor, ENGINE_UNDEFINED_USER_ID);
    // The store is open from copies whose passwords a newer copy replaced: an old password
    // must not open it, and the new one is not there to compare.
    if (const std::string& holder = StoreHandler::replaced_passwords_holder(); !holder.empty()) {
        ui_message_box(tr_format(TEXT_PASSWORDS_REPLACED, holder), std::string(tr(TEXT_CAPTION_ERROR)),
                       MB_OK | MB_ICONERROR);
        return refuse(response, return_cursor, TEXT_LOGIN_PASSWORDS_REPLACED);
    }

    // Taken back whole when saving fails. Only users that exist get a record: invented
    // ids must not grow the table.
    authent::DocumentSnapshot before(userstate());
    // For an unknown user id, state stays null: no entry is written and nothing is counted.
    const bool user_exists = authent::user_record(f.user_id) != nullptr;
    xml::node* state = user_exists ? authent::userstate_record_or_new(f.user_id) : nullptr;
    // An existing user whose state record could not be made is refused with the last error, or
    // ERR_MEMORY.
    if (user_exists && !state) return refuse(response, return_cursor, last_error_or(ERR_MEMORY));

    const xml::node* coffer = authent::coffer_record(f.coffer_id);
    if (!coffer) return refuse(response, return_cursor, ENGINE_UNDEFINED_COFFER_ID);
    std::string client_name = xml_nodes::child_text(xml_nodes::child(coffer, "client"), "name");
    // Cut to 64 bytes.
    if (client_name.size() > CLIENT_NAME_MAX) client_name.resize(CLIENT_NAME_MAX);

    xml::node* entry = state ? add_login_entry(state, f, client_name, now) : nullptr;
    // Marks the entry with the code but does not save the table here.
    auto refused = [&](int code) {
        set_status(entry, code);
        return refuse(response, return_cursor, code);
    };
    // A failed password or membership check counts, and is saved with its code.
    auto counted = [&](int code) {
        // login_error_counter is reset at the next successful login, while total_errors keeps
        // growing.
        add_to_counter(state, "login_error_counter");
        add_to_counter(state, "total_errors");
        set_status(entry, code);
        // When saving fails, the snapshot takes back the new entry and both counts, and the
        // refusal carries the write error instead of code.
        if (save_userstate()) {
            const int failed = last_error_or(ERR_WRITE);
            before.restore();
            return refuse(response, return_cursor, failed);
        }
        // The user hears before the try that locks, and when a lock this try began ends.
        if (const Timestamp until = authent::locked_until(state, now)) {
            (void)response.set_text(return_cursor, "return/locked_until", time_format(until).c_str());
        } else if (authent::login_lock_minutes() > 0) {
            // Before a lock, counter 1 gives 2 tries left and counter 2 gives 1; at 3,
            // locked_until above answers instead. With 0 lock minutes, neither part is written.
            const int64_t errors = xml::read_int(xml_nodes::child_text(state, "login_error_counter").c_str());
            (void)response.set_text(return_cursor, "return/login_tries_left",
                                    std::to_string(authent::LOGIN_ERRORS_TO_LOCK - errors).c_str());
            (void)response.set_text(return_cursor, "return/lock_minutes",
                                    std::to_string(authent::login_lock_minutes()).c_str());
        }
        return refuse(response, return_cursor, code);
    };

    // Coffer states are checked before anything about the user and are never counted.
    if (flag(coffer, "suspended")) return refused(ENGINE_COFFER_SUSPENDED);
    if (expired(coffer, now)) return refused(ENGINE_COFFER_EXPIRED);

    const xml::node* user = authent::user_record(f.user_id);
    const xml::node* authentication = xml_nodes::child(user, "authentication");
    const Secret stored_code = authent::child_secret(authentication, "password_code");
    // A user id without a user record, or one without a stored password code, gets the same
    // refusal as an empty id.
    if (stored_code.empty()) return refused(ENGINE_UNDEFINED_USER_ID);
    // A plain "password" child means the user still has an initial password; a successful answer
    // then carries the message for it.
    const bool initial = !xml_nodes::child_text(authentication, "password").empty();

    const xml::node* member = authent::member_record(coffer, f.user_id);
    // A suspended membership is refused even with a correct password and is not counted.
    if (flag(member, "suspended")) return refused(ENGINE_USER_SUSPENDED);
    // The lock after failed logins ends by itself; the refusal says when, so the user is not
    // left guessing.
    if (const Timestamp until = authent::locked_until(state, now)) {
        (void)response.set_text(return_cursor, "return/locked_until", time_format(until).c_str());
        // The refusal during a lock is not a counted status, so it does not move the newest
        // counted refusal, and the lock still ends at the same time.
        return refused(ENGINE_USER_SUSPENDED);
    }
    if (!authent::same_password_code(f.password_code.view(), stored_code.view()))
        return counted(ENGINE_INVALID_PASSWORD);
    // A correct password without membership in the coffer counts like a wrong one.
    if (!member) return counted(ENGINE_NO_COFFER_ACCESS);

    (void)xml_nodes::set_child_text(userstate(), state, "login_error_counter", "0");
    trim_login_entries(f.user_id);
    if (save_userstate()) {
        const int failed = last_error_or(ERR_WRITE);
        // Everything since the snapshot, including the new entry and the cleared counter, is taken
        // back.
        before.restore();
        return refuse(response, return_cursor, failed);
    }
    // Done after the user-state save, in the database rather than the user-state table.
    ensure_rights_entry(f.user_id, f.coffer_id);
    if (attach_login_list(response, f.user_id))
        return refuse(response, return_cursor, last_error_or(ERR_WRITE));
    // A failure after the save answers with an error, though the login itself is already recorded.
    if (initial && add_initial_password_message(response))
        return refuse(response, return_cursor, last_error_or(ERR_MEMORY));
    if (attach_login_data(response, f.coffer_id, f.user_id))
        return refuse(response, return_cursor, last_error_or(ERR_WRITE));
    return 0;
}

}  // namespace AuthentModule
