// The store module: coffers' catalogs, packs, folders, containers and backups. This is
// its front: the command table's start-up sort and the message step of the module chain.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace StoreModule {

int init();
void end();
int find_command(xml& request);
int message(xml& request, xml& response);

// Adds a "coffer_catalog" attachment for mailbox delivery; nothing until the coffer
// catalogs are built.
int attach_coffer_catalog(xml& response, const std::string& type, const std::string& coffer_id,
                          const std::string& user_id);

}  // namespace StoreModule
