// The store module's backup commands. A coffer's backup definitions are one store file (named
// by the coffer id, store_layout) that the engine keeps whole and never reads; a backup run
// replays its folder changes with "backup_init", sends each file with "backup_file" (a new
// pack whose catalog is not saved yet) and ends with "backup_done", which saves the catalog
// once.
#pragma once

#include "core/xml_document.h"

#include <cstdint>

namespace StoreModule {

[[nodiscard]] int32_t get_backup_defs(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t put_backup_defs(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t backup_init(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t backup_file(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t backup_done(xml& request, xml& response, unsigned short return_cursor);

}  // namespace StoreModule
