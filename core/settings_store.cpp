/*
 * Stores registry-style values as XML files under a private per-profile configuration folder. A
 * key path, with the "Software\<key>\<profile>\" prefix stripped, names a file whose root element
 * "registry_key" holds one child element per value. Every read, write and delete goes through
 * read_key, which maps the path to a file and loads all its values into a sorted map. Write and
 * delete then rewrite the whole file through ReplacingFile. Failures set the last error to 1.
 */
#include "core/settings_store.h"

#include "core/last_error.h"
#include "core/replacing_file.h"
#include "core/trace.h"
#include "core/xml_document.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr const char* kTag = "Settings";
constexpr const char* kRootName = "registry_key";

std::string g_registry_key = "Quillmark";
std::string g_profile = "Cofferette";
// Called, when set, after the new text is written and before the commit.
void (*g_before_rename)() = nullptr;

using Values = std::map<std::string, std::string>;

// Registry failures carry the plain value 1, not a text id.
int registry_fail() {
    set_last_error(1);
    return 1;
}

// Value names become element names, so only plain names are allowed.
bool value_name_is_valid(const char* name) {
    if (!name || !*name || std::strlen(name) > 255) return false;
    // Example: "Window.Width" and "_x" pass, while "2x" and "a b" fail.
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

bool key_part_is_valid(const std::string& part) {
    // An empty part comes from a doubled, leading or trailing backslash and is refused, as is a
    // '/' that would open a subfolder.
    if (part.empty() || part == "." || part == ".." || part.size() > 200) return false;
    for (unsigned char c : part) {
        if (c < 0x20 || c == '/' || c == ':') return false;
    }
    return true;
}

std::vector<std::string> split_key(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Makes a folder of ours, private: created 0700 when missing; an existing one must be a
// real folder owned by this user and loses any group or other rights.
bool ensure_private_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat is used, so a link in the folder's place fails the S_ISDIR test instead of being
    // followed.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

bool ensure_folders_for(const std::string& file) {
    std::string base = settings_folder();
    // The folders above the settings folder are the user's; only ours are made private.
    for (size_t at = base.find('/', 1); at != std::string::npos; at = base.find('/', at + 1))
        ::mkdir(base.substr(0, at).c_str(), 0700);
    // The mkdir results above are not checked, so a folder that is still missing fails here.
    if (!ensure_private_folder(base)) return false;
    // Each folder between the base and the file is made private, e.g. base/a for base/a/b.xml.
    for (size_t at = file.find('/', base.size() + 1); at != std::string::npos; at = file.find('/', at + 1)) {
        if (!ensure_private_folder(file.substr(0, at))) return false;
    }
    return true;
}

// Reads the values of a key's file; a missing file is an empty key (false in exists).
int read_values(const std::string& file, Values& values, bool& exists) {
    values.clear();
    struct stat st {};
    exists = ::lstat(file.c_str(), &st) == 0;
    if (!exists) return 0;
    // A link or any other non-regular file under the name counts as unreadable.
    if (!S_ISREG(st.st_mode)) return 1;
    xml doc;
    unsigned short cursor = 0;
    if (doc.load(&cursor, file.c_str())) return 1;
    if (!doc.root() || !doc.root()->name || std::strcmp(doc.root()->name, kRootName) != 0) return 1;
    for (xml::node* n = doc.root()->first_child; n; n = n->next) {
        if (xml::is_comment(n) || xml::is_attribute(n)) continue;
        // A name given twice keeps its last text, and an element without text reads as empty.
        values[n->name] = n->text ? n->text : "";
    }
    return 0;
}

int write_values(const std::string& file, const Values& values) {
    if (!ensure_folders_for(file)) return 1;
    xml doc;
    unsigned short cursor = 0;
    if (doc.create(&cursor, kRootName)) return 1;
    for (const auto& [name, value] : values) {
        // The map's order writes the elements sorted by value name.
        if (doc.set_text(cursor, (std::string(kRootName) + "/" + name).c_str(), value.c_str())) return 1;
    }
    std::string text;
    if (doc.to_string(cursor, nullptr, text, xml::TEXT_COMPACT)) return 1;

    // Key files are private whatever mode an old one had.
    ReplacingFile out;
    if (out.create(file, {0600, false}) || out.write(text.data(), text.size())) return 1;
    if (g_before_rename) g_before_rename();
    return out.commit();
}

}  // namespace

void settings_set_profile(const char* registry_key, const char* profile) {
    g_registry_key = registry_key && *registry_key ? registry_key : "Quillmark";
    g_profile = profile && *profile ? profile : "Cofferette";
}

std::string settings_default_key() {
    return "Software\\" + g_registry_key + "\\" + g_profile + "\\Settings";
}

std::string settings_folder() {
    // The override is used as it stands, without the key and profile folders. Otherwise, with
    // XDG_CONFIG_HOME unset and HOME=/home/u, the folder under the default names is
    // /home/u/.config/Quillmark/Cofferette.
    const char* over = std::getenv("COFFERETTE_CONFIG_DIR");
    if (over && *over) return over;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/" + g_registry_key + "/" + g_profile;
}

std::string settings_key_file(const char* key_path) {
    std::string key = key_path && *key_path ? key_path : settings_default_key();
    std::string prefix = "Software\\" + g_registry_key + "\\" + g_profile + "\\";
    // The prefix is matched without regard to case and stripped only when more follows it.
    // Example: the default key becomes "Settings", so folder/Settings.xml. "Software\Other\X"
    // keeps all its parts, giving folder/Software/Other/X.xml.
    if (key.size() > prefix.size() && strncasecmp(key.c_str(), prefix.c_str(), prefix.size()) == 0)
        key = key.substr(prefix.size());
    std::string file = settings_folder();
    for (const std::string& part : split_key(key)) {
        // One bad part gives an empty result, which read_key treats as failure.
        if (!key_part_is_valid(part)) return std::string();
        file += "/" + part;
    }
    return file + ".xml";
}

namespace {

// The key's file and the values in it. A damaged key file is left for the user to look at
// rather than overwritten.
int read_key(const char* key_path, const char* value_name, std::string& file, Values& values) {
    file = settings_key_file(key_path);
    if (file.empty() || !value_name_is_valid(value_name)) return registry_fail();
    bool exists = false;
    if (read_values(file, values, exists)) {
        trace_error(kTag, "unreadable settings file %s", file.c_str());
        return registry_fail();
    }
    return 0;
}

}  // namespace

int settings_store_read(const char* key_path, const char* value_name, std::string& value) {
    value.clear();
    std::string file;
    Values values;
    if (read_key(key_path, value_name, file, values)) return 1;
    auto it = values.find(value_name);
    // A missing value fails just as an unreadable file does.
    if (it == values.end()) return registry_fail();
    value = it->second;
    return 0;
}

int settings_store_write(const char* key_path, const char* value_name, const std::string& value) {
    std::string file;
    Values values;
    if (read_key(key_path, value_name, file, values)) return 1;
    // A missing file reads as no values, so the write creates it and its folders.
    values[value_name] = value;
    if (write_values(file, values)) return registry_fail();
    return 0;
}

int settings_store_delete(const char* key_path, const char* value_name) {
    std::string file;
    Values values;
    if (read_key(key_path, value_name, file, values)) return 1;
    // Deleting a value that is not there succeeds without rewriting the file.
    if (values.erase(value_name) == 0) return 0;
    if (write_values(file, values)) return registry_fail();
    return 0;
}

void settings_store_set_before_rename_hook(void (*hook)()) {
    g_before_rename = hook;
}
