/*
 * Builds and checks store file names and where they lie in a directory container. store_file_name
 * finds the kind's row in STORE_FILE_KINDS through row_of, then returns its fixed name or the id
 * followed by the kind's ending; each wrapper names one kind. A name is split by store_file_folder
 * into three folder levels from its first characters, and store_file_dir_path and store_file_path
 * join those levels under the container.
 */
#include "engine/store/store_layout.h"

#include "core/path_ops.h"
#include "core/trace.h"

namespace {

bool is_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_char(char c) {
    return is_alnum(c) || c == '_' || c == '.' || c == '-';
}

// Longest store file name: one path component.
constexpr size_t NAME_MAX_BYTES = 255;

const StoreFileKindName& row_of(StoreFileKind kind) {
    for (const StoreFileKindName& row : STORE_FILE_KINDS)
        if (row.kind == kind) return row;
    return STORE_FILE_KINDS[0];  // unreachable: the table names every kind
}

}  // namespace

std::string store_file_name(StoreFileKind kind, std::string_view id) {
    const StoreFileKindName& row = row_of(kind);
    if (row.fixed_name) return row.fixed_name;
    std::string name(id);
    name += row.after_id;
    return name;
}

std::string store_catalog_file_name() {
    return store_file_name(StoreFileKind::store_catalog);
}

std::string authent_database_file_name() {
    return store_file_name(StoreFileKind::authent_database);
}

std::string userstate_table_file_name() {
    return store_file_name(StoreFileKind::userstate_table);
}

std::string coffer_catalog_file_name(std::string_view coffer_id) {
    return store_file_name(StoreFileKind::coffer_catalog, coffer_id);
}

std::string user_key_file_name(std::string_view user_id) {
    return store_file_name(StoreFileKind::user_key_file, user_id);
}

std::string backup_definitions_file_name(std::string_view coffer_id) {
    return store_file_name(StoreFileKind::backup_definitions, coffer_id);
}

std::string pack_file_name(std::string_view pack_id) {
    return store_file_name(StoreFileKind::pack, pack_id);
}

bool is_pack_file_name(std::string_view name) {
    const std::string_view ending = row_of(StoreFileKind::pack).after_id;
    // The name must be longer than the ending, so ".pck" alone is no pack file name while "x.pck"
    // is.
    return name.size() > ending.size() && name.ends_with(ending);
}

std::string pack_id_of_file(std::string_view name, std::string_view store_id) {
    if (!is_pack_file_name(name)) return {};
    const std::string_view id =
        name.substr(0, name.size() - std::string_view(row_of(StoreFileKind::pack).after_id).size());
    // An id part must come before "-" and the store id: with store "01", "k3z40172-01.pck" gives
    // "k3z40172-01", while "k3z40172-02.pck" and "-01.pck" give empty.
    if (id.size() <= store_id.size() + 1 || !id.ends_with(store_id) ||
        id[id.size() - store_id.size() - 1] != '-')
        return {};
    return std::string(id);
}

std::string temp_store_file_name(std::string_view name) {
    std::string temp(name);
    temp += TEMP_SUFFIX;
    return temp;
}

bool store_file_name_is_valid(std::string_view name) {
    // The first character must be a letter or digit, so no name or folder level begins with '.',
    // '-' or '_'.
    if (name.size() < 3 || name.size() > NAME_MAX_BYTES || !is_alnum(name[0])) return false;
    std::string_view body = name;
    // The "-$" suffix is stripped before the character check because '$' is not a name character;
    // what is left still needs three characters, so "ab-$" fails.
    if (body.size() > TEMP_SUFFIX.size() && body.ends_with(TEMP_SUFFIX))
        body.remove_suffix(TEMP_SUFFIX.size());
    if (body.size() < 3) return false;
    for (char c : body)
        if (!is_name_char(c)) return false;
    // Any "..", even inside a name such as "a..b", makes the name invalid.
    return body.find("..") == std::string_view::npos;
}

bool is_temp_store_file_name(std::string_view name) {
    return name.ends_with(TEMP_SUFFIX) && store_file_name_is_valid(name);
}

std::string store_file_folder(std::string_view name) {
    // Each level is a prefix of the name one character longer than the one before, so a name needs
    // at least three characters.
    if (name.size() < 3) return {};
    std::string folder;
    folder.reserve(9);
    folder.append(name.substr(0, 1))
        .append("/")
        .append(name.substr(0, 2))
        .append("/")
        .append(name.substr(0, 3));
    return folder;
}

std::string store_file_dir_path(const std::string& container, std::string_view name) {
    std::string out;
    // A nonzero path_join result is taken as a path that does not fit; the trace names only the
    // container, not the file.
    if (path_join(out, container, {store_file_folder(name)})) {
        trace_error("DirContainerHandler", "Directory name too long (%s)", container.c_str());
        return {};
    }
    return out;
}

std::string store_file_path(const std::string& container, std::string_view name) {
    std::string out;
    if (path_join(out, container, {store_file_folder(name), name})) {
        trace_error("DirContainerHandler", "File name too long (%s)", container.c_str());
        return {};
    }
    return out;
}
