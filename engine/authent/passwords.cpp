// "init_user_password", "modify_user_password", "reset_user_password" and the rights
// check of "set_coffer_key".
#include "codec/document_file.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/authent/authent_requester.h"
#include "engine/authent/password_checks.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <string>
#include <vector>

namespace AuthentModule {
namespace {

using handler_support::refuse;

constexpr std::size_t INITIAL_FLAG_MAX = 8;
constexpr const char* INITIAL_MARK = "******";

// An administrator of a coffer may lift a member's lock; "support" and "manager" anyone's.
bool may_manage_user(xml& request, const std::string& user_id) {
    return authent::is_support_or_manager(authent::requester_coffer(request)) ||
           authent::administers(request, user_id);
}

// A password opens the user's every coffer: an administrator sets it only for a user it
// administers in all of them.
bool may_set_password(xml& request, const std::string& user_id) {
    return authent::is_support_or_manager(authent::requester_coffer(request)) ||
           authent::administers_everywhere(request, user_id);
}

// The login names the user's password codes are made with.
std::vector<std::string> login_names_of(const std::string& user_id) {
    std::vector<std::string> names;
    names.push_back(xml_nodes::child_text(authent::user_record(user_id), "user_login_name"));
    for (const xml::node* coffer :
         xml_nodes::children(xml_nodes::child(database().root(), "coffers"), "coffer"))
        if (const xml::node* member = authent::member_record(coffer, user_id))
            names.push_back(xml_nodes::child_text(member, "user_login_name"));
    return names;
}

// A new code must be a code, and not the code of the empty password.
bool is_acceptable_new_code(const Secret& code, const std::string& user_id) {
    return authent::is_password_code(code.view()) &&
           !authent::is_empty_password_code(code.view(), login_names_of(user_id));
}

bool initial_flag_set(const std::string& flag) {
    if (flag.empty()) return true;
    const char c = flag[0];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// Sets the code and the initial mark of the user's record (the mark goes when null).
int set_password(const std::string& user_id, const Secret& code, const char* mark) {
    authent::RecordCursor record(database(), "authent_database/users/user", "user_id", user_id);
    if (!record.found()) return fail(ERR_BAD_DATA);
    if (database().set_text(record.cursor(), "user/authentication/password_code", code.c_str())) return 1;
    if (mark) return database().set_text(record.cursor(), "user/authentication/password", mark);
    return database().delete_element(record.cursor(), "user/authentication/password");
}

int clear_login_errors(const std::string& user_id) {
    xml::node* record = authent::userstate_record_or_new(user_id);
    if (!record) return 1;
    return xml_nodes::set_child_text(userstate(), record, "login_error_counter", "0");
}

// A key file that opens with the default key was written under an empty password.
bool opens_with_default_key(const std::string& key_file) {
    const LastErrorGuard keep;
    xml probe;
    return xml_load_from_encrypted_file(probe, nullptr, key_file.c_str(), "KeyFile", nullptr) == 0;
}

// The user's key file as it was before a password change, so that the change can be
// taken back: the coffer key must stay readable under the password the database holds.
class KeyFileBackup {
public:
    explicit KeyFileBackup(std::string store_name) : store_name_(std::move(store_name)) {}
    ~KeyFileBackup() {
        if (!local_.empty()) (void)file_delete(local_);
    }
    KeyFileBackup(const KeyFileBackup&) = delete;
    KeyFileBackup& operator=(const KeyFileBackup&) = delete;

    int take() {
        if (!StoreHandler::store_file_exists(store_name_)) return 0;
        if (make_temp_file_name(local_)) return 1;
        if (StoreHandler::get_store_file(local_, store_name_)) return 1;
        return 0;
    }
    // Puts the old file back, or removes the new one when there was none.
    void put_back() {
        const LastErrorGuard keep;
        if (local_.empty())
            (void)StoreHandler::delete_store_file(store_name_);
        else if (StoreHandler::put_store_file(local_, store_name_))
            trace_error("AuthentModule", "Can't restore the key file %s", store_name_.c_str());
    }

private:
    std::string store_name_;
    std::string local_;
};

}  // namespace

int32_t init_user_password(xml& request, xml& response, unsigned short return_cursor) {
    const std::string user_id =
        authent::body_field(request, "init_user_password", "user_id", authent::ID_MAX);
    if (!authent::user_record(user_id)) return refuse(response, return_cursor, ENGINE_UNDEFINED_USER_ID);
    if (!may_set_password(request, user_id)) return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    const Secret code = authent::body_secret(request, "init_user_password", "new_password_code",
                                             authent::PASSWORD_CODE_LENGTH + 1);
    if (!is_acceptable_new_code(code, user_id))
        return refuse(response, return_cursor, ENGINE_INCOMPLETE_MESSAGE);
    const std::string flag =
        authent::body_field(request, "init_user_password", "initial_flag", INITIAL_FLAG_MAX);

    authent::DocumentSnapshot database_before(database());
    authent::DocumentSnapshot userstate_before(userstate());
    if (set_password(user_id, code, initial_flag_set(flag) ? INITIAL_MARK : "") || save_database()) {
        const int failed = last_error_or(ERR_WRITE);
        database_before.restore();
        return refuse(response, return_cursor, failed);
    }
    if (clear_login_errors(user_id) || save_userstate()) {
        const int failed = last_error_or(ERR_WRITE);
        userstate_before.restore();
        // The new password is in the file already: put the old one back there too.
        database_before.restore();
        if (save_database()) trace_error("AuthentModule", "Can't restore AuthentDataBase");
        return refuse(response, return_cursor, failed);
    }
    return 0;
}

int32_t modify_user_password(xml& request, xml& response, unsigned short return_cursor) {
    std::string key_file;
    if (handler_support::request_attachment(request, "coffer_key", key_file) || key_file.empty() ||
        !path_exists(key_file))
        return refuse(response, return_cursor, ENGINE_ATTACHMENT_MISSING);
    const std::string user_id =
        authent::body_field(request, "modify_user_password", "user_id", authent::ID_MAX);
    if (user_id.empty() || user_id != authent::requester_user(request))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    const Secret stored = authent::child_secret(
        xml_nodes::child(authent::user_record(user_id), "authentication"), "password_code");
    if (stored.empty()) return refuse(response, return_cursor, ENGINE_UNDEFINED_USER_ID);
    const Secret old_code = authent::body_secret(request, "modify_user_password", "old_password_code",
                                                 authent::PASSWORD_CODE_LENGTH);
    if (!authent::same_password_code(old_code.view(), stored.view()))
        return refuse(response, return_cursor, ENGINE_INVALID_PASSWORD);
    const Secret new_code = authent::body_secret(request, "modify_user_password", "new_password_code",
                                                 authent::PASSWORD_CODE_LENGTH + 1);
    if (!is_acceptable_new_code(new_code, user_id) || opens_with_default_key(key_file))
        return refuse(response, return_cursor, ENGINE_INCOMPLETE_MESSAGE);

    // The key file first: a database that names a password the key file does not open
    // under would leave the coffer key unreadable.
    KeyFileBackup old_key(user_key_file_name(user_id));
    if (old_key.take() || StoreHandler::put_store_file(key_file, user_key_file_name(user_id)))
        return refuse(response, return_cursor, last_error_or(ERR_WRITE));
    authent::DocumentSnapshot before(database());
    if (set_password(user_id, new_code, nullptr) || save_database()) {
        const int failed = last_error_or(ERR_WRITE);
        before.restore();
        old_key.put_back();
        return refuse(response, return_cursor, failed);
    }
    return 0;
}

int32_t reset_user_password(xml& request, xml& response, unsigned short return_cursor) {
    const std::string user_id =
        authent::body_field(request, "reset_user_password", "user_id", authent::ID_MAX);
    if (!authent::user_record(user_id)) return refuse(response, return_cursor, ENGINE_UNDEFINED_USER_ID);
    if (!may_manage_user(request, user_id)) return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    authent::DocumentSnapshot before(userstate());
    if (clear_login_errors(user_id) || save_userstate()) {
        const int failed = last_error_or(ERR_WRITE);
        before.restore();
        return refuse(response, return_cursor, failed);
    }
    return 0;
}

int32_t set_coffer_key(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = authent::requester_coffer(request);
    const std::string target = authent::body_field(request, "set_coffer_key", "coffer_id", authent::ID_MAX);
    if (!coffer_id.empty() && coffer_id == target &&
        has_key_manager_right(authent::requester_user(request), coffer_id))
        return 0;
    return refuse(response, return_cursor, ENGINE_NO_RIGHT);
}

}  // namespace AuthentModule
