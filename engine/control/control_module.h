// The engine's front door: reads each request, resolves who is asking, builds the response
// envelope, opens or checks the session, offers the request to the authentication, store
// and log modules in turn, delivers the session's mailbox items and writes the response.
// It keeps the sessions ("ActiveUsers") and their mailboxes ("Mailboxes").
#pragma once

#include "core/xml_document.h"
#include "engine/message.h"

#include <cstdint>
#include <string>

namespace ControlModule {

// Creates both documents; ends them (sessions and mailboxes are gone).
[[nodiscard]] int init();
void end();

// Answers the request file of the exchange into its response file. 0 when "return/code"
// is 0; else 1 with that code as the last error (ERR_BAD_DATA, and no response, when the request
// was unreadable).
[[nodiscard]] int message(const Message::Files& files);

// A 28-character Base64 SHA-1 text over the time, the ids, a clock value plus the attempt
// number and fresh random bytes.
std::string make_session_id(const std::string& coffer_id, const std::string& user_id, uint32_t attempt);
// Opens a session with its mailbox; the new id goes to session_id.
[[nodiscard]] int create_session(const std::string& user_id, const std::string& coffer_id,
                                 std::string& session_id);
// Removes the session and its mailbox; absent ones are no error.
void delete_session(const std::string& session_id);
// Removes every matching session with its mailbox (empty means "none" for either id).
void kill_sessions(const std::string& coffer_id, const std::string& user_id);
// Queues the type once in every matching mailbox.
void post_mailbox_item(const std::string& type, const std::string& coffer_id, const std::string& user_id);
// Fills target with a copy of the sessions, without their ids.
[[nodiscard]] int copy_active_users(xml& target);
// The command "get_process_list": a "process_list" attachment for the operator.
[[nodiscard]] int get_process_list(xml& request, unsigned short return_cursor, xml& response);

// The documents themselves, for the operator commands and for tests.
xml& active_users();
xml& mailboxes();

}  // namespace ControlModule
