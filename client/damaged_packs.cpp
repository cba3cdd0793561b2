/*
 * Builds the words that name a damaged pack. The text id depends on whether the pack has a title
 * and on what is damaged. Its arguments are the pack id, then its title when it has one, then its
 * folder's title path. The message functions format this in the current language; the id overloads
 * first look the pack up in the cached catalog.
 */
#include "client/damaged_packs.h"

#include "core/text_ids.h"
#include "core/translation.h"

namespace DataMan {
namespace {

// The title path of the folder the pack lies in ("/" for the root).
std::string folder_title_path(const CatalogItem& pack) {
    const std::vector<std::string> steps = path_steps(pack.path);
    CatalogItem folder;
    // The last path step is looked up as the folder; an empty path or a failed lookup gives "/".
    if (steps.empty() || catalog_item(steps.back(), folder)) return "/";
    return catalog_title_path(folder);
}

}  // namespace

DamagedPackText damaged_pack_text(const CatalogItem& pack, PackDamage damage) {
    const bool file = damage == PackDamage::file;
    if (pack.title.empty())
        return {file ? TEXT_PACK_NO_WHOLE_COPY_UNTITLED : TEXT_PACK_DAMAGED_UNTITLED,
                {pack.id, folder_title_path(pack)}};
    return {file ? TEXT_PACK_NO_WHOLE_COPY : TEXT_PACK_DAMAGED,
            {pack.id, pack.title, folder_title_path(pack)}};
}

std::string damaged_pack_message(const CatalogItem& pack, PackDamage damage) {
    const DamagedPackText t = damaged_pack_text(pack, damage);
    // Only the untitled texts carry two arguments.
    if (t.args.size() == 2) return tr_format_args(t.text_id, {t.args[0], t.args[1]});
    return tr_format_args(t.text_id, {t.args[0], t.args[1], t.args[2]});
}

CatalogItem damaged_pack_item(const std::string& pack_id) {
    CatalogItem pack;
    if (catalog_item(pack_id, pack)) pack.id = pack_id;
    return pack;
}

std::string damaged_pack_message(const std::string& pack_id, PackDamage damage) {
    return damaged_pack_message(damaged_pack_item(pack_id), damage);
}

}  // namespace DataMan
