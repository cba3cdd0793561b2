// A pack exported: fetched by id and its files written into a local folder the way the user
// reads them, for the desktop's Export and `vault get` alike. A password file comes out as
// the readable document, not wrapped under the default key as the pack holds it.
#pragma once

#include "codec/pack_file.h"
#include "codec/progress.h"

#include <functional>
#include <string>
#include <vector>

namespace DataMan {

// The subtype of a pack that holds one stored password record.
constexpr const char* PASSWORD_FILE_SUBTYPE = "password_file";

struct ExportedPack {
    std::string first_path;                         // where the pack's first file went
    std::vector<PackFile::LeftOutMember> left_out;  // members kept back: their names are unsafe
    // The fetched file's own description does not read (the export failed, nothing written).
    bool description_damaged = false;
    // No container holds a whole copy of the pack's file (nothing fetched, nothing written).
    bool file_lost = false;
};

// A front end's look at the fetched pack before anything is written (free space, files
// already there): 0 goes on, 1 stops the export with the check's code.
using ExportCheck = std::function<int(const std::string& pack_file)>;

// Fetches the pack with the id and extracts it into the folder under the held coffer key.
// A member whose name is unsafe is left out (named in out.left_out) and the others are
// written. The subtype is the catalog's. The fetched file is removed on every path. 0, or 1
// with the code of the fetch, the check or the extraction.
[[nodiscard]] int export_pack(const std::string& pack_id, const std::string& folder,
                              ProgressCallback progress, ExportedPack& out, const ExportCheck& check = {});

}  // namespace DataMan
