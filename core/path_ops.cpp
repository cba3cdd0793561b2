/*
 * Checks, joins, splits and shortens UTF-8 path texts with '/' separators, measuring lengths in
 * UTF-16 units through utf16_length. path_is_inside compares the component lists built by
 * split_components, so "." and repeated separators do not matter there, while path_is_valid
 * refuses empty components outright. path_join and path_check report failure through fail() with
 * an error code; the others answer with a bool or a string.
 */
#include "core/path_ops.h"

#include "core/last_error.h"
#include "core/utf.h"

#include <cstring>
#include <vector>

namespace {

bool is_allowed_ascii(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Linux has no drive letters, so ':' is an ordinary name character here.
    return c != '\0' && std::strchr(" $%'-_@~`!(){}^#&+,;=[]\\/.:", c) != nullptr;
}

// Components of a path without empty and "." ones; false when one is "..".
bool split_components(std::string_view path, std::vector<std::string_view>& out) {
    size_t pos = 0;
    // The loop runs while pos <= size so the text after the last '/' is taken too. A trailing '/'
    // gives an empty last part, which is skipped, and pos then passes the end.
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (part == "..") return false;
        if (!part.empty() && part != ".") out.push_back(part);
        pos = end + 1;
    }
    return true;
}

}  // namespace

bool path_is_valid(std::string_view path) {
    if (path.empty() || utf16_length(path) >= PATH_MAX_CHARS) return false;
    if (path.back() == '/') return false;
    if (path.find("//") != std::string_view::npos) return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x80 && !is_allowed_ascii(c)) return false;
    return true;
}

int path_join(std::string& out, std::string_view base, std::initializer_list<std::string_view> parts) {
    std::string joined(base);
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        // Example: base "a" with parts {"b", "", "/c"} gives "a/b/c". An empty base takes the
        // first part with no '/' before it.
        if (!joined.empty() && joined.back() != '/' && part.front() != '/') joined += '/';
        joined += part;
    }
    if (utf16_length(joined) > PATH_MAX_CHARS) {
        out.clear();
        return fail(ERR_BUFFER_LENGTH);
    }
    out = std::move(joined);
    return 0;
}

void path_split(std::string_view path, std::string* folder, std::string* base, std::string* extension) {
    if (folder) folder->clear();
    if (base) base->clear();
    if (extension) extension->clear();
    size_t sep = path.rfind('/');
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    // Example: "/x.txt" gives folder "/", base "x" and extension "txt". A path without '/' leaves
    // folder empty, and ".bashrc" gives an empty base with extension "bashrc".
    if (folder && sep != std::string_view::npos) *folder = sep == 0 ? "/" : std::string(path.substr(0, sep));
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        if (base) *base = name;
        return;
    }
    if (base) *base = name.substr(0, dot);
    if (extension) *extension = name.substr(dot + 1);
}

std::string path_file_name(std::string_view path) {
    size_t sep = path.rfind('/');
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string path_shorten(std::string_view path, size_t maximum) {
    std::u16string wide = utf8_to_utf16(path);
    if (wide.size() <= maximum) return std::string(path);
    // The head ends at the separator after the first folder (absolute) or the first one.
    size_t head_end = wide.find(u'/', wide[0] == u'/' ? 1 : 0);
    if (head_end == std::u16string::npos) return std::string(path);
    const size_t head_len = head_end + 1;
    size_t tail = wide.rfind(u'/');
    // Walks left one separator at a time while head, "..." and the longer tail stay under maximum.
    // Example: "/home/user/docs/a/b.txt" (23) with maximum 20 has head "/home/" and tail "/b.txt".
    // The tail grows to "/a/b.txt" (6+3+8=17) but stops before "/docs/a/b.txt" (22), giving
    // "/home/.../a/b.txt".
    while (tail > head_end) {
        size_t previous = wide.rfind(u'/', tail - 1);
        if (previous == std::u16string::npos || previous < head_end) break;
        if ((wide.size() - previous) + head_len + 3 >= maximum) break;
        tail = previous;
    }
    // With no separator between the head's and the last one, nothing can be left out, so the path
    // is returned whole.
    if (tail <= head_end) return std::string(path);
    return utf16_to_utf8(wide.substr(0, head_len) + u"..." + wide.substr(tail));
}

bool path_is_inside(std::string_view path, std::string_view folder) {
    std::vector<std::string_view> p, f;
    if (!split_components(path, p) || !split_components(folder, f)) return false;
    // Both must be absolute or both relative, and an equal or smaller component count is never
    // inside.
    if (path.empty() || folder.empty() || (path[0] == '/') != (folder[0] == '/')) return false;
    if (p.size() <= f.size()) return false;
    for (size_t i = 0; i < f.size(); ++i)
        if (p[i] != f[i]) return false;
    return true;
}

int path_check(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos || utf16_length(path) > PATH_MAX_CHARS)
        return fail(ERR_BAD_PARAMETER);
    return 0;
}
