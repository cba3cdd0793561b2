/*
 * Holds the process-wide configuration: an XML document that create_default builds from four
 * names, plus fixed-size credential slots and a password secret. get formats a key, puts "Config/"
 * before it and reads that node's text. log_folder and module_folders walk the module entries that
 * create_default wrote. A static object constructs the single instance during static
 * initialization and registers its deletion at exit, and config() also builds it on demand.
 * create_default installs log_folder_of_config as the trace's folder provider, so the trace reads
 * its folder from this document at each call.
 */
#include "engine/config.h"

#include "core/dir_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/store/store_layout.h"

#include <string.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The instance behind config(); null before construct_config and after destroy_config.
Config* g_config = nullptr;

// One module entry of the document: the module's name, the folder under the home folder that
// becomes its home_dir, and whether create_default makes that folder.
struct ModuleFolder {
    const char* name;
    const char* folder;
    bool create;
};

// In this order; a folder is created after the last module entry that names it.
constexpr ModuleFolder MODULES[] = {
    {"Log", "Log", true},         {"Store", "Control", false}, {"Authent", "Control", false},
    {"Control", "Control", true}, {"State", "State", true},
};

// The bytes of the first 16 characters of a UTF-8 text: a letter of two or more bytes is
// kept whole or left out, never cut.
std::size_t slot_length(std::string_view text) {
    std::size_t length = 0;
    // Each pass takes one character, which is a lead byte plus up to three following continuation
    // bytes (10xxxxxx). For "aé" the passes end at 1 and then 3, giving length 3; for 20 ASCII
    // letters the loop stops after 16 passes at 16 bytes.
    for (std::size_t characters = 0; length < text.size() && characters < Config::CREDENTIAL_CHARACTERS;
         ++characters) {
        std::size_t end = length + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 &&
               end - length < 4)
            ++end;
        // Keeps the length within 64 bytes, leaving the slot's last byte for the terminator; a
        // character that would cross that limit is dropped whole.
        if (end > Config::CREDENTIAL_SIZE - 1) break;
        length = end;
    }
    return length;
}

// Zeroes all CREDENTIAL_SIZE bytes before copying, so the slot ends in a terminator and no byte of
// an earlier, longer value remains.
void copy_slot(char* slot, const char* text) {
    if (!text) return;
    const std::size_t length = slot_length(text);
    std::memset(slot, 0, Config::CREDENTIAL_SIZE);
    std::memcpy(slot, text, length);
}

// Copies the whole slot, zero padding included.
void read_slot(char* out, const char* slot) {
    if (out) std::memcpy(out, slot, Config::CREDENTIAL_SIZE);
}

// Reads g_config at each call, so it yields empty text once destroy_config has run.
std::string log_folder_of_config() {
    return g_config ? g_config->log_folder() : std::string();
}

// Registered at load time, so the object exists before main and goes at exit.
struct ConfigLifetime {
    ConfigLifetime() {
        construct_config();
        std::atexit(&destroy_config);
    }
} g_lifetime;

}  // namespace

Config::Config() = default;

Config::~Config() {
    document_.clear();
}

void Config::wipe_password() {
    password_.clear();
}

int Config::create_default(const char* program_name, const char* home_name, const char* holder_name,
                           const char* primary_container_path) {
    if (!program_name || !home_name || !holder_name || !primary_container_path)
        return fail(ERR_BAD_PARAMETER);
    std::string system_temp;
    std::string temp_dir;
    // Both temporary folders are looked up before the document is touched, so a failure here
    // leaves the earlier document as it was.
    if (get_system_temp_dir(system_temp) || get_temp_dir(temp_dir)) return 1;
    // With "/tmp" as the system temp folder and "Coffer" as the home name, this is "/tmp/Coffer",
    // and the Log entry's home becomes "/tmp/Coffer/Log".
    const std::string home_dir = system_temp + "/" + home_name;

    if (document_.create(nullptr, "Config")) return 1;
    xml_nodes::node* root = document_.root();
    xml_nodes::node* program = xml_nodes::add(document_, root, "program");
    xml_nodes::node* holder = xml_nodes::add(document_, root, "holder");
    xml_nodes::node* store = xml_nodes::add(document_, root, "main_store");
    // container is added only when main_store was, so the null check on container below covers
    // store too.
    xml_nodes::node* container = store ? xml_nodes::add(document_, store, "container") : nullptr;
    if (!program || !holder || !container) return 1;
    // The chain stops at the first set_child_text that fails, returning 1 and leaving the later
    // fields of the new document unset.
    if (xml_nodes::set_child_text(document_, program, "name", program_name) ||
        xml_nodes::set_child_text(document_, program, "home_dir", home_dir) ||
        xml_nodes::set_child_text(document_, program, "temp_dir", temp_dir) ||
        xml_nodes::set_child_text(document_, holder, "holder_name", holder_name) ||
        xml_nodes::set_child_text(document_, store, "store_id", MAIN_STORE_ID) ||
        xml_nodes::set_child_text(document_, container, "path", primary_container_path) ||
        xml_nodes::set_child_text(document_, container, "primary", "yes"))
        return 1;

    // Store and Authent only record the Control folder as their home_dir. The folder itself is
    // made with the Control entry, and module_folders lists it once.
    for (const ModuleFolder& m : MODULES) {
        const std::string folder = home_dir + "/" + m.folder;
        xml_nodes::node* module = xml_nodes::add(document_, root, "module");
        if (!module || xml_nodes::set_child_text(document_, module, "name", m.name) ||
            xml_nodes::set_child_text(document_, module, "home_dir", folder))
            return 1;
        // An existing folder is fine: the configuration is rebuilt at every start.
        if (m.create) (void)dir_create(folder);
    }
    // Reached only when every entry was written; a failed build returns before this and leaves the
    // trace's provider as it was.
    set_log_folder_provider(&log_folder_of_config);
    return 0;
}

