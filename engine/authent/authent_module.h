// The authentication module: users, coffers, rights and login state. It keeps two
// documents for the whole engine, the authentication database ("authent_database") and the
// user-state table ("userstate_table"), both store files of store "00", loaded at start
// and saved after every change.
#pragma once

#include "core/xml_document.h"
#include "engine/command_table.h"

#include <string>

namespace AuthentModule {

// Loads both documents from the store (the command table is constant and needs no
// step). 1 (traced) when one cannot be fetched or loaded.
[[nodiscard]] int init();
// Clears and forgets both documents.
void end();
// Offers the request to the module with the row of its command that control found (-1:
// none): 0 passes it on, 1 ends the chain.
[[nodiscard]] int message(xml& request, xml& response, int row);
// Answers with other handlers (null: the module's own); for tests of the module chain.
void set_handlers(const HandlerTable* handlers);

// The two documents (empty before init and after end).
xml& database();
xml& userstate();

// Writes the document into the store through a temporary file. 0, or 1 with the store's
// code: callers roll their change back and answer that code.
[[nodiscard]] int save_database();
[[nodiscard]] int save_userstate();

// The "coffer_id" of the coffer with that login name; empty when none.
std::string find_coffer_id(const std::string& coffer_login_name);
// The "user_id" of the member with that login name in the coffer of that login name, or
// failing that in the coffer of that id; empty when none.
std::string find_user_id(const std::string& coffer, const std::string& user_login_name);

// The booleans of the user's rights entry for the coffer; false without an entry.
bool has_admin_right(const std::string& user_id, const std::string& coffer_id);
bool has_key_manager_right(const std::string& user_id, const std::string& coffer_id);
// target becomes a copy of the user's rights entry for the coffer (root "user_rights"), or
// only that root when there is none.
[[nodiscard]] int get_user_rights(const std::string& coffer_id, const std::string& user_id, xml& target);
// Whether the user has the wanted right ('r', 'w', or 0 for none) on the pack that lies in
// the folder path ("/" and the folder ids from the root down). The coffer right is the
// ceiling; a "pack_right" on a folder of the path or on the pack can only lower it. With a
// rights document, it is filled by get_user_rights when still empty and used instead of
// the database.
bool check_pack_right(const std::string& coffer_id, const std::string& user_id, const std::string& pack_id,
                      const std::string& folder_path, char wanted, xml* rights = nullptr);

// The export documents, each written to a new temporary file encrypted with the default
// key; the file's name goes to file_name. 1 when the record does not exist or the write fails.
[[nodiscard]] int export_coffer(const std::string& coffer_id, std::string& file_name);
[[nodiscard]] int export_user(const std::string& user_id, std::string& file_name);
[[nodiscard]] int export_user_rights(const std::string& user_id, std::string& file_name);
// Adds the data attachments of mailbox delivery: "user" adds "user" and "user_rights" of
// the user, "coffer" the coffer, "coffers" all coffers; other types add nothing.
[[nodiscard]] int attach_data(xml& response, const std::string& type, const std::string& coffer_id,
                              const std::string& user_id);

// The "pack_right" document of a pack or folder in the folder path: its creator and, for
// every member of the coffer in member order, the right the member has on it ('w', 'r' or
// '-'); written to a new temporary file encrypted with the default key.
[[nodiscard]] int write_pack_right(const std::string& folder_path, const std::string& coffer_id,
                                   const std::string& pack_id, std::string& file_name);

// A value for the "__id__" attribute of repeated entries: a prefix fixed for the process
// (from the time of the first call) and a counter.
std::string new_item_id();
// Tests only: the next new_item_id takes a new prefix and counts from 1 again, as in a new
// process.
void reset_item_ids();

}  // namespace AuthentModule
