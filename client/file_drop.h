// Files and folders handed over by a file manager (pasted or dropped) become one new pack
// of the coffer. When they came as a move, the originals go only once the pack is stored,
// and only those that were packed and have not changed since: no failure, cancel or
// refusal ever costs the user a file.
#pragma once

#include "client/local_sources.h"
#include "codec/progress.h"

#include <string>
#include <vector>

namespace DataMan {

struct FileDropReport {
    std::vector<std::string> packed;   // the dropped paths the pack holds (with a page's companion folder)
    std::vector<std::string> skipped;  // dropped paths left out as a whole
    std::vector<LeftOut> left_out;     // every entry left out, dropped or inside a folder, and why
    size_t removed_files = 0;          // originals removed after a move
    size_t kept_files = 0;             // originals a move left (changed, a link, or not removable)
    size_t removed_folders = 0;        // folders a move left empty and removed
};

// Makes one new pack in the folder (empty id: the root) of the dropped paths, taken under
// the rule of local_sources (names, links, what cannot be read): each folder or file is a
// member entry, anything else is left out and reported; the first one names the pack; a
// saved web page brings its companion folder. The subtype is "file" exactly when
// the pack holds one entry and it is a file. compress_method < 0 leaves the method to the
// builder. The build and the upload report to progress.
// With move set, once the pack is stored: every packed file that is still a plain file
// of the size and time it had when packed is removed, then the dropped folders' folders
// left empty; no link is followed or removed. Without any path to pack: ERR_NOT_EXIST
// and nothing is built; a failed or cancelled build or upload removes nothing.
[[nodiscard]] int new_pack_from_files(const std::vector<std::string>& paths, const std::string& folder_id,
                                      int compress_method, bool move, ProgressCallback progress,
                                      FileDropReport* report = nullptr);

}  // namespace DataMan