std::string Config::get(const char* format, ...) const {
    if (!document_.root()) fatal_error("Config", "Invalid config...");
    if (!format) return {};
    char key[KEY_MAX + 1];
    va_list args;
    va_start(args, format);
    // A key longer than KEY_MAX bytes is cut by vsnprintf; for example "program/%s" with
    // "home_dir" reads "Config/program/home_dir".
    std::vsnprintf(key, sizeof key, format, args);
    va_end(args);
    const std::string path = std::string("Config/") + key;
    std::string value(4096, '\0');
    {
        const LastErrorGuard keep;
        // A key that cannot be read gives empty text instead of an error.
        if (document_.get_text(0, path.c_str(), value.data(), static_cast<int>(value.size()))) value.clear();
    }
    // Trims the 4096-byte buffer to the text's length, so an empty buffer or a failed read returns
    // an empty string.
    value.resize(std::strlen(value.c_str()));
    return value;
}

void Config::set_credentials(const char* coffer_login_name, const char* user_login_name, const char* user_id,
                             const char* password) {
    copy_slot(coffer_login_name_, coffer_login_name);
    copy_slot(user_login_name_, user_login_name);
    copy_slot(user_id_, user_id);
    // Cut by the same 16-character rule as the name slots, but kept in the secret rather than a
    // char slot.
    if (password) password_.assign(std::string_view(password, slot_length(password)));
}

bool Config::fits_credential_slot(std::string_view text) {
    // Rejects a zero byte, which would end the text early once it is read as a C string, and any
    // text that slot_length would cut; for example, 17 ASCII letters give 16, not 17, and fail.
    return text.find('\0') == std::string_view::npos && slot_length(text) == text.size();
}

void Config::get_credentials(char* coffer_login_name, char* user_login_name, char* user_id) const {
    read_slot(coffer_login_name, coffer_login_name_);
    read_slot(user_login_name, user_login_name_);
    read_slot(user_id, user_id_);
}

Secret Config::get_password() const {
    return password_.copy();
}

std::string Config::log_folder() const {
    // No filter path here: the trace asks for this while reporting errors of any kind.
    const xml_nodes::node* log = xml_nodes::find_by_child(document_.root(), "module", "name", "Log");
    std::string folder = xml_nodes::child_text(log, "home_dir");
    // Without a Log entry, or with an empty home_dir on it, this falls back to the program's
    // home_dir.
    if (folder.empty())
        folder = xml_nodes::child_text(xml_nodes::child(document_.root(), "program"), "home_dir");
    return folder;
}

std::vector<std::string> Config::module_folders() const {
    std::vector<std::string> out;
    for (const xml_nodes::node* m : xml_nodes::children(document_.root(), "module")) {
        const std::string folder = xml_nodes::child_text(m, "home_dir");
        // Skips empty folders and keeps only the first place of a repeated one; create_default's
        // entries give Log, Control and State in that order.
        if (!folder.empty() && std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    }
    return out;
}

Config& config() {
    // Builds the instance on demand if static initialization has not done so yet, or if
    // destroy_config has already run.
    if (!g_config) construct_config();
    return *g_config;
}

void construct_config() {
    // Does nothing when an instance exists, so repeated calls keep one object.
    if (!g_config) g_config = new Config;
}

void destroy_config() {
    // Resetting the pointer lets a later config() or construct_config build a new instance.
    delete g_config;
    g_config = nullptr;
}
