// Who asks: the special requesters and the administration of users, as the handlers of
// users, coffers and rights test them.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

namespace authent {

bool is_operator(const std::string& coffer_id);
bool is_manager(const std::string& coffer_id);
bool is_support_or_manager(const std::string& coffer_id);

// The coffer records of which the user is a member, in document order.
std::vector<xml::node*> coffers_of(const std::string& user_id);
// The user is a member of the requester coffer and the requester user has its admin right.
bool administers(xml& request, const std::string& user_id);
// As administers, and the requester user has the admin right for every other coffer the
// user belongs to as well: what an account-wide change (password, the user's own record)
// needs, so that an administrator of one coffer cannot take over a member of another.
bool administers_everywhere(xml& request, const std::string& user_id);
// The account's stored login names (its own and its member entries') include "admin" in
// any letter case.
bool is_admin_account(const std::string& user_id);

}  // namespace authent
