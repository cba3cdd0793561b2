// What the backup and restore runs read of one definition ("backups/backup") and of the
// cached catalog: the lines, the destination prefix, and which line folders this system
// can walk or restore.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

struct BackupLine {
    std::string dirname;    // the local folder
    std::string folder_id;  // the line's folder in the coffer (may be empty before a run)
    bool subdir = false;
    bool has_includes = false;          // at least one include element, even an empty one
    std::vector<std::string> includes;  // the non-empty ones
    std::vector<std::string> excludes;  // the non-empty ones
};

// The lines of the definition under the cursor ("backup" element), in order.
[[nodiscard]] int read_backup_lines(xml& defs, unsigned short cursor, std::vector<BackupLine>& out);

// True for a line folder this system can walk or restore: an absolute Linux path. A
// definition made on another system keeps its lines but neither walks nor restores them.
bool is_local_line_folder(const std::string& dirname);

namespace DataMan {

// The catalog path of the packs directly inside the destination ("/id" or "path/id").
// ERR_BAD_DATA when the id is empty or no catalog pack has it.
[[nodiscard]] int backup_destination_prefix(const std::string& destination_id, std::string& prefix);

}  // namespace DataMan
