// "get_user_data", "get_all_users", "new_user", "add_user", "modify_user_data",
// "delete_user", "permit_user" and "suspend_user".
#include "codec/document_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_change.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/authent/authent_requester.h"
#include "engine/authent/marked_fields.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/store_handler.h"

#include <strings.h>

#include <string>

namespace AuthentModule {
namespace {

using handler_support::refuse;

// Caps passed to utf8_cut for member names, client names and the coffer_right text.
constexpr std::size_t USER_NAME_MAX = 40;
constexpr std::size_t CLIENT_NAME_MAX = 64;
constexpr std::size_t RIGHT_TEXT_MAX = 15;
// Shown in place of every non-empty password_code in the get_all_users answer.
constexpr const char* MASKED_CODE = "********";

// Creating and adding users is the coffer's administrators' business, and "manager"'s.
bool may_add_members(xml& request, const std::string& coffer_id) {
    const std::string requester = authent::requester_coffer(request);
    if (authent::is_manager(requester)) return true;
    // Outside the manager coffer, the requester must belong to the very coffer being changed and
    // must hold the admin right in it.
    return requester == coffer_id && has_admin_right(authent::requester_user(request), coffer_id);
}

// Membership changes of a coffer: its own administrators, and "manager".
bool may_change_membership(xml& request, const std::string& coffer_id, const std::string& user_id) {
    const std::string requester = authent::requester_coffer(request);
    if (authent::is_manager(requester)) return true;
    // Outside the manager coffer, the requester must be in the target coffer and administers must
    // accept the user.
    return requester == coffer_id && authent::administers(request, user_id);
}

// Login names are unique within one coffer, matched by find_by_child on the member entries'
// user_login_name.
bool login_name_taken(const xml::node* coffer, const std::string& login_name) {
    return xml_nodes::find_by_child(coffer, "user", "user_login_name", login_name) != nullptr;
}

// The user's entry for the coffer and the coffer's member entry for the user, each added
// when missing.
int join_coffer(xml::node* coffer, xml::node* user, const std::string& user_login_name) {
    xml& db = database();
    const std::string coffer_id = xml_nodes::child_text(coffer, "coffer_id");
    const std::string user_id = xml_nodes::child_text(user, "user_id");
    // Each side is checked on its own, so a user already linked on one side gets only the missing
    // side added and a repeated call adds nothing.
    if (!xml_nodes::find_by_child(user, "coffer", "coffer_id", coffer_id)) {
        xml::node* entry = xml_nodes::add(db, user, "coffer");
        // The coffer's own login name: the body's may name another coffer than its id.
        if (!entry || xml_nodes::set_child_text(db, entry, "coffer_id", coffer_id) ||
            xml_nodes::set_child_text(db, entry, "coffer_login_name",
                                      xml_nodes::child_text(coffer, "coffer_login_name")) ||
            xml_nodes::set_child_text(
                db, entry, "client_name",
                utf8_cut(xml_nodes::child_text(xml_nodes::child(coffer, "client"), "name"), CLIENT_NAME_MAX)))
            return 1;
    }
    // The member entry keeps the login name chosen for this coffer, which may differ from the
    // user's login elsewhere, plus a copy of the name cut to USER_NAME_MAX.
    if (!authent::member_record(coffer, user_id)) {
        xml::node* member = xml_nodes::add(db, coffer, "user");
        if (!member || xml_nodes::set_child_text(db, member, "user_id", user_id) ||
            xml_nodes::set_child_text(db, member, "user_login_name", user_login_name) ||
            xml_nodes::set_child_text(db, member, "user_name",
                                      utf8_cut(xml_nodes::child_text(user, "name"), USER_NAME_MAX)))
            return 1;
    }
    return 0;
}

bool flag_of(const xml::node* entry, const char* name) {
    return xml::read_bool(xml_nodes::child_text(entry, name).c_str());
}

// The rights a new user starts with: the first entry of the attached "rights".
int add_initial_rights(const std::string& user_id, const std::string& coffer_id, const xml& attached) {
    xml& db = database();
    const xml::node* first = xml_nodes::child(attached.root(), "user_rights");
    // A new entry is added without looking for an existing one, because user_id_in_use has already
    // made sure no rights entry names the fresh id. The flags are stored as yes or no, and the
    // coffer right is cut to RIGHT_TEXT_MAX.
    xml::node* entry = xml_nodes::add(db, xml_nodes::child(db.root(), "rights"), "user_rights");
    if (!entry || xml_nodes::set_child_text(db, entry, "user_id", user_id) ||
        xml_nodes::set_child_text(db, entry, "coffer_id", coffer_id) ||
        xml_nodes::set_child_text(db, entry, "admin_right", flag_of(first, "admin_right") ? "yes" : "no") ||
        xml_nodes::set_child_text(db, entry, "key_manager_right",
                                  flag_of(first, "key_manager_right") ? "yes" : "no") ||
        xml_nodes::set_child_text(db, entry, "coffer_right",
                                  utf8_cut(xml_nodes::child_text(first, "coffer_right"), RIGHT_TEXT_MAX)))
        return 1;
    return 0;
}

// The attached record made into a new user: own ids for it and its phones, the time of
// creation, no marks, and no coffer entries of its own (the user belongs to the coffer it is
// created in, and to no other the requester may not administer).
int prepare_new_user(xml& record, const std::string& user_id) {
    (void)record.strip_namespace(0, "user");
    xml::node* user = record.root();
    // Coffer entries the request carries are dropped; join_coffer later adds the one coffer the
    // user is created in.
    for (xml::node* entry : xml_nodes::children(user, "coffer")) xml_nodes::remove(record, user, entry);
    // Each phone gets a fresh __id__, replacing any id the request gave it.
    for (xml::node* phone : xml_nodes::children(user, "phone"))
        if (xml_nodes::set_attribute(record, phone, "__id__", new_item_id())) return 1;
    // The new id and the creation time overwrite whatever the attached record said.
    if (xml_nodes::set_child_text(record, user, "user_id", user_id) ||
        xml_nodes::set_child_text(record, user, "from_date", time_format(time_now())))
        return 1;
    return record.clear_different_marks(0);
}

// The record goes in as serialized text under users, so the database holds its own copy. Callers
// look the user up again by id afterwards.
int append_user(xml& record) {
    std::string text;
    if (record.to_string(0, nullptr, text, 0)) return 1;
    return database().add_fragment(0, "authent_database/users", text.c_str());
}

// Copies the marked name and contact fields onto the user record. name_copied is true only when a
// marked name was copied and is not empty, so an emptied name is never pushed into member entries.
int copy_marked_user(xml::node* user, const xml::node* attached, bool& name_copied) {
    xml& db = database();
    bool copied = false;
    if (authent::copy_marked(db, user, attached, "name", USER_NAME_MAX, &copied)) return 1;
    name_copied = copied && !xml_nodes::child_text(user, "name").empty();
    return authent::copy_marked_contact(db, user, attached);
}

// Member entries keep a copy of the user's name in every coffer the user belongs to.
int propagate_user_name(const std::string& user_id) {
    xml& db = database();
    const std::string name = xml_nodes::child_text(authent::user_record(user_id), "name");
    for (xml::node* coffer : authent::coffers_of(user_id))
        if (xml_nodes::set_child_text(db, authent::member_record(coffer, user_id), "user_name", name))
            return 1;
    return 0;
}

// The member leaves the coffer; a user who belongs to no coffer any more goes entirely.
void leave_coffer(xml::node* coffer, const std::string& user_id) {
    xml& db = database();
    const std::string coffer_id = xml_nodes::child_text(coffer, "coffer_id");
    // The order is: the member entry, the user's entry for this coffer, then the whole user record
    // once no coffer entry is left, and last the rights entry for this coffer. The user-state
    // record is not touched.
    xml_nodes::remove(db, coffer, authent::member_record(coffer, user_id));
    xml::node* user = authent::user_record(user_id);
    xml_nodes::remove(db, user, xml_nodes::find_by_child(user, "coffer", "coffer_id", coffer_id));
    if (user && !xml_nodes::child(user, "coffer"))
        xml_nodes::remove(db, xml_nodes::child(db.root(), "users"), user);
    xml_nodes::remove(db, xml_nodes::child(db.root(), "rights"), authent::rights_record(user_id, coffer_id));
}

// Copies the users subtree into a new document and masks each non-empty password code, while an
// empty one stays empty. The result is attached as an encrypted temp file.
int attach_all_users(xml& response) {
    xml users;
    if (users.create(nullptr, "users")) return 1;
    unsigned short cursor = xml::NO_CURSOR;
    if (database().open_cursor(&cursor, 0, "authent_database/users")) return 1;
    // The copy's result is checked only after the cursor is closed, so the cursor is closed on
    // both paths.
    const int copied = users.copy_element(0, "users", database(), cursor, "users");
    (void)database().close_cursor(cursor);
    if (copied) return 1;
    for (xml::node* user : xml_nodes::children(users.root(), "user")) {
        xml::node* authentication = xml_nodes::child(user, "authentication");
        if (!xml_nodes::child_text(authentication, "password_code").empty() &&
            xml_nodes::set_child_text(users, authentication, "password_code", MASKED_CODE))
            return 1;
    }
    std::string file;
    if (make_temp_file_name(file)) return 1;
    if (xml_save_to_encrypted_file(users, 0, file.c_str(), DOC_ENCRYPTED, nullptr)) {
        // Keeps the save's error code across the delete.
        const LastErrorGuard keep;
        (void)file_delete(file);
        return 1;
    }
    return handler_support::add_attachment(response, "users", file);
}

// Filled by membership_target: both ids as read from the body, and the coffer record found for the
// coffer id.
struct Membership {
    std::string user_id;
    std::string coffer_id;
    xml::node* coffer = nullptr;
};

// The target user and coffer of "delete_user", "permit_user" and "suspend_user", after
// their checks; 0, or the refusal code.
int membership_target(xml& request, const char* command, Membership& target) {
    target.user_id = authent::body_field(request, command, "user_id", authent::ID_MAX);
    target.coffer_id = authent::body_field(request, command, "coffer_id", authent::ID_MAX);
    // The checks run in this order, so an unknown user is reported before an unknown coffer, and
    // both before a missing right.
    if (!authent::user_record(target.user_id)) return ENGINE_UNDEFINED_USER_ID;
    target.coffer = authent::coffer_record(target.coffer_id);
    if (!target.coffer) return ENGINE_UNDEFINED_COFFER_ID;
    if (!may_change_membership(request, target.coffer_id, target.user_id)) return ENGINE_NO_RIGHT;
    return 0;
}

// Whether the authentication database (a user, a member of a coffer, a rights entry) or
// the user-state table already names the id: a new user must never take over another's
// records, even when a crash lost the id counter.
bool user_id_in_use(const std::string& id) {
    // Four places are searched: user records, user-state records, every coffer's member entries
    // and the rights entries.
    if (authent::user_record(id) || authent::userstate_record(id)) return true;
    xml& db = AuthentModule::database();
    for (const xml::node* coffer : xml_nodes::children(xml_nodes::child(db.root(), "coffers"), "coffer"))
        if (authent::member_record(coffer, id)) return true;
    return xml_nodes::find_by_child(xml_nodes::child(db.root(), "rights"), "user_rights", "user_id", id) !=
           nullptr;
}

}  // namespace

// Open to the user itself, to whoever administers it, and to the support and manager coffers.
// Nothing is changed, so the DatabaseChange here only undoes a half-made answer and is never
// saved.
int32_t get_user_data(xml& request, xml& response, unsigned short return_cursor) {
    const std::string user_id = authent::body_field(request, "get_user_data", "user_id", authent::ID_MAX);
    if (!authent::user_record(user_id)) return refuse(response, return_cursor, ENGINE_UNDEFINED_USER_ID);
    if (user_id != authent::requester_user(request) && !authent::administers(request, user_id) &&
        !authent::is_support_or_manager(authent::requester_coffer(request)))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    authent::DatabaseChange answer(response, return_cursor);
    if (answer.attach_user(user_id) || answer.attach_user_rights(user_id)) return answer.undo(ERR_WRITE);
    return 0;
}

// Only the support and manager coffers get the list.
int32_t get_all_users(xml& request, xml& response, unsigned short return_cursor) {
    if (!authent::is_support_or_manager(authent::requester_coffer(request)))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    authent::DatabaseChange answer(response, return_cursor);
    if (attach_all_users(response)) return answer.undo(ERR_WRITE);
    return 0;
}

// All checks run before the DatabaseChange. They cover the attached record, a non-empty login and
// user name, the right to add members, the reserved login "admin" in any letter case, the coffer,
// and a free login name.
int32_t new_user(xml& request, xml& response, unsigned short return_cursor) {
    xml record;
    if (const int code = authent::load_request_attachment(request, "user", "user", record))
        return refuse(response, return_cursor, code);
    const std::string login_name =
        authent::body_field(request, "new_user", "user_login_name", authent::ID_MAX);
    if (login_name.empty() || xml_nodes::child_text(record.root(), "name").empty())
        return refuse(response, return_cursor, ENGINE_INCOMPLETE_MESSAGE);
    const std::string coffer_id = authent::body_field(request, "new_user", "coffer_id", authent::ID_MAX);
    if (!may_add_members(request, coffer_id) || strcasecmp(login_name.c_str(), "admin") == 0)
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    xml::node* coffer = authent::coffer_record(coffer_id);
    if (!coffer) return refuse(response, return_cursor, ENGINE_UNDEFINED_COFFER_ID);
    if (login_name_taken(coffer, login_name)) return refuse(response, return_cursor, ENGINE_USER_ID_USED);

    authent::DatabaseChange change(response, return_cursor);
    std::string user_id;
    // The fresh id is drawn with user_id_in_use as its test. An empty id means none could be had.
    StoreHandler::new_user_id(user_id, &user_id_in_use);
    if (user_id.empty() || prepare_new_user(record, user_id) || append_user(record))
        return change.undo(ERR_MEMORY);
    // The new id goes into the answer before the join. Both the coffer and the new user are looked
    // up again from the database, where the appended copy lives.
    if (response.set_text(return_cursor, "return/new_user_id", user_id.c_str()) ||
        join_coffer(authent::coffer_record(coffer_id), authent::user_record(user_id), login_name))
        return change.undo(ERR_MEMORY);
    xml rights;
    // The user_rights attachment is optional. When it does not load, the user is created without a
    // rights entry; when it loads, only its first entry is used.
    if (authent::load_request_attachment(request, "user_rights", "rights", rights) == 0 &&
        add_initial_rights(user_id, coffer_id, rights))
        return change.undo(ERR_MEMORY);
    return change.finish_coffer_change(request, coffer_id);
}

// Adds a user who already exists under another coffer. The user is found by the source coffer's
// login name and joins this coffer under that same login name.
int32_t add_user(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = authent::body_field(request, "add_user", "coffer_id", authent::ID_MAX);
    const std::string from_coffer =
        authent::body_field(request, "add_user", "add_coffer_login_name", authent::ID_MAX);
    const std::string login_name =
        authent::body_field(request, "add_user", "add_user_login_name", authent::ID_MAX);
    const std::string user_id =
        from_coffer.empty() || login_name.empty() ? std::string() : find_user_id(from_coffer, login_name);
    // The source coffer must exist and the user must have been found. user_id is empty whenever
    // either login name is.
    if (coffer_id.empty() || find_coffer_id(from_coffer).empty() || user_id.empty() || login_name.empty())
        return refuse(response, return_cursor, ENGINE_INCOMPLETE_MESSAGE);
    if (!authent::user_record(user_id)) return refuse(response, return_cursor, ENGINE_UNDEFINED_USER_ID);
    if (!may_add_members(request, coffer_id)) return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    xml::node* coffer = authent::coffer_record(coffer_id);
    if (!coffer) return refuse(response, return_cursor, ENGINE_UNDEFINED_COFFER_ID);
    if (login_name_taken(coffer, login_name)) return refuse(response, return_cursor, ENGINE_USER_ID_USED);

    authent::DatabaseChange change(response, return_cursor);
    if (join_coffer(coffer, authent::user_record(user_id), login_name)) return change.undo(ERR_MEMORY);
    return change.finish_coffer_change(request, coffer_id);
}

// Allowed to the user itself, to an administrator of the user in all of its coffers, and to the
// manager coffer.
int32_t modify_user_data(xml& request, xml& response, unsigned short return_cursor) {
    const std::string user_id = authent::body_field(request, "modify_user_data", "user_id", authent::ID_MAX);
    xml::node* user = authent::user_record(user_id);
    if (!user) return refuse(response, return_cursor, ENGINE_UNDEFINED_USER_ID);
    const std::string requester = authent::requester_coffer(request);
    const bool self = user_id == authent::requester_user(request);
    if (!self && !authent::administers_everywhere(request, user_id) && !authent::is_manager(requester))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    xml attached;
    if (const int code = authent::load_request_attachment(request, "user", "user", attached))
        return refuse(response, return_cursor, code);

    authent::DatabaseChange change(response, return_cursor);
    bool name_copied = false;
    // The name is pushed into member entries only when a non-empty name was copied.
    if (copy_marked_user(user, attached.root(), name_copied) || (name_copied && propagate_user_name(user_id)))
        return change.undo(ERR_MEMORY);
    // The requester's coffer goes into the answer when the user is a member of it, and the user's
    // own record goes in when the user changed itself.
    if (authent::member_record(authent::coffer_record(requester), user_id) && change.attach_coffer(requester))
        return change.undo(ERR_WRITE);
    if (self && change.attach_user(user_id)) return change.undo(ERR_WRITE);
    // Once saved, the change stays, so a failure to attach every coffer for the manager is only
    // traced.
    if (change.save()) return 1;
    if (authent::is_manager(requester) && change.attach_coffers())
        trace_error("AuthentModule", "Can't attach the coffers");
    // Posted only after a successful save.
    ControlModule::post_mailbox_item("user", std::string(), user_id);
    return 0;
}

// The admin account is never deleted. The user's sessions in this coffer are ended only after the
// change is saved.
int32_t delete_user(xml& request, xml& response, unsigned short return_cursor) {
    Membership target;
    if (const int code = membership_target(request, "delete_user", target))
        return refuse(response, return_cursor, code);
    if (authent::is_admin_account(target.user_id)) return refuse(response, return_cursor, ENGINE_NO_RIGHT);

    authent::DatabaseChange change(response, return_cursor);
    // leave_coffer drops the user entirely when this was the user's last coffer.
    leave_coffer(target.coffer, target.user_id);
    const std::string requester = authent::requester_coffer(request);
    // Only a requester in the same coffer gets the coffer back in the answer; a manager requester
    // gets the whole coffer list after the save.
    if (requester == target.coffer_id && change.attach_coffer(target.coffer_id))
        return change.undo(ERR_WRITE);
    if (change.save()) return 1;
    // This may end the requester's own session; nothing below touches it.
    ControlModule::kill_sessions(target.coffer_id, target.user_id);
    if (authent::is_manager(requester) && change.attach_coffers())
        trace_error("AuthentModule", "Can't attach the coffers");
    ControlModule::post_mailbox_item("coffer", target.coffer_id, std::string());
    return 0;
}

// Removes the member's suspended mark. Unlike delete_user and suspend_user, this does not exclude
// the admin account and ends no session.
int32_t permit_user(xml& request, xml& response, unsigned short return_cursor) {
    Membership target;
    if (const int code = membership_target(request, "permit_user", target))
        return refuse(response, return_cursor, code);

    authent::DatabaseChange change(response, return_cursor);
    xml::node* member = authent::member_record(target.coffer, target.user_id);
    xml_nodes::remove(database(), member, xml_nodes::child(member, "suspended"));
    if (authent::requester_coffer(request) == target.coffer_id && change.attach_coffer(target.coffer_id))
        return change.undo(ERR_WRITE);
    if (change.save()) return 1;
    ControlModule::post_mailbox_item("coffer", target.coffer_id, std::string());
    return 0;
}

int32_t suspend_user(xml& request, xml& response, unsigned short return_cursor) {
    Membership target;
    if (const int code = membership_target(request, "suspend_user", target))
        return refuse(response, return_cursor, code);
    if (authent::is_admin_account(target.user_id)) return refuse(response, return_cursor, ENGINE_NO_RIGHT);

    authent::DatabaseChange change(response, return_cursor);
    xml::node* member = authent::member_record(target.coffer, target.user_id);
    // A target user who is no member of the coffer has no entry to mark, and the save then stores
    // nothing new.
    if (member && xml_nodes::set_child_text(database(), member, "suspended", "yes"))
        return change.undo(ERR_MEMORY);
    if (change.save()) return 1;
    // This may end the requester's own session; nothing below touches it.
    ControlModule::kill_sessions(target.coffer_id, target.user_id);
    // Unlike permit_user, the coffer is attached here after the save and after the sessions were
    // ended, so a failure is only traced.
    if (authent::requester_coffer(request) == target.coffer_id && change.attach_coffer(target.coffer_id))
        trace_error("AuthentModule", "Can't attach the coffer");
    ControlModule::post_mailbox_item("coffer", target.coffer_id, std::string());
    return 0;
}

}  // namespace AuthentModule
