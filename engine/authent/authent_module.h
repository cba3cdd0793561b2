// The authentication module: users, coffers, rights and login state. This is its front:
// the command table's start-up sort and the message step of the module chain.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace AuthentModule {

// Sorts the command table; run at module start, before any lookup.
int init();
// Ends the module; its documents are dropped.
void end();
// The row of the request's command in the table, or -1 (traced).
int find_command(xml& request);
// Offers the request to the module: 0 passes it on, 1 ends the chain.
int message(xml& request, xml& response);

// Login names to ids, and the data attachments of mailbox delivery. Until the
// authentication database is built these find nothing and attach nothing.
std::string find_coffer_id(const std::string& coffer_login_name);
std::string find_user_id(const std::string& coffer, const std::string& user_login_name);
int attach_data(xml& response, const std::string& type, const std::string& coffer_id,
                const std::string& user_id);

}  // namespace AuthentModule
