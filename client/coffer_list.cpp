/*
 * Builds the coffer side of a backup plan from the cached catalog element in two passes over its
 * "pack" children. The first pass maps each pack id to its title, so the second can turn folder
 * ids in a path into titles. The second keeps only packs below the prefix, reads each one's
 * description, and fills a PlanItem whose texts pass through utf8_cut. out is cleared first, so
 * after a failure it holds only the items built before the failing pack.
 */
#include "client/coffer_list.h"

#include "client/pack_descriptions.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/utf.h"
#include "core/xml_nodes.h"

#include <charconv>
#include <unordered_map>

namespace {

constexpr std::size_t TEXT_MAX = 1024;
constexpr std::size_t LONG_TITLE_MAX = 3584;

// The first file's size as the pack records it; none when it records none readable.
std::optional<uint64_t> stored_size(const xml::node* file) {
    const xml::node* size = xml_nodes::child(file, "size");
    if (!size) return std::nullopt;
    const std::string text = xml_nodes::text_of(size);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12" gives 12, while "", "12x", "-1" or a value past
    // uint64_t give none.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int build_coffer_list(const xml::node* catalog, const std::string& prefix, std::vector<PlanItem>& out) {
    out.clear();
    std::unordered_map<std::string, std::string> titles;
    for (const xml::node* p : xml_nodes::children(catalog, "pack"))
        titles[xml_nodes::child_text(p, "pack_id")] = DataMan::pack_title(p);
    const std::string below = prefix + "/";
    for (const xml::node* p : xml_nodes::children(catalog, "pack")) {
        const std::string path = xml_nodes::child_text(p, "path");
        // The slash is part of the match: with prefix "/d", "/d/L1" is kept, but "/d" itself and
        // "/dx/L1" are not.
        if (path.compare(0, below.size(), below) != 0) continue;
        const xml::node* info = DataMan::pack_info(p);
        if (!info) return fail(ERR_INVALID_DATA);
        PlanItem item;
        item.path = utf8_cut(path, TEXT_MAX);
        item.pack_id = utf8_cut(xml_nodes::child_text(p, "pack_id"), TEXT_MAX);
        item.pack_type = utf8_cut(xml_nodes::child_text(p, "pack_type"), TEXT_MAX);
        item.title = utf8_cut(xml_nodes::child_text(info, "title"), TEXT_MAX);
        const xml::node* file = xml_nodes::child(info, "file");
        item.file_datetime = utf8_cut(xml_nodes::child_text(file, "datetime"), TEXT_MAX);
        item.stored_file_size = stored_size(file);
        std::string rest = path.substr(below.size());
        std::string long_title;
        // The first segment of rest stays as it is; each later one becomes its title from the map.
        // Example: prefix "/d", path "/d/L1/F2", F2 titled "Docs", pack title "Plan": long title
        // "L1\Docs\Plan".
        for (std::size_t start = 0, step = 0;; ++step) {
            const std::size_t end = rest.find('/', start);
            const std::string id =
                rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (step == 0) {
                long_title = id;
            } else {
                const auto t = titles.find(id);
                long_title += '\\';
                // An id missing from the map still adds its backslash, leaving an empty segment
                // such as "L1\\Plan".
                if (t != titles.end()) long_title += t->second;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        item.long_title = utf8_cut(long_title + "\\" + item.title, LONG_TITLE_MAX);
        out.push_back(std::move(item));
    }
    return 0;
}
