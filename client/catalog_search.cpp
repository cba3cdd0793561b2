#include "client/catalog_search.h"

#include "client/client_document.h"
#include "client/pack_descriptions.h"
#include "client/selections.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/utf.h"
#include "core/xml_nodes.h"

#include <set>
#include <unordered_map>

namespace DataMan {
namespace {

class Matcher {
public:
    Matcher(std::string text, bool match_case) : text_(std::move(text)), match_case_(match_case) {}
    bool operator()(const std::string& subject) const {
        if (match_case_) return subject.find(text_) != std::string::npos;
        return str_find_nocase(subject.c_str(), text_.c_str()) != nullptr;
    }

private:
    std::string text_;
    bool match_case_;
};

// The component after the last "/" or "\" of a catalog path ("" for the root).
std::string last_component(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Titles by id, read once: a title path costs a lookup per folder on the way.
using Titles = std::unordered_map<std::string, std::string>;

std::string title_of(const xml::node* pack) {
    return pack_title(pack);
}

std::string title_path(const Titles& titles, const std::string& path, const std::string& title) {
    std::string out;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string::npos) end = path.size();
        if (end > at) {
            const auto found = titles.find(path.substr(at, end - at));
            out += "/" + (found == titles.end() ? std::string() : found->second);
        }
        at = end + 1;
    }
    return out + "/" + title;
}

}  // namespace

int search_catalog(const std::string& given, bool match_case, std::vector<SearchHit>& hits) {
    hits.clear();
    const std::string text = utf8_cut(given, SEARCH_TEXT_MAX);
    if (text.empty()) return fail(ERR_BAD_PARAMETER);
    if (!is_catalog_open() || !bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    const std::vector<xml::node*> packs =
        xml_nodes::children(doc().cursor_base(bookmark(BM_CATALOG)), "pack");
    Titles titles;
    for (const xml::node* pack : packs)
        titles.emplace(xml_nodes::child_text(pack, "pack_id"), title_of(pack));

    const Matcher contains(text, match_case);
    for (const xml::node* pack : packs) {
        SearchHit entry;
        const std::string id = xml_nodes::child_text(pack, "pack_id");
        const std::string path = xml_nodes::child_text(pack, "path");
        const std::string title = title_of(pack);
        entry.folder = xml_nodes::child_text(pack, "pack_type") != "pack";
        entry.title_path = title_path(titles, path, title);
        if (entry.folder) {
            entry.pack_dir_id = id;
        } else {
            entry.pack_dir_id = last_component(path);
            entry.pack_id = id;
            entry.pack_title = title;
        }
        if (contains(title)) hits.push_back(entry);
        // Single-file packs and password files are searched by their titles only.
        if (entry.folder || !xml_nodes::child_text(pack, "pack_subtype").empty()) continue;
        // A folder is listed once per pack: a copy of a pack, or another pack with the same
        // folder, gets its own hits, or Go to could never reach it.
        std::set<std::string> folder_paths_listed;
        for (const xml::node* file : xml_nodes::children(pack_info(pack), "file")) {
            // The pack's hit is copied only for a file or folder that matches: most do not.
            const std::string name = xml_nodes::child_text(file, "name");
            const std::string folder = file_folder_part(name);
            if (!folder.empty() && contains(file_last_folder(name)) &&
                folder_paths_listed.insert(folder).second) {
                hits.push_back(entry);
                hits.back().file_path = folder;
            }
            const std::string base = file_base_name(name);
            if (contains(base)) {
                (void)folder_paths_listed.insert(folder);
                hits.push_back(entry);
                hits.back().file_path = folder;
                hits.back().file_name = base;
            }
        }
    }
    return 0;
}

}  // namespace DataMan
