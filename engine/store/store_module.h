// The store module: coffers' catalogs, packs, folders, containers and backups. This is
// its front: the start step and the message step of the module chain.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace StoreModule {

// Module start, before any request (the command table is constant and needs no step).
[[nodiscard]] int init();
// The index of the request's command in the command table, or -1 (traced).
int find_command(xml& request);
// Offers the request to the module: 0 passes it on, 1 ends the chain.
[[nodiscard]] int message(xml& request, xml& response);

// Adds a "coffer_catalog" attachment for mailbox delivery; nothing until the coffer
// catalogs are built.
[[nodiscard]] int attach_coffer_catalog(xml& response, const std::string& type, const std::string& coffer_id,
                                        const std::string& user_id);

}  // namespace StoreModule
