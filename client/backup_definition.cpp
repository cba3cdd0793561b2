/*
 * Reads one backup definition into the flat lines the backup and restore runs walk, and finds
 * where a destination's packs lie in the cached catalog. read_backup_lines goes through
 * read_backup_definition, so a line is read as the dialogs read it, then cuts the texts to byte
 * limits and drops empty masks. backup_destination_prefix looks the id up among the catalog's pack
 * elements and joins that pack's path with the id.
 */
#include "client/backup_definition.h"

#include "client/backup_definitions.h"
#include "client/client_document.h"
#include "client/selections.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/store/coffer_catalog.h"

namespace {

constexpr std::size_t DIRNAME_MAX = 1024;
constexpr std::size_t ID_MAX = 19;
constexpr std::size_t PATH_MAX_BYTES = 256;

}  // namespace

int read_backup_lines(xml& defs, unsigned short cursor, std::vector<BackupLine>& out) {
    out.clear();
    BackupDefinition definition;
    if (read_backup_definition(defs, cursor, definition)) return 1;
    for (const BackupDefinitionLine& l : definition.lines) {
        BackupLine line;
        line.dirname = utf8_cut(l.rules.dirname, DIRNAME_MAX);
        line.folder_id = utf8_cut(l.folder_id, ID_MAX);
        line.subdir = l.rules.subdir.value_or(false);
        // Taken before the empty masks are dropped: a line whose only include is empty still
        // counts as having includes, while its includes list stays empty.
        line.has_includes = !l.rules.includes.empty();
        for (const std::string& i : l.rules.includes)
            if (!i.empty()) line.includes.push_back(i);
        for (const std::string& e : l.rules.excludes)
            if (!e.empty()) line.excludes.push_back(e);
        out.push_back(std::move(line));
    }
    return 0;
}

bool is_local_line_folder(const std::string& dirname) {
    // "C:\data" or "\\server\share" came from another system; so did any backslash, which
    // a Linux path never needs and the long titles use as their separator.
    return !dirname.empty() && dirname[0] == '/' && dirname.find('\\') == std::string::npos &&
           dirname.find('\0') == std::string::npos;
}

namespace DataMan {

int backup_destination_prefix(const std::string& destination_id, std::string& prefix) {
    prefix.clear();
    const std::string id = utf8_cut(destination_id, ID_MAX);
    const xml::node* catalog = bookmark_open(BM_CATALOG) ? doc().cursor_base(bookmark(BM_CATALOG)) : nullptr;
    // An empty id skips the search and leaves pack null, so the answer is ERR_BAD_DATA with prefix
    // left empty.
    const xml::node* pack = id.empty() ? nullptr : xml_nodes::find_by_child(catalog, "pack", "pack_id", id);
    if (!pack) return fail(ERR_BAD_DATA);
    std::string path = utf8_cut(xml_nodes::child_text(pack, "path"), PATH_MAX_BYTES);
    // Only the stored path is cut; the id joined to it is the one already cut above.
    prefix = StoreModule::full_path_of(path, id);
    return 0;
}

}  // namespace DataMan
