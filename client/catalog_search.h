// The search of the current coffer's cached catalog, as the search dialog lists it and
// `cofferette-tool vault find` prints it: pack and folder titles, and in packs of several
// files the names of their folders and files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace DataMan {

// Longer search texts are cut to this many bytes.
constexpr std::size_t SEARCH_TEXT_MAX = 1023;

// One hit, in the order the catalog holds its entries.
struct SearchHit {
    bool folder = false;  // a folder of the coffer (title hit)
    std::string
        pack_dir_id;      // the folder to select: a folder hit's own id, else the pack's folder ("" the root)
    std::string pack_id;  // the pack; empty for a folder hit
    std::string title_path;  // "/" and the titles from the root down to the entry (the dialog puts the
                             // login name before it)
    std::string pack_title;  // the pack's title; empty for a folder hit
    std::string file_path;   // the folder inside the pack, as its file names give it (hits inside a pack)
    std::string file_name;   // the file's name inside the pack (file hits)
};

// Hits of the text: with match_case an exact substring, otherwise a substring with ASCII
// letters compared without case. A title that holds the text is a hit; in a pack of several
// files (no subtype), so is a folder of its files whose name holds the text (once for each
// folder path of that pack) and a file whose name holds it. 0; 1 with
// ERR_BAD_PARAMETER for an empty text, ERR_OPEN when the catalog is not open.
[[nodiscard]] int search_catalog(const std::string& text, bool match_case, std::vector<SearchHit>& hits);

}  // namespace DataMan
