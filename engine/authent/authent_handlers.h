// The authentication module's handlers: logging in and passwords; users, coffers and
// rights; the operator's commands and the write check of pack and folder changes. Each takes the
// request, the response and a cursor on the response's "Envelope/Body/return", and
// returns 0 to pass the request on or 1 after writing a refusal code to "return/code".
// A save that fails is answered with its code and the change is taken back.
#pragma once

#include "core/xml_document.h"

#include <cstdint>

namespace AuthentModule {

[[nodiscard]] int32_t login(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t knock(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t init_user_password(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t modify_user_password(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t reset_user_password(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t set_coffer_key(xml& request, xml& response, unsigned short return_cursor);

[[nodiscard]] int32_t get_coffer_data(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t get_all_coffers(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t modify_coffer_data(xml& request, xml& response, unsigned short return_cursor);
// "new_coffer" and "delete_coffer": no requester may send them.
[[nodiscard]] int32_t refuse_command(xml& request, xml& response, unsigned short return_cursor);

[[nodiscard]] int32_t get_user_data(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t get_all_users(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t new_user(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t add_user(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t modify_user_data(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t delete_user(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t permit_user(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t suspend_user(xml& request, xml& response, unsigned short return_cursor);

[[nodiscard]] int32_t modify_user_rights(xml& request, xml& response, unsigned short return_cursor);
// The ten pack and folder changes: the requester needs 'w' on the coffer, and the store
// module's handler finds the coffer's quota in the request's body.
[[nodiscard]] int32_t authorize_pack_change(xml& request, xml& response, unsigned short return_cursor);
// "get_pack_right" and "get_directory_right": every member's right on the pack or folder.
[[nodiscard]] int32_t get_pack_right(xml& request, xml& response, unsigned short return_cursor);
// "modify_pack_right" and "modify_directory_right": the marked members' rights on it.
[[nodiscard]] int32_t modify_pack_right(xml& request, xml& response, unsigned short return_cursor);

[[nodiscard]] int32_t get_server_status(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t enable_logins(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t get_active_users(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t get_todays_statistics(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t stop(xml& request, xml& response, unsigned short return_cursor);
// The right to read the day log; the log module answers afterwards.
[[nodiscard]] int32_t get_log(xml& request, xml& response, unsigned short return_cursor);
// "put_backup_defs": the requester needs 'w' on the coffer.
[[nodiscard]] int32_t authorize_coffer_write(xml& request, xml& response, unsigned short return_cursor);
// "get_backup_defs", "backup_done": a coffer's own business; the special requesters
// ("operator", "support", "manager") have no coffer to back up.
[[nodiscard]] int32_t authorize_coffer_member(xml& request, xml& response, unsigned short return_cursor);
// The store and container administration: the admin right on the requester's coffer, or the
// requester "manager" or "support". Any request file reaches the engine, so the engine checks.
[[nodiscard]] int32_t authorize_store_administration(xml& request, xml& response,
                                                     unsigned short return_cursor);

}  // namespace AuthentModule
