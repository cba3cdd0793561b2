/*
 * Answers two lookups from the freedesktop files on disk. An extension's MIME type comes from
 * scanning the globs2 file of every XDG data folder for literal "*.ext" globs and comparing their
 * weights. A type's default command comes from reading mimeapps.list groups in priority order,
 * then each data folder's mimeinfo.cache, until a desktop id resolves to a visible Application
 * entry whose Exec line is returned. Every call reads the environment and the files afresh, so
 * nothing carries over between calls.
 */
#include "platform/mime_lookup.h"

#include "platform/path_component.h"

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// An unset variable and one set to "" both give the fallback.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string home() {
    return env_or("HOME", "");
}

// Empty pieces are dropped: "a::b:" gives {"a","b"} and "" gives nothing. Looping while pos <=
// size still takes a last piece that has no separator after it; pos then becomes size + 1 and the
// loop ends.
std::vector<std::string> split_list(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(sep, pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// Only A–Z change, so bytes of UTF-8 sequences pass through untouched.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Data folders, most important first: XDG_DATA_HOME, then XDG_DATA_DIRS.
std::vector<std::string> data_dirs() {
    // The user folder always comes first; with both variables unset this gives
    // {$HOME/.local/share, /usr/local/share, /usr/share}.
    std::vector<std::string> dirs{env_or("XDG_DATA_HOME", home() + "/.local/share")};
    for (const std::string& d : split_list(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        dirs.push_back(d);
    return dirs;
}

std::vector<std::string> config_dirs() {
    std::vector<std::string> dirs{env_or("XDG_CONFIG_HOME", home() + "/.config")};
    for (const std::string& d : split_list(env_or("XDG_CONFIG_DIRS", "/etc/xdg"), ':')) dirs.push_back(d);
    return dirs;
}

// The mimeapps.list files, most important first: desktop-specific before general, the
// user's config before the system's, config folders before data folders.
std::vector<std::string> mimeapps_files() {
    // Desktop names are lower-cased, so XDG_CURRENT_DESKTOP="GNOME:Unity" makes each folder list
    // gnome-mimeapps.list and unity-mimeapps.list before its mimeapps.list.
    std::vector<std::string> desktops;
    for (const std::string& d : split_list(env_or("XDG_CURRENT_DESKTOP", ""), ':'))
        desktops.push_back(lower_ascii(d));
    std::vector<std::string> folders = config_dirs();
    for (const std::string& d : data_dirs()) folders.push_back(d + "/applications");
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        // A desktop name holding '/' or control characters fails the component check and adds no
        // file, rather than forming a path into some other folder.
        for (const std::string& desktop : desktops)
            if (path_component_is_valid(desktop + "-mimeapps.list"))
                files.push_back(folder + "/" + desktop + "-mimeapps.list");
        files.push_back(folder + "/mimeapps.list");
    }
    return files;
}

// The values of key in [group] of an INI-style file (desktop entries, mimeapps.list).
bool read_ini_value(const std::string& file, const std::string& group, const std::string& key,
                    std::string& value) {
    // Only the first match counts; a missing or unreadable file gives false.
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The header must match exactly, spaces included. Any other header ends the group, and
            // a repeated header reopens it.
            in_group = line == "[" + group + "]";
            continue;
        }
        if (!in_group) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Spaces around '=' are dropped, so "Exec = foo" matches "Exec" with the value "foo". A
        // localised key such as "Name[de]" never matches "Name".
        std::string k = line.substr(0, eq);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        if (k != key) continue;
        size_t start = line.find_first_not_of(' ', eq + 1);
        value = start == std::string::npos ? "" : line.substr(start);
        return true;
    }
    return false;
}

// Undoes the escapes of a desktop entry's string values.
std::string unescape_value(const std::string& value) {
    // Example: "a\sb" becomes "a b". An unknown escape such as "\;" stays as written, and a
    // backslash that ends the value is copied.
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char c = value[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\', out += c;
                break;
        }
    }
    return out;
}

// Exec field codes: files and URLs become the placeholder, the rest go.
std::string map_field_codes(const std::string& exec) {
    // Example: "app %U --new" becomes "app %s --new". Codes such as %i or %c are dropped, "%%"
    // stays doubled, and a '%' that ends the string is copied.
    std::string out;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            out += exec[i];
            continue;
        }
        char code = exec[++i];
        if (code == 'f' || code == 'F' || code == 'u' || code == 'U')
            out += "%s";
        else if (code == '%')
            out += "%%";
    }
    return out;
}

