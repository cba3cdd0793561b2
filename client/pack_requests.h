// The requests that fetch and change the packs of the current coffer: fetch a pack file or
// its rights, create, replace, rename, move, copy and delete packs. Each sends one request,
// applies the response to the client document (the catalog comes back merged) and, on
// failure, shows the builder's message and returns 1 with the code as last error.
// Ids and titles are UTF-8 as every client interface takes them; file names are paths on disk.
#pragma once

#include "codec/progress.h"
#include "core/xml_document.h"

#include <optional>
#include <string>

namespace DataMan {

// The rights document of the current pack ("pack_right", with type, title and the title
// path added). Needs the current pack open (ERR_OPEN).
[[nodiscard]] int get_pack_right(xml& target);
// What the rights dialog shows of such a document.
struct PackRightView {
    bool present = false;  // the document's root is "pack_right"
    bool pack = false;     // a pack's rights ("type" "pack"), else a folder's
    std::string title;
};
PackRightView pack_right_view(const xml& doc);

// The transfers of pack files report to the progress callback given (none: no progress);
// the interface passes its progress window's.

// Fetches the current pack's file (needs the current pack open). On success file_name is
// the received pack file, which the caller owns and deletes. A failed fetch, or one the
// progress callback cancelled (ERR_CANCELLED), leaves no file behind.
[[nodiscard]] int get_pack(std::string& file_name, ProgressCallback progress = nullptr);
// As get_pack for any pack of the coffer by id, without a slot precondition.
[[nodiscard]] int get_pack_by_id(const std::string& pack_id, std::string& file_name,
                                 ProgressCallback progress = nullptr);
// A pack fetched by id: a small one whole in memory, as the engine of this process hands it
// over (no file is made for it), a larger one as the received file, which the caller owns
// and deletes. A pack file of which no container holds a whole copy fails with
// ENGINE_NO_WHOLE_COPY and no message: the caller names the pack.
struct FetchedPack {
    bool in_memory = false;
    std::string bytes;  // in memory: the whole pack
    std::string file;   // else: the received file
};
[[nodiscard]] int fetch_pack_by_id(const std::string& pack_id, FetchedPack& pack,
                                   ProgressCallback progress = nullptr);

// Replaces the current pack's content with the pack file (built and encrypted by the
// codec) in the current folder. Needs the catalog, the current pack and the current folder
// open. The engine takes the file with the request.
[[nodiscard]] int replace_pack(const std::string& pack_file, ProgressCallback progress = nullptr);
// Adds the pack file as a new pack: into the folder (none: the current folder; empty: the
// root), with the subtype when not empty. Needs the catalog open (and the current folder
// when no folder is given).
[[nodiscard]] int new_pack(const std::string& pack_file,
                           const std::optional<std::string>& folder_id = std::nullopt,
                           const std::string& pack_subtype = {}, ProgressCallback progress = nullptr);

// Deletes the current pack (needs it open), or the pack with the id (needs the catalog
// open; an empty id is ERR_NO_DATA).
[[nodiscard]] int delete_pack();
[[nodiscard]] int delete_pack_by_id(const std::string& pack_id);
// Gives the current pack a new title; its description keeps everything else.
[[nodiscard]] int rename_pack(const std::string& title);

// Moves or copies the current pack into the folder (empty: the root; none: ERR_NO_DATA).
// A pack already in that folder is refused here with ENGINE_INVALID_DESTINATION, silently.
[[nodiscard]] int move_pack(const std::optional<std::string>& folder_id);
[[nodiscard]] int copy_pack(const std::optional<std::string>& folder_id);
// Moves or copies the pack with the id (empty: ERR_NO_DATA) into the current folder (needs
// it open); refused as above when it is there already.
[[nodiscard]] int move_pack_to_cur_dir(const std::string& pack_id);
[[nodiscard]] int copy_pack_to_cur_dir(const std::string& pack_id);

}  // namespace DataMan
