// "get_coffer_data", "get_all_coffers", "modify_coffer_data", and the refusal of the
// coffer commands no requester may send.
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_change.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/authent/authent_requester.h"
#include "engine/authent/marked_fields.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"

#include <string>

namespace AuthentModule {
namespace {

using handler_support::refuse;

// The client name is copied as at most this many bytes.
constexpr std::size_t CLIENT_NAME_MAX = 64;

// The expiration date and the quota are the holder's business: only "manager" sets them.
bool marks_holder_fields(const xml::node* coffer) {
    // If either field is marked in the attached coffer, a requester other than "manager" is
    // refused.
    return authent::is_marked(coffer, "coffer_expiration_date") || authent::is_marked(coffer, "coffer_quota");
}

bool may_modify_coffer(xml& request, const std::string& coffer_id, const xml::node* attached) {
    const std::string requester = authent::requester_coffer(request);
    // "manager" may change any coffer and any field. Anyone else needs the coffer to be the
    // requester's own, the admin right on it, and no holder field marked. For example, an
    // administrator of coffer c1 who marks "coffer_quota" is refused.
    if (authent::is_manager(requester)) return true;
    return requester == coffer_id && has_admin_right(authent::requester_user(request), coffer_id) &&
           !marks_holder_fields(attached);
}

int copy_marked_coffer(xml::node* coffer, const xml::node* attached, bool& client_name_copied) {
    xml& db = database();
    client_name_copied = false;
    const xml::node* attached_client = xml_nodes::child(attached, "client");
    if (attached_client) {
        xml::node* client = xml_nodes::child_element(db, coffer, "client");
        bool copied = false;
        if (authent::copy_marked(db, client, attached_client, "name", CLIENT_NAME_MAX, &copied)) return 1;
        // Members are updated only when a name was copied and the stored name is not empty, so
        // copying an empty name leaves their "client_name" untouched.
        client_name_copied = copied && !xml_nodes::child_text(client, "name").empty();
        if (authent::copy_marked_contact(db, client, attached_client)) return 1;
    }
    // The holder fields are copied for every requester, but may_modify_coffer has already refused
    // a non-manager who marks them.
    if (authent::copy_marked(db, coffer, attached, "coffer_expiration_date", authent::CONTACT_TEXT_MAX) ||
        authent::copy_marked(db, coffer, attached, "coffer_quota", authent::CONTACT_TEXT_MAX))
        return 1;
    return 0;
}

// Members keep a copy of the client's name in their entry for this coffer.
int propagate_client_name(const xml::node* coffer) {
    xml& db = database();
    const std::string coffer_id = xml_nodes::child_text(coffer, "coffer_id");
    const std::string name = xml_nodes::child_text(xml_nodes::child(coffer, "client"), "name");
    // For each member, the user record's "coffer" entry with this coffer id gets the name. A
    // member without such an entry is skipped, and the first failed write stops the loop with 1.
    for (const xml::node* member : xml_nodes::children(coffer, "user")) {
        xml::node* user = authent::user_record(xml_nodes::child_text(member, "user_id"));
        xml::node* entry = xml_nodes::find_by_child(user, "coffer", "coffer_id", coffer_id);
        if (entry && xml_nodes::set_child_text(db, entry, "client_name", name)) return 1;
    }
    return 0;
}

}  // namespace

int32_t get_coffer_data(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id =
        authent::body_field(request, "get_coffer_data", "coffer_id", authent::ID_MAX);
    // An empty or missing "coffer_id" finds no record, so it is answered as an undefined coffer
    // rather than as an incomplete message.
    if (!authent::coffer_record(coffer_id))
        return refuse(response, return_cursor, ENGINE_UNDEFINED_COFFER_ID);
    const std::string requester = authent::requester_coffer(request);
    // Only the coffer itself, "support" or "manager" may read a coffer's data.
    if (requester != coffer_id && !authent::is_support_or_manager(requester))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    authent::DatabaseChange answer(response, return_cursor);
    if (answer.attach_coffer(coffer_id)) return answer.undo(ERR_WRITE);
    return 0;
}

int32_t get_all_coffers(xml& request, xml& response, unsigned short return_cursor) {
    if (!authent::is_support_or_manager(authent::requester_coffer(request)))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    authent::DatabaseChange answer(response, return_cursor);
    if (answer.attach_coffers()) return answer.undo(ERR_WRITE);
    return 0;
}

int32_t modify_coffer_data(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id =
        authent::body_field(request, "modify_coffer_data", "coffer_id", authent::ID_MAX);
    // Checks run in this order: a missing id, then the attachment's own code, then an unknown
    // coffer, then the right.
    if (coffer_id.empty()) return refuse(response, return_cursor, ENGINE_INCOMPLETE_MESSAGE);
    xml attached;
    if (const int code = authent::load_request_attachment(request, "coffer", "coffer", attached))
        return refuse(response, return_cursor, code);
    xml::node* coffer = authent::coffer_record(coffer_id);
    if (!coffer) return refuse(response, return_cursor, ENGINE_UNDEFINED_COFFER_ID);
    if (!may_modify_coffer(request, coffer_id, attached.root()))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);

    authent::DatabaseChange change(response, return_cursor);
    bool client_name_copied = false;
    // A copy or propagation failure is answered through change.undo with ERR_MEMORY. Otherwise
    // finish_coffer_change completes the change and gives the handler's result.
    if (copy_marked_coffer(coffer, attached.root(), client_name_copied) ||
        (client_name_copied && propagate_client_name(coffer)))
        return change.undo(ERR_MEMORY);
    return change.finish_coffer_change(request, coffer_id);
}

int32_t refuse_command(xml& request, xml& response, unsigned short return_cursor) {
    (void)request;
    // The request's content is ignored; the answer is always the refusal ENGINE_NO_RIGHT.
    return refuse(response, return_cursor, ENGINE_NO_RIGHT);
}

}  // namespace AuthentModule
