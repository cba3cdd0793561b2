// Login names to ids, for the control module's resolution of a request's body.
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"

namespace AuthentModule {
namespace {

// The "coffers" list directly under the authentication database's root element.
xml::node* coffers() {
    return xml_nodes::child(database().root(), "coffers");
}

// Returns the "user_id" of the coffer's first "user" entry whose "user_login_name" text equals the
// name exactly, or empty when no entry matches.
std::string member_id(const xml::node* coffer, const std::string& user_login_name) {
    return xml_nodes::child_text(xml_nodes::find_by_child(coffer, "user", "user_login_name", user_login_name),
                                 "user_id");
}

}  // namespace

std::string find_coffer_id(const std::string& coffer_login_name) {
    // An empty name returns empty before any search, so it never matches a coffer whose login name
    // is empty or absent.
    if (coffer_login_name.empty()) return {};
    return xml_nodes::child_text(
        xml_nodes::find_by_child(coffers(), "coffer", "coffer_login_name", coffer_login_name), "coffer_id");
}

std::string find_user_id(const std::string& coffer, const std::string& user_login_name) {
    if (coffer.empty() || user_login_name.empty()) return {};
    // The text is first taken as a coffer login name; if that gives no member id, it is tried
    // again as a coffer id through coffer_record.
    const xml::node* by_name = xml_nodes::find_by_child(coffers(), "coffer", "coffer_login_name", coffer);
    std::string id = member_id(by_name, user_login_name);
    if (id.empty()) id = member_id(authent::coffer_record(coffer), user_login_name);
    return id;
}

}  // namespace AuthentModule
