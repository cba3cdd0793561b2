// The requests that create, rename, move and delete the folders of the current coffer.
// Each sends one request, applies the response (the catalog comes back merged) and, on
// failure, shows the builder's message and returns 1 with the code as last error.
#pragma once

#include <optional>
#include <string>

namespace DataMan {

// Makes a folder with the title in the folder of the destination long id (none: the
// current folder, which must then be open); new_id is the new folder's id. Needs the
// catalog open.
[[nodiscard]] int new_directory(const std::string& title, std::string& new_id,
                                const std::optional<std::string>& destination_long_id = std::nullopt);
// Deletes the current folder with everything in it; the root cannot go (ERR_NO_DATA).
[[nodiscard]] int delete_directory();
// Gives the current folder a new title.
[[nodiscard]] int rename_directory(const std::string& title);
// Moves the folder (not empty, else ERR_NO_DATA) into the destination folder (empty: the
// root; none: ERR_NO_DATA). Onto itself, below itself or where it is already: refused
// here with ENGINE_INVALID_DESTINATION, silently. Needs the catalog open.
[[nodiscard]] int move_directory(const std::string& folder_id,
                                 const std::optional<std::string>& destination_id);

}  // namespace DataMan
