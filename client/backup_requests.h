// The five requests that carry backup definitions and backups between client and engine.
// Each needs the catalog slot open (else ERR_OPEN, nothing sent), shows its own message on
// failure and returns 0, or 1 with the code as last error.
#pragma once

#include "codec/progress.h"
#include "core/xml_document.h"

#include <string>

namespace DataMan {

// Loads the coffer's definitions ("backups") into defs, replacing its content.
[[nodiscard]] int get_backup_defs(xml& defs);
// Sends the whole definitions document, saved encrypted.
[[nodiscard]] int put_backup_defs(xml& defs);
// Sends the plan; on success the plan is replaced by the engine's answer (new folders
// then carry their pack_id and path).
[[nodiscard]] int backup_init(xml& plan);
// Sends one pack file into the folder path, reporting to progress (none: no progress);
// pack_subtype is left out when null.
[[nodiscard]] int backup_file(const char* pack_subtype, const std::string& pack_file, const std::string& path,
                              ProgressCallback progress = nullptr);
// The same for a pack built in memory: its bytes are handed to the engine of this process
// under a temporary name, with no file between them.
[[nodiscard]] int backup_pack_bytes(const char* pack_subtype, std::string pack, const std::string& path,
                                    ProgressCallback progress = nullptr);
// Ends a run; the response's catalogs are merged.
[[nodiscard]] int backup_done();

}  // namespace DataMan
