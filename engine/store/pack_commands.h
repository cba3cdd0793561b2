// The store module's pack commands: a pack is an encrypted pack file kept as a store file
// (named by its id, in the store the id names) and its element in the coffer
// catalog. The engine reads only a pack's clear header; its information travels in the
// encrypted form the client gives.
#pragma once

#include "core/xml_document.h"

#include <cstdint>

namespace StoreModule {

[[nodiscard]] int32_t new_pack(xml& request, xml& response, unsigned short return_cursor);
// "new_pack" under the body element `command`; without publish the catalog changes in
// memory only (no save, no attachment, no mailbox item): "backup_file".
[[nodiscard]] int32_t add_pack(xml& request, xml& response, unsigned short return_cursor, const char* command,
                               bool publish);
[[nodiscard]] int32_t get_pack(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t replace_pack(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t copy_pack(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t move_pack(xml& request, xml& response, unsigned short return_cursor);
// Also answers "rename_directory": the element is found whatever its type.
[[nodiscard]] int32_t rename_pack(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t delete_pack(xml& request, xml& response, unsigned short return_cursor);

}  // namespace StoreModule
