// A pack whose description does not read (its seal damaged): the pack is still there, but its
// title and file list are not. Wherever one is met it is named in the same words, by its id,
// its title when one copy of the description still gives it, and its folder, and the other
// packs go on. So is a pack whose file has no whole copy left in any container.
#pragma once

#include "client/catalog_items.h"

#include <string>
#include <vector>

namespace DataMan {

// A text id and the texts that fill its placeholders, in order.
struct DamagedPackText {
    int text_id = 0;
    std::vector<std::string> args;
};

// What is damaged: the pack's description, or its file itself (no container holds a whole
// copy of it).
enum class PackDamage { description, file };

// The text that names the pack of the cached catalog as damaged.
DamagedPackText damaged_pack_text(const CatalogItem& pack, PackDamage damage = PackDamage::description);
// That text in the current language.
std::string damaged_pack_message(const CatalogItem& pack, PackDamage damage = PackDamage::description);
// The pack with the id as the cached catalog has it (its id alone when it has no such pack).
CatalogItem damaged_pack_item(const std::string& pack_id);
// The message for the pack with the id.
std::string damaged_pack_message(const std::string& pack_id, PackDamage damage = PackDamage::description);

}  // namespace DataMan
