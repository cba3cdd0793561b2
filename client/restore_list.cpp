/*
 * Turns the catalog's packs below a prefix into restore items with local paths, and each pack it
 * cannot place into a skip with its reason. build_restore_list walks the packs and hands the path
 * below the prefix of each non-folder pack to ItemMapper. The path's first step is a line's folder
 * id, looked up in the backup lines. The later steps are folder pack ids whose titles become the
 * local folders, and the pack's own title becomes the file name. A skip is either left out (unsafe
 * false) or refused (unsafe true). A refused pack whose description is damaged is reported as
 * damaged instead.
 */
#include "client/restore_list.h"

#include "client/damaged_packs.h"
#include "client/pack_descriptions.h"
#include "core/path_ops.h"
#include "core/xml_nodes.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Example: "a/b" gives {"a", "b"}, "a//b" gives {"a", "", "b"}, and "" gives {""}. The result is
// never empty, so map's steps.front() always exists.
std::vector<std::string> split_steps(const std::string& text) {
    std::vector<std::string> steps;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        // When no slash is left, slash - start wraps around and substr takes the rest of the text.
        steps.push_back(text.substr(start, slash - start));
        if (slash == std::string::npos) return steps;
        start = slash + 1;
    }
}

std::string pack_title(const xml::node* pack) {
    return DataMan::pack_title(pack);
}

std::string first_file_datetime(const xml::node* pack) {
    return xml_nodes::child_text(xml_nodes::child(DataMan::pack_info(pack), "file"), "datetime");
}

// The line folder ids of the definition with their local folders; the first line wins.
std::unordered_map<std::string, std::string> line_folders(const std::vector<BackupLine>& lines) {
    std::unordered_map<std::string, std::string> folders;
    for (const BackupLine& line : lines)
        if (!line.folder_id.empty()) folders.emplace(line.folder_id, line.dirname);
    return folders;
}

// Example: "/data//" becomes "/data"; "/" stays "/" because a single character is never cut.
std::string without_trailing_slashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Maps one pack below the prefix to its local file; false with the reason when it is not
// restored.
class ItemMapper {
public:
    // Packs are indexed by pack_id; a repeated id keeps its first pack.
    ItemMapper(const xml::node* catalog, const std::vector<BackupLine>& lines) : lines_(line_folders(lines)) {
        for (const xml::node* pack : xml_nodes::children(catalog, "pack"))
            packs_.emplace(xml_nodes::child_text(pack, "pack_id"), pack);
    }

    // Example: "L1/P7" with line L1 at "/data/" and pack P7 titled "Docs", item title "a.txt":
    // line_folder "/data", folders {"Docs"}, fullfilename is "/data", "Docs" and "a.txt" joined.
    bool map(const std::string& below_prefix, RestoreItem& item, RestoreSkip& skip) {
        const std::vector<std::string> steps = split_steps(below_prefix);
        const auto line = lines_.find(steps.front());
        if (line == lines_.end()) return leave_out(skip, "its folder belongs to no line of the backup");
        if (!is_local_line_folder(line->second))
            return leave_out(skip, "the line's folder is not a folder of this system");
        item.line_folder = without_trailing_slashes(line->second);
        std::vector<std::string> names;
        for (size_t i = 1; i < steps.size(); ++i) {
            const auto folder = packs_.find(steps[i]);
            // An unknown folder id gives an empty name, which path_component_is_valid then judges.
            const std::string name = folder == packs_.end() ? std::string() : pack_title(folder->second);
            if (!path_component_is_valid(name)) return refuse(skip, "a folder title is not a plain name");
            names.push_back(name);
        }
        if (!path_component_is_valid(item.title)) return refuse(skip, "the title is not a plain name");
        std::string full = item.line_folder;
        names.push_back(item.title);
        for (const std::string& name : names) {
            std::string joined;
            if (path_join(joined, full, {name})) return refuse(skip, "the local path is too long");
            full = std::move(joined);
        }
        // Checked on the full joined path as well, after each name was checked on its own.
        if (!path_is_inside(full, item.line_folder))
            return refuse(skip, "the local path leaves the line's folder");
        item.fullfilename = std::move(full);
        // The title is removed again, so folders holds only the folder titles.
        names.pop_back();
        item.folders = std::move(names);
        return true;
    }

private:
    static bool leave_out(RestoreSkip& skip, const char* reason) {
        skip.reason = reason;
        skip.unsafe = false;
        return false;
    }
    static bool refuse(RestoreSkip& skip, const char* reason) {
        skip.reason = reason;
        skip.unsafe = true;
        return false;
    }

    std::unordered_map<std::string, std::string> lines_;
    std::unordered_map<std::string, const xml::node*> packs_;
};

}  // namespace

void build_restore_list(const xml::node* catalog, const std::vector<BackupLine>& lines,
                        const std::string& prefix, std::vector<RestoreItem>& items,
                        std::vector<RestoreSkip>& skipped) {
    items.clear();
    skipped.clear();
    ItemMapper mapper(catalog, lines);
    // The trailing slash keeps a sibling such as "docs2" out when the prefix is "docs", and
    // excludes a pack whose path equals the prefix.
    const std::string below = prefix + "/";
    for (const xml::node* pack : xml_nodes::children(catalog, "pack")) {
        const std::string path = xml_nodes::child_text(pack, "path");
        // Folders are made when a file needs them; they are no items of their own.
        if (!path.starts_with(below) || xml_nodes::child_text(pack, "pack_type") == "folder") continue;
        RestoreItem item;
        item.pack_id = xml_nodes::child_text(pack, "pack_id");
        item.title = pack_title(pack);
        item.file_datetime = first_file_datetime(pack);
        RestoreSkip skip;
        // The path handed over is the part after prefix and slash.
        if (mapper.map(path.substr(below.size()), item, skip)) {
            items.push_back(std::move(item));
        } else {
            // The pack id is filled here because map never sets it on a skip.
            skip.pack_id = item.pack_id;
            // A pack the backup left out stays left out; one with a place to go is refused for
            // want of a title when its description does not read: that is damage, not danger.
            if (skip.unsafe && DataMan::pack_info_damaged(pack)) skip = damaged_skip(item.pack_id);
            skipped.push_back(std::move(skip));
        }
    }
}

RestoreSkip damaged_skip(const std::string& pack_id, bool file_lost) {
    // file_lost picks PackDamage::file for the message, otherwise PackDamage::description.
    const DataMan::PackDamage damage =
        file_lost ? DataMan::PackDamage::file : DataMan::PackDamage::description;
    return RestoreSkip{pack_id, DataMan::damaged_pack_message(pack_id, damage), false, true};
}

// Counts the skips marked damaged, such as those damaged_skip makes.
int damaged_count(const std::vector<RestoreSkip>& skipped) {
    return static_cast<int>(
        std::count_if(skipped.begin(), skipped.end(), [](const RestoreSkip& s) { return s.damaged; }));
}
