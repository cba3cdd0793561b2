// "modify_user_rights", the write check that precedes every pack and folder change, and the
// checks of the backup and the store administration commands.
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_change.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/authent/authent_requester.h"
#include "engine/authent/marked_fields.h"
#include "engine/command_table.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace AuthentModule {
namespace {

using handler_support::refuse;

// Cap on a coffer_right text, both when it is stored and when authorize_coffer_write looks for 'w'
// in it.
constexpr std::size_t RIGHT_TEXT_MAX = 15;
constexpr const char* RIGHT_FIELDS[] = {"admin_right", "key_manager_right", "coffer_right"};

// An entry takes part only when one of RIGHT_FIELDS is marked. Other entries are neither checked
// nor applied.
bool marks_a_right(const xml::node* entry) {
    for (const char* field : RIGHT_FIELDS)
        if (authent::is_marked(entry, field)) return true;
    return false;
}

// A requester from the manager coffer may set any entry. Anyone else needs the target user to be a
// member of the entry's coffer and needs the admin right there.
bool may_set_rights(xml& request, const std::string& user_id, const std::string& coffer_id) {
    if (authent::is_manager(authent::requester_coffer(request))) return true;
    return authent::member_record(authent::coffer_record(coffer_id), user_id) &&
           has_admin_right(authent::requester_user(request), coffer_id);
}

// Whatever boolean text the request carries is stored as "yes" or "no".
std::string flag_text(const xml::node* entry, const char* name) {
    return xml::read_bool(xml_nodes::child_text(entry, name).c_str()) ? "yes" : "no";
}

// Finds or creates the user's rights entry for the attached coffer and writes only the marked
// fields into it. A new entry is added before any field is written, so on failure it is the
// caller's undo that removes it.
int apply_rights(const std::string& user_id, const xml::node* attached, bool admin_account) {
    xml& db = database();
    const std::string coffer_id = xml_nodes::child_text(attached, "coffer_id").substr(0, authent::ID_MAX);
    xml::node* entry = authent::rights_record(user_id, coffer_id);
    if (!entry) {
        entry = xml_nodes::add(db, xml_nodes::child(db.root(), "rights"), "user_rights");
        if (!entry || xml_nodes::set_child_text(db, entry, "user_id", user_id) ||
            xml_nodes::set_child_text(db, entry, "coffer_id", coffer_id))
            return 1;
    }
    // The "admin" account keeps its administration: no one can lock everyone out.
    if (!admin_account && authent::is_marked(attached, "admin_right") &&
        xml_nodes::set_child_text(db, entry, "admin_right", flag_text(attached, "admin_right")))
        return 1;
    if (authent::is_marked(attached, "key_manager_right") &&
        xml_nodes::set_child_text(db, entry, "key_manager_right", flag_text(attached, "key_manager_right")))
        return 1;
    return authent::copy_marked(db, entry, attached, "coffer_right", RIGHT_TEXT_MAX);
}

// The coffer's quota in MB; 0 when it has none or it is no number.
unsigned long long coffer_quota(const std::string& coffer_id) {
    const std::string text = xml_nodes::child_text(authent::coffer_record(coffer_id), "coffer_quota");
    // Text not starting with a digit gives 0 before strtoull sees it, so a leading sign or blank
    // that strtoull would accept never wraps round: "-1" gives 0.
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long quota = std::strtoull(text.c_str(), &end, 10);
    // errno catches overflow and *end catches trailing text: "500" gives 500, "500MB" gives 0.
    return errno || *end ? 0 : quota;
}

}  // namespace

// Every marked entry is checked before the first change, so one refused coffer refuses the whole
// request with nothing written.
int32_t modify_user_rights(xml& request, xml& response, unsigned short return_cursor) {
    xml attached;
    if (const int code = authent::load_request_attachment(request, "user_rights", "rights", attached))
        return refuse(response, return_cursor, code);
    const std::string user_id =
        authent::body_field(request, "modify_user_rights", "user_id", authent::ID_MAX);
    if (!authent::user_record(user_id)) return refuse(response, return_cursor, ENGINE_UNDEFINED_USER_ID);

    std::vector<const xml::node*> marked;
    for (const xml::node* entry : xml_nodes::children(attached.root(), "user_rights"))
        if (marks_a_right(entry)) marked.push_back(entry);
    for (const xml::node* entry : marked)
        if (!may_set_rights(request, user_id,
                            xml_nodes::child_text(entry, "coffer_id").substr(0, authent::ID_MAX)))
            return refuse(response, return_cursor, ENGINE_NO_RIGHT);

    authent::DatabaseChange change(response, return_cursor);
    const bool admin_account = authent::is_admin_account(user_id);
    for (const xml::node* entry : marked)
        if (apply_rights(user_id, entry, admin_account)) return change.undo(ERR_MEMORY);
    // Requesters outside the manager coffer also get the user's rights attached to the answer.
    if (!authent::is_manager(authent::requester_coffer(request)) && change.attach_user_rights(user_id))
        return change.undo(ERR_WRITE);
    return change.save();
}

// Passes only when the requester's coffer_right in its own coffer has a 'w' within its first
// RIGHT_TEXT_MAX characters. "rw" passes, while "r" or a missing rights record is refused.
int32_t authorize_coffer_write(xml& request, xml& response, unsigned short return_cursor) {
    const std::string right = xml_nodes::child_text(
        authent::rights_record(authent::requester_user(request), authent::requester_coffer(request)),
        "coffer_right");
    if (right.substr(0, RIGHT_TEXT_MAX).find('w') == std::string::npos)
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

// Refuses requesters from the three service coffers; any other coffer passes.
int32_t authorize_coffer_member(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = authent::requester_coffer(request);
    if (coffer_id == "operator" || coffer_id == "support" || coffer_id == "manager")
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

// Manager and support pass and operator is refused. Any other coffer needs the requester's admin
// right in it.
int32_t authorize_store_administration(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = authent::requester_coffer(request);
    if (coffer_id == "manager" || coffer_id == "support") return 0;
    if (coffer_id == "operator" || !has_admin_right(authent::requester_user(request), coffer_id))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

// A refusal from the write check is already in the response, so its 1 is returned as it is.
int32_t authorize_pack_change(xml& request, xml& response, unsigned short return_cursor) {
    if (authorize_coffer_write(request, response, return_cursor)) return 1;
    const std::string coffer_id = authent::requester_coffer(request);
    // The store module's handler finds the quota beside the command's own fields; whatever
    // the request itself said there is overwritten.
    const std::string path = "Envelope/Body/" + command_table::request_command(request) + "/coffer_quota";
    // The quota comes from the coffer record, never from the request, and is written as "0" when
    // the coffer has none.
    if (request.set_text(0, path.c_str(), std::to_string(coffer_quota(coffer_id)).c_str()))
        return refuse(response, return_cursor, last_error_or(ENGINE_INTERNAL_ERROR));
    return 0;
}

}  // namespace AuthentModule