// The Exec line of an installed, visible application entry; empty otherwise.
std::string exec_of_desktop_id(const std::string& id) {
    // The size check rejects ".desktop" alone, which leaves no name before the suffix.
    if (!path_component_is_valid(id) || id.size() < 9 || id.compare(id.size() - 8, 8, ".desktop") != 0)
        return "";
    for (const std::string& dir : data_dirs()) {
        std::vector<std::string> candidates{dir + "/applications/" + id};
        // Only the first dash splits: "org-foo-bar.desktop" is also looked for as
        // applications/org/foo-bar.desktop.
        size_t dash = id.find('-');
        if (dash != std::string::npos)  // "vendor-app.desktop" may live in applications/vendor/
            candidates.push_back(dir + "/applications/" + id.substr(0, dash) + "/" + id.substr(dash + 1));
        for (const std::string& file : candidates) {
            std::string exec, hidden, type;
            // A file without Exec is passed over for the next candidate. A Hidden=true or
            // non-Application entry found first ends the search empty, which hides entries of the
            // same id in folders further down.
            if (!read_ini_value(file, "Desktop Entry", "Exec", exec)) continue;
            if (read_ini_value(file, "Desktop Entry", "Hidden", hidden) && hidden == "true") return "";
            if (read_ini_value(file, "Desktop Entry", "Type", type) && type != "Application") return "";
            return map_field_codes(unescape_value(exec));
        }
    }
    return "";
}

std::string first_command_of(const std::string& list) {
    for (const std::string& id : split_list(list, ';')) {
        std::string command = exec_of_desktop_id(id);
        if (!command.empty()) return command;
    }
    return "";
}

}  // namespace

std::vector<std::string> mime_data_dirs() {
    return data_dirs();
}

namespace {

// Calls found(weight, type) for every simple "*.ext" glob of the globs2 files that the
// extension matches.
template <typename Found>
void for_each_glob_match(const std::string& extension, Found found) {
    if (extension.empty()) return;
    const std::string lower = lower_ascii(extension);
    for (const std::string& dir : data_dirs()) {
        std::ifstream in(dir + "/mime/globs2");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // weight:type:glob[:flags]
            std::vector<std::string> fields;
            // Unlike split_list, empty fields are kept so that the weight, type, glob and flags
            // stay in their positions.
            size_t pos = 0;
            while (pos <= line.size()) {
                size_t end = line.find(':', pos);
                if (end == std::string::npos) end = line.size();
                fields.push_back(line.substr(pos, end - pos));
                pos = end + 1;
            }
            if (fields.size() < 3 || fields[2].size() < 3 || fields[2].compare(0, 2, "*.") != 0) continue;
            const std::string suffix = fields[2].substr(2);
            // Suffixes containing wildcards, such as "*.[ch]", are skipped, so only literal
            // suffixes are compared.
            if (suffix.find_first_of("*?[") != std::string::npos) continue;
            // A flags field containing "cs" compares the suffix with the extension as given;
            // otherwise both sides are compared lower-cased.
            const bool case_sensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
            if (case_sensitive ? suffix != extension : lower_ascii(suffix) != lower) continue;
            found(std::atoi(fields[0].c_str()), fields[1]);
        }
    }
}

}  // namespace

std::string mime_type_for_extension(const std::string& extension) {
    std::string best;
    int best_weight = -1;
    for_each_glob_match(extension, [&](int weight, const std::string& type) {
        // Only a strictly greater weight replaces the current type, so among equal weights the
        // first one met wins, and the user's data folder is read first. A weight that atoi cannot
        // read counts as 0, which still beats the starting -1.
        if (weight > best_weight) best_weight = weight, best = type;
    });
    return best;
}

std::vector<std::string> mime_types_for_extension(const std::string& extension) {
    std::vector<std::string> types;
    for_each_glob_match(extension, [&](int, const std::string& type) {
        // The same type from several folders is kept once, in the order it was first seen.
        for (const std::string& t : types)
            if (t == type) return;
        types.push_back(type);
    });
    return types;
}

std::string default_command_for_mime(const std::string& mime_type) {
    if (mime_type.empty()) return "";
    const std::vector<std::string> files = mimeapps_files();
    // Every file's Default Applications group is tried before any file's Added Associations, so a
    // system default outranks a user's added association.
    for (const char* group : {"Default Applications", "Added Associations"}) {
        for (const std::string& file : files) {
            std::string list;
            if (!read_ini_value(file, group, mime_type, list)) continue;
            // When none of the ids in the list resolves, the search moves on to the next file.
            std::string command = first_command_of(list);
            if (!command.empty()) return command;
        }
    }
    for (const std::string& dir : data_dirs()) {
        std::string list;
        if (!read_ini_value(dir + "/applications/mimeinfo.cache", "MIME Cache", mime_type, list)) continue;
        std::string command = first_command_of(list);
        if (!command.empty()) return command;
    }
    return "";
}
