// The authentication module: users, coffers, rights and login state. This is its front:
// the start step and the message step of the module chain.
#pragma once

#include "core/xml_document.h"
#include "engine/command_table.h"

#include <string>

namespace AuthentModule {

// Module start, before any request (the command table is constant and needs no step).
[[nodiscard]] int init();
// The index of the request's command in the command table, or -1 (traced).
int find_command(xml& request);
// Offers the request to the module: 0 passes it on, 1 ends the chain.
[[nodiscard]] int message(xml& request, xml& response);
// Answers with other handlers (null: the module's own); for tests of the module chain.
void set_handlers(const HandlerTable* handlers);

// Login names to ids, and the data attachments of mailbox delivery. Until the
// authentication database is built these find nothing and attach nothing.
std::string find_coffer_id(const std::string& coffer_login_name);
std::string find_user_id(const std::string& coffer, const std::string& user_login_name);
[[nodiscard]] int attach_data(xml& response, const std::string& type, const std::string& coffer_id,
                              const std::string& user_id);

}  // namespace AuthentModule
