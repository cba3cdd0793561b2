// The store module: coffers' catalogs, packs, folders, containers and backups. Its front:
// start and end, the message step of the module chain, and what other modules ask of it.
#pragma once

#include "core/xml_document.h"
#include "engine/command_table.h"

#include <string>

namespace StoreModule {

// Creates `Coffers` (trace "init() OK"); 1 when it cannot. The command table is constant
// and needs no step.
[[nodiscard]] int init();
// Writes every modified catalog into the store, then drops the open coffers (trace "end() OK").
void end();
// Offers the request to the module with the row of its command that control found (-1:
// none): 0 passes it on, 1 ends the chain.
[[nodiscard]] int message(xml& request, xml& response, int row);

// Answers with other handlers (null: the module's own); for tests of the module chain.
void set_handlers(const HandlerTable* handlers);

// Mailbox delivery: for "coffer_catalog", attaches the user's view of the open coffer's
// catalog; other types add nothing (0). 1 when the coffer is not open (traced).
[[nodiscard]] int attach_coffer_catalog(xml& response, const std::string& type, const std::string& coffer_id,
                                        const std::string& user_id);

// The "created_by" of a pack of an open coffer (empty when absent); 1 when the coffer is
// not open.
[[nodiscard]] int get_pack_creator(const std::string& coffer_id, const std::string& pack_id,
                                   std::string& creator);
// The folder path of a pack or folder of an open coffer, as its catalog holds it; 1 (10301)
// when the coffer is not open or its catalog has no element of that id.
[[nodiscard]] int get_pack_path(const std::string& coffer_id, const std::string& pack_id, std::string& path);

}  // namespace StoreModule
