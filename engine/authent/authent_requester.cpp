/*
 * Recognises the special requester coffers "operator", "support" and "manager" by exact
 * comparison, and decides whether the requester administers a user. administers requires the user
 * to be a member of the requester's coffer and the requester to hold that coffer's admin right.
 * administers_everywhere also requires the admin right on every coffer that lists the user.
 * is_admin_account looks at the user's own login name and the login names in each of the user's
 * member entries.
 */
#include "engine/authent/authent_requester.h"

#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"

#include <strings.h>

namespace authent {

bool is_operator(const std::string& coffer_id) {
    return coffer_id == "operator";
}

bool is_manager(const std::string& coffer_id) {
    return coffer_id == "manager";
}

bool is_support_or_manager(const std::string& coffer_id) {
    return coffer_id == "support" || coffer_id == "manager";
}

std::vector<xml::node*> coffers_of(const std::string& user_id) {
    std::vector<xml::node*> found;
    // Every coffer record is scanned, and a coffer goes into the result when any of its "user"
    // entries has this user id.
    for (xml::node* coffer :
         xml_nodes::children(xml_nodes::child(AuthentModule::database().root(), "coffers"), "coffer"))
        if (member_record(coffer, user_id)) found.push_back(coffer);
    return found;
}

bool administers(xml& request, const std::string& user_id) {
    const std::string coffer_id = requester_coffer(request);
    return member_record(coffer_record(coffer_id), user_id) &&
           AuthentModule::has_admin_right(requester_user(request), coffer_id);
}

bool administers_everywhere(xml& request, const std::string& user_id) {
    if (!administers(request, user_id)) return false;
    const std::string requester = requester_user(request);
    // The requester's own coffer is checked again here. A single coffer without the admin right
    // refuses the whole change.
    for (const xml::node* coffer : coffers_of(user_id))
        if (!AuthentModule::has_admin_right(requester, xml_nodes::child_text(coffer, "coffer_id")))
            return false;
    return true;
}

bool is_admin_account(const std::string& user_id) {
    // The comparison ignores case, so "Admin" and "ADMIN" match, but "admin1" does not.
    auto is_admin = [](const std::string& name) { return strcasecmp(name.c_str(), "admin") == 0; };
    if (is_admin(xml_nodes::child_text(user_record(user_id), "user_login_name"))) return true;
    for (const xml::node* coffer : coffers_of(user_id))
        if (is_admin(xml_nodes::child_text(member_record(coffer, user_id), "user_login_name"))) return true;
    return false;
}

}  // namespace authent
