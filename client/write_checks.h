// Whether the current user may write: a pack in a folder path, the current pack, or a
// folder. The answers follow the engine's own rule on the current coffer's rights entry,
// which the engine checks again with every request.
#pragma once

#include <optional>
#include <string>

namespace DataMan {

bool has_write_right(const std::string& folder_path, const std::string& pack_id);
bool may_write_cur_pack();
// No id: the current folder; an empty id: the root; else that folder of the catalog.
bool may_write_folder(const std::optional<std::string>& folder_id = std::nullopt);

}  // namespace DataMan
