// Paths of the cached catalog as requests name them: a folder's long id ("/" for the root,
// else its path, "/" and its id) and a pack's path ("/" when empty).
#pragma once

#include <string>

namespace DataMan {

// The long id of the folder (empty: the root, "/"). 1 with the look-up's code when the
// folder is not in the cached catalog, ERR_OPEN when the catalog is not loaded.
[[nodiscard]] int folder_long_id(const std::string& folder_id, std::string& out);
// The path of the catalog pack (a folder or a pack), "/" when empty; 1 as above.
[[nodiscard]] int catalog_pack_path(const std::string& pack_id, std::string& out);

}  // namespace DataMan
