/*
 * Checks store file names and turns them into paths inside a directory container.
 * store_file_name_is_valid strips a trailing "-$" before checking the body, so a temp name still
 * needs three body characters. store_file_folder builds the three folder levels from a name's
 * first one, two and three characters. The two path builders join those levels under the container
 * and give an empty string when the join fails.
 */
#include "engine/containers/store_file_name.h"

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

}  // namespace

bool store_file_name_is_valid(std::string_view name) {
    // The length limit and the letter-or-digit first character apply to the whole name, suffix
    // included.
    if (name.size() < 3 || name.size() > NAME_MAX_BYTES || !is_alnum(name[0])) return false;
    std::string_view body = name;
    // The suffix is stripped only when something precedes it. For "ab-$" the body becomes "ab",
    // which the next check refuses.
    if (body.size() > TEMP_SUFFIX.size() && body.ends_with(TEMP_SUFFIX))
        body.remove_suffix(TEMP_SUFFIX.size());
    if (body.size() < 3) return false;
    for (char c : body)
        if (!is_name_char(c)) return false;
    // A ".." anywhere is refused, while single dots as in "a.b.c" pass.
    return body.find("..") == std::string_view::npos;
}

bool is_temp_store_file_name(std::string_view name) {
    return name.ends_with(TEMP_SUFFIX) && store_file_name_is_valid(name);
}

std::string store_file_folder(std::string_view name) {
    // A name this short has no third level, so the result is empty.
    if (name.size() < 3) return {};
    std::string folder;
    folder.reserve(9);
    // For "k3zq" this gives "k/k3/k3z".
    folder.append(name.substr(0, 1))
        .append("/")
        .append(name.substr(0, 2))
        .append("/")
        .append(name.substr(0, 3));
    return folder;
}

std::string store_file_dir_path(const std::string& container, std::string_view name) {
    std::string out;
    // A nonzero return from path_join counts as a path that does not fit: the container is traced
    // and the result is empty.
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
