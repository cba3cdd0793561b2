// Rights of a user on a coffer and on the packs and folders in it.
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"

#include <string>
#include <vector>

namespace AuthentModule {
namespace {

constexpr std::size_t RIGHT_TEXT_MAX = 15;
constexpr std::size_t RIGHT_PATH_MAX = 257;

// A stored right letter. Nothing stored means full: rights entries that logins add carry
// no letter, and stored files rely on that. Any other letter gives nothing.
char right_of(const std::string& text) {
    if (text.empty()) return 'w';
    const char letter = text[0];
    return letter == 'r' || letter == 'w' ? letter : '-';
}

// The lower of two rights.
char lowered(char current, char limit) {
    if (current == 'w') return limit;
    if (current == 'r' && limit == '-') return '-';
    return current;
}

bool allows(char right, char wanted) {
    if (wanted == 'r') return right == 'r' || right == 'w';
    return right == 'w';
}

// "/", the folder path and the pack id, one component each, without empty ones.
std::vector<std::string> path_components(const std::string& folder_path, const std::string& pack_id) {
    std::string full = folder_path.empty() ? "/" : folder_path;
    if (full.back() != '/') full += '/';
    full += pack_id;
    if (full.size() > RIGHT_PATH_MAX) full.resize(RIGHT_PATH_MAX);
    std::vector<std::string> parts;
    std::size_t start = full[0] == '/' ? 1 : 0;
    while (start <= full.size()) {
        const std::size_t slash = full.find('/', start);
        const std::size_t end = slash == std::string::npos ? full.size() : slash;
        parts.push_back(full.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

bool entry_flag(const xml::node* entry, const char* name) {
    const std::string text = xml_nodes::child_text(entry, name);
    return xml::read_bool(text.c_str());
}

}  // namespace

bool has_admin_right(const std::string& user_id, const std::string& coffer_id) {
    return entry_flag(authent::rights_record(user_id, coffer_id), "admin_right");
}

bool has_key_manager_right(const std::string& user_id, const std::string& coffer_id) {
    return entry_flag(authent::rights_record(user_id, coffer_id), "key_manager_right");
}

int get_user_rights(const std::string& coffer_id, const std::string& user_id, xml& target) {
    if (target.create(nullptr, "user_rights")) return 1;
    authent::RecordCursor entry(database(), "authent_database/rights/user_rights", "user_id", user_id,
                                "coffer_id", coffer_id);
    if (!entry.found()) return 0;
    return target.copy_element(0, "user_rights", database(), entry.cursor(), "user_rights");
}

bool check_pack_right(const std::string& coffer_id, const std::string& user_id, const std::string& pack_id,
                      const std::string& folder_path, char wanted, xml* rights) {
    xml own;
    xml* entry_doc = rights;
    if (!entry_doc) {
        entry_doc = &own;
        if (get_user_rights(coffer_id, user_id, own)) return false;
    } else if (!entry_doc->root() || !xml_nodes::child(entry_doc->root(), "coffer_id")) {
        if (get_user_rights(coffer_id, user_id, *entry_doc)) return false;
    }
    const xml::node* entry = entry_doc->root();
    if (!xml_nodes::child(entry, "coffer_id")) return wanted == 'w' || wanted == 'r' || wanted == 0;

    std::string coffer_right = xml_nodes::child_text(entry, "coffer_right");
    if (coffer_right.size() > RIGHT_TEXT_MAX) coffer_right.resize(RIGHT_TEXT_MAX);
    if (coffer_right.empty())
        trace("AuthentModule", "no coffer right stored: full right (coffer_id=%s, user_id=%s)",
              coffer_id.c_str(), user_id.c_str());
    char right = right_of(coffer_right);

    // Folder and pack rights never bind an administrator of the coffer: a writer could
    // otherwise set the administrator's right on a folder to '-', and the administrator
    // could neither see that folder again nor give the right back.
    const std::vector<xml::node*> pack_rights = xml_nodes::children(entry, "pack_right");
    if (!pack_rights.empty() && !entry_flag(entry, "admin_right")) {
        for (const std::string& id : path_components(folder_path, pack_id)) {
            if (right == '-') break;
            const xml::node* limit = xml_nodes::find_by_child(entry, "pack_right", "pack_id", id);
            if (limit) right = lowered(right, right_of(xml_nodes::child_text(limit, "right")));
        }
    }
    return allows(right, wanted);
}

}  // namespace AuthentModule
