// The store module's folder commands. A folder is a catalog element of type "folder"
// without a store file; every element's "path" names the folders around it, so moving or
// deleting a folder rewrites or removes everything below it. Renaming a folder is
// "rename_pack" (pack_commands.h).
#pragma once

#include "core/xml_document.h"

#include <cstdint>

namespace StoreModule {

// Folders nest at most 13 levels: a new one goes into a path of at most 12 "/".
constexpr int FOLDER_DEPTH_MAX = 12;

[[nodiscard]] int32_t new_directory(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t move_directory(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t delete_directory(xml& request, xml& response, unsigned short return_cursor);

}  // namespace StoreModule
