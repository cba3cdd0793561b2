// The coffer catalog ("coffer_catalog"): every pack and folder of a coffer, kept in its
// store file encrypted with the built-in key. Saving puts folders before their contents;
// the filter leaves a user only what the user may read.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace StoreModule {

// When the coffer's catalog is modified, sorts its packs by full path and writes it into
// the store; "modified" is cleared only once that write succeeded, so a failed change is
// written again with the next save. Either way the catalog is saved into a new temporary
// file (out_path) and filtered for the user. 0; or 1 with ERR_WRITE (no temporary file; out_path
// empty) or with the store's code (out_path still names the user's view).
[[nodiscard]] int save_coffer_catalog(unsigned short coffer_cursor, const std::string& coffer_id,
                                      const std::string& user_id, std::string& out_path);
// The user's view in path, a file that holds the unmodified catalog as the store has it (the
// copy a login just loaded): a user who sees everything gets the file as it is, anyone else
// a filtered copy written over it. A modified catalog goes through save_coffer_catalog (the
// file is replaced). On failure as save_coffer_catalog; the file is deleted when no view is made.
[[nodiscard]] int view_from_store_copy(unsigned short coffer_cursor, const std::string& coffer_id,
                                       const std::string& user_id, std::string& path);
// Writes a modified catalog into the store without making a view (logout, engine stop).
[[nodiscard]] int write_coffer_catalog(unsigned short coffer_cursor, const std::string& coffer_id);

// Leaves in the catalog file only what the user may read: an unreadable folder goes with
// everything below it; a user without the right to read the coffer keeps nothing. The
// handlers make their views in memory (the same result without the file's second round).
[[nodiscard]] int coffer_catalog_filter(const std::string& file, const std::string& coffer_id,
                                        const std::string& user_id);

// The catalog (unchanged, "modified" untouched) saved into a temporary file, filtered for
// the user and added to the response as an attachment of type "coffer_catalog".
[[nodiscard]] int attach_catalog_view(xml& response, unsigned short coffer_cursor,
                                      const std::string& coffer_id, const std::string& user_id);

// Announces a changed catalog to every session of the coffer (mailbox item "coffer_catalog").
void publish_catalog_change(const std::string& coffer_id);

// True when every id of the path names a folder of the coffer's catalog; "/" and the
// empty path are folder paths. Any other path begins with "/" and has no empty step.
bool is_folder_path(const std::string& path, unsigned short coffer_cursor);

// The full path of a catalog element: its path, "/" (unless the path ends with one) and its id.
std::string full_path_of(const std::string& path, const std::string& pack_id);

}  // namespace StoreModule
