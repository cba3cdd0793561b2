// The descriptions of the cached catalog's packs, decrypted when first read: a login or a
// merge leaves each new or changed pack's "encrypted_pack_info" as the engine sent it, and
// the pack gets its "pack_info" and "pack_info_checksum" the first time a view, a selection
// or a request reads it. A catalog of many packs is thus ready as soon as it is read, and
// only the folders and packs shown are ever decrypted.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace DataMan {

// The decrypted description of a pack of the cached catalog, decrypted now when it is not
// yet; null when the pack has none, it does not decrypt, or no coffer key is held.
const xml::node* pack_info(const xml::node* pack);
// True when a coffer key is held and the pack's description does not decrypt or does not
// read as a document: the pack is damaged. Without a key nothing can be told.
bool pack_info_damaged(const xml::node* pack);
// Its "pack_info/title"; empty when there is none.
std::string pack_title(const xml::node* pack);
// Decrypts every description of the cached catalog not decrypted yet (before the whole
// catalog is copied or searched).
void prepare_all_pack_infos();
// Decrypts the description of the pack the bookmark stands on (a selection just opened).
void prepare_pack_at(unsigned short cursor);

}  // namespace DataMan
