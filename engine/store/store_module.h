// The store module: coffers' catalogs, packs, folders, containers and backups. Its front:
// start and end, the command table's message step, and what other modules ask of it.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace StoreModule {

// Sorts the command table and creates `Coffers` (trace "init() OK"). 1 when it cannot.
int init();
// Writes every modified catalog into the store, then drops the open coffers (trace "end() OK").
void end();
int find_command(xml& request);
int message(xml& request, xml& response);

// Mailbox delivery: for "coffer_catalog", attaches the user's view of the open coffer's
// catalog; other types add nothing (0). 1 when the coffer is not open (traced).
int attach_coffer_catalog(xml& response, const std::string& type, const std::string& coffer_id,
                          const std::string& user_id);

// The "created_by" of a pack of an open coffer (empty when absent); 1 when the coffer is
// not open.
int get_pack_creator(const std::string& coffer_id, const std::string& pack_id, std::string& creator);

}  // namespace StoreModule
