/*
 * Decides whether a MIME type or a file extension runs code. On every call it reads the aliases
 * and subclasses files of each MIME data directory, then walks breadth first from the type's
 * canonical name up through its parents. The walk stops at the first type that is on the fixed
 * list or is named as a script. An extension is checked against its own fixed list first, then
 * through each type the MIME lookup gives for it. Nothing is cached, so each call rereads the
 * files.
 */
#include "platform/executable_types.h"

#include "platform/mime_lookup.h"

#include <fstream>
#include <set>
#include <string_view>
#include <vector>

namespace {

// Only ASCII A–Z is lowered; other bytes are left unchanged.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Types that are programs, scripts or packages in themselves; their subclasses follow.
constexpr std::string_view kRunningTypes[] = {
    // programs and libraries
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-elf",
    "application/x-desktop",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-appimage",
    "application/x-ms-dos-executable",
    "application/x-ms-ne-executable",
    "application/x-msdownload",
    "application/x-dosexec",
    "application/vnd.microsoft.portable-executable",
    "application/x-ms-shortcut",
    "application/x-java",
    // scripts
    "application/x-shellscript",
    "application/x-csh",
    "application/x-bat",
    "application/x-perl",
    "application/x-ruby",
    "application/x-php",
    "application/x-awk",
    "application/x-powershell",
    "application/javascript",
    "application/ecmascript",
    "text/x-python",
    "text/x-python3",
    "text/x-lua",
    "text/tcl",
    "text/x-tcl",
    "text/vbscript",
    // installable packages
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-msi",
    "application/vnd.debian.binary-package",
    "application/x-deb",
    "application/x-rpm",
    "application/x-redhat-package-manager",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.snap",
    "application/vnd.android.package-archive",
};

// Extensions that run code even where the database does not know them.
constexpr std::string_view kRunningExtensions[] = {
    "desktop", "appimage", "sh",  "bash", "zsh", "csh", "ksh", "run",        "bin",  "exe",  "com",
    "bat",     "cmd",      "msi", "scr",  "pif", "lnk", "so",  "elf",        "jar",  "jnlp", "pyz",
    "pyw",     "ps1",      "vbs", "wsf",  "deb", "rpm", "apk", "flatpakref", "snap",
};

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr clips to the string's length, so a string shorter than the prefix simply compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A type whose own name says it is a script: x-*script (PostScript is a page description
// for viewers, not one) and the Python family.
bool named_as_script(std::string_view type) {
    if (starts_with(type, "application/x-python") || starts_with(type, "text/x-python")) return true;
    const bool x_type = starts_with(type, "text/x-") || starts_with(type, "application/x-");
    // "application/x-ecmascript" counts as a script and "application/x-postscript" does not; a
    // type like "text/javascript" without "x-" is not caught here.
    return x_type && ends_with(type, "script") && !ends_with(type, "postscript");
}

bool is_running_type(std::string_view type) {
    for (std::string_view t : kRunningTypes)
        if (type == t) return true;
    return named_as_script(type);
}

// "type other" lines of a database file: aliases (alias canonical) or subclasses (type parent).
std::vector<std::pair<std::string, std::string>> read_pairs(const char* file) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // The pairs from every directory are joined in the order mime_data_dirs gives them.
    // canonical() therefore takes the first match in that order. A directory without the file adds
    // nothing.
    for (const std::string& dir : mime_data_dirs()) {
        std::ifstream in(dir + "/mime/" + file);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            // The line is split at its first space, so everything after it, spaces included, is
            // the second value. Both halves are lowered to match the lowered query.
            pairs.emplace_back(lower_ascii(line.substr(0, space)), lower_ascii(line.substr(space + 1)));
        }
    }
    return pairs;
}

std::string canonical(const std::string& type,
                      const std::vector<std::pair<std::string, std::string>>& aliases) {
    // One step only: an alias that maps to another alias is not followed further.
    for (const auto& [alias, name] : aliases)
        if (alias == type) return name;
    return type;
}

}  // namespace

bool mime_type_runs_code(const std::string& mime_type) {
    if (mime_type.empty()) return false;
    const auto aliases = read_pairs("aliases");
    const auto subclasses = read_pairs("subclasses");
    // Breadth first up the hierarchy; a type met twice is not followed again, so a
    // database with a loop still ends.
    std::vector<std::string> queue{canonical(lower_ascii(mime_type), aliases)};
    std::set<std::string> seen{queue.front()};
    // queue grows while it is read; i indexes it, so types added during the loop are visited in
    // turn.
    for (size_t i = 0; i < queue.size(); ++i) {
        const std::string type = queue[i];
        if (is_running_type(type)) return true;
        for (const auto& [child, parent] : subclasses) {
            // Each line's child is canonicalized, so a subclass line written with an alias still
            // applies. If "application/x-foo" is a subclass of "application/x-shellscript",
            // "application/x-foo" is true on the second step.
            if (canonical(child, aliases) != type) continue;
            std::string p = canonical(parent, aliases);
            if (seen.insert(p).second) queue.push_back(p);
        }
    }
    return false;
}

bool extension_runs_code(const std::string& extension) {
    // Only the fixed-list check uses the lowered form; the MIME lookup receives the extension as
    // passed.
    const std::string ext = lower_ascii(extension);
    for (std::string_view e : kRunningExtensions)
        if (ext == e) return true;
    for (const std::string& type : mime_types_for_extension(extension))
        if (mime_type_runs_code(type)) return true;
    return false;
}
