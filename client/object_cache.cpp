#include "client/object_cache.h"

#include "client/selections.h"
#include "client/session.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/utf.h"
#include "core/xml_nodes.h"

#include <string>

namespace DataMan {
namespace {

constexpr std::size_t OBJECT_ID_MAX = 16;
constexpr std::size_t STORE_ID_MAX = 2;

// The id the caller's document asks for, as read from it.
std::string key_of(xml& target, const char* child, std::size_t max) {
    return utf8_cut(xml_nodes::child_text(target.root(), child), max);
}

// Which cached copy holds the object of that id: the current one when its id matches,
// else the administered one when it has an id and that matches; BM_COUNT for none. The
// paths begin with the name of the element each bookmark stands on.
Bookmark choose(Bookmark current, const char* current_id_path, Bookmark admin, const char* admin_id_path,
                const std::string& key) {
    if (bookmark_open(current) && utf8_cut(text_at(current, current_id_path), OBJECT_ID_MAX) == key)
        return current;
    const std::string admin_id = utf8_cut(text_at(admin, admin_id_path), OBJECT_ID_MAX);
    if (bookmark_open(admin) && !admin_id.empty() && admin_id == key) return admin;
    return BM_COUNT;
}

// Clears the target and makes it a root of that name holding a copy of the source
// element's content.
int recreate_with_copy(xml& target, const char* root, unsigned short source_cursor, const char* source_path) {
    target.clear();
    if (target.create(nullptr, root)) return 1;
    return target.copy_element(0, root, doc(), source_cursor, source_path);
}

// Appends a deep copy of every `item` element of the source under the target's root.
int copy_items(xml& target, const char* target_item, Bookmark source, const char* source_item) {
    const std::string list = std::string(target.root()->name) + "/" + target_item;
    int count = 0;
    {
        const LastErrorGuard keep;
        (void)doc().count(bookmark(source), source_item, &count);
    }
    for (int i = 0; i < count; ++i) {
        const std::string to = xml::format_path("%s[%d]", list.c_str(), i);
        const std::string from = xml::format_path("%s[%d]", source_item, i);
        if (target.add_element(0, list.c_str()) ||
            target.copy_element(0, to.c_str(), doc(), bookmark(source), from.c_str()))
            return 1;
    }
    return 0;
}

// "coffer" and "user": the chosen copy under a new root of the same name.
int copy_object(xml& target, const char* root, const char* key_child, Bookmark current, Bookmark admin) {
    const std::string id_path = std::string(root) + "/" + key_child;
    const Bookmark chosen =
        choose(current, id_path.c_str(), admin, id_path.c_str(), key_of(target, key_child, OBJECT_ID_MAX));
    if (chosen == BM_COUNT) return 0;
    return recreate_with_copy(target, root, bookmark(chosen), root);
}

int copy_store(xml& target) {
    const std::string key = key_of(target, "store_id", STORE_ID_MAX);
    target.clear();
    if (target.create(nullptr, "store")) return 1;
    const auto stores = xml_nodes::children(xml_nodes::at(doc(), "DataMan/admin/store_catalog"), "store");
    for (std::size_t i = 0; i < stores.size(); ++i)
        if (utf8_cut(xml_nodes::child_text(stores[i], "store_id"), STORE_ID_MAX) == key)
            return target.copy_element(
                0, "store", doc(), 0,
                xml::format_path("DataMan/admin/store_catalog/store[%d]", static_cast<int>(i)).c_str());
    return 0;
}

// "user_rights": the rights of the current user when the id is theirs, else those of the
// administered user when the id is theirs, matched as users are. The result is the whole
// cached rights element (the user id and one "user_rights" entry per coffer) under the
// root "user_rights". The current rights stand on "DataMan/cur_user/rights", the
// administered ones on "DataMan/admin/user_rights".
int copy_rights(xml& target) {
    const Bookmark chosen = choose(BM_RIGHTS, "rights/user_id", BM_ADMIN_RIGHTS, "user_rights/user_id",
                                   key_of(target, "user_id", OBJECT_ID_MAX));
    if (chosen == BM_COUNT) return 0;
    return recreate_with_copy(target, "user_rights", bookmark(chosen),
                              chosen == BM_RIGHTS ? "rights" : "user_rights");
}

}  // namespace

int copy_user_list(xml& target, Bookmark coffer) {
    if (!bookmark_open(coffer)) return fail(ERR_OPEN);
    target.clear();
    if (target.create(nullptr, "user_list")) return 1;
    xml::node* from = doc().cursor_base(bookmark(coffer));
    xml::node* root = target.root();
    if (xml_nodes::set_child_text(target, root, "coffer_id", xml_nodes::child_text(from, "coffer_id")) ||
        xml_nodes::set_child_text(target, root, "coffer_login_name",
                                  xml_nodes::child_text(from, "coffer_login_name")) ||
        xml_nodes::set_child_text(target, root, "client_name",
                                  xml_nodes::child_text(xml_nodes::child(from, "client"), "name")))
        return 1;
    return copy_items(target, "user", coffer, "coffer/user");
}

int copy_coffer_list(xml& target, Bookmark user) {
    if (!bookmark_open(user)) return fail(ERR_OPEN);
    target.clear();
    if (target.create(nullptr, "coffer_list")) return 1;
    xml::node* from = doc().cursor_base(bookmark(user));
    xml::node* root = target.root();
    if (xml_nodes::set_child_text(target, root, "user_id", xml_nodes::child_text(from, "user_id")) ||
        xml_nodes::set_child_text(target, root, "user_login_name",
                                  xml_nodes::child_text(from, "user_login_name")) ||
        xml_nodes::set_child_text(target, root, "user_name", xml_nodes::child_text(from, "name")))
        return 1;
    return copy_items(target, "coffer", user, "user/coffer");
}

int get_cached_object(xml& target) {
    if (!is_object_cache_open()) return fail(ERR_OPEN);
    if (!target.root() || !target.root()->name) return 0;
    const std::string root = target.root()->name;
    if (root == "coffer") return copy_object(target, "coffer", "coffer_id", BM_COFFER, BM_ADMIN_COFFER);
    if (root == "user") return copy_object(target, "user", "user_id", BM_USER, BM_ADMIN_USER);
    if (root == "user_list") {
        const Bookmark chosen = choose(BM_COFFER, "coffer/coffer_id", BM_ADMIN_COFFER, "coffer/coffer_id",
                                       key_of(target, "coffer_id", OBJECT_ID_MAX));
        return chosen == BM_COUNT ? 0 : copy_user_list(target, chosen);
    }
    if (root == "coffer_list") {
        const Bookmark chosen = choose(BM_USER, "user/user_id", BM_ADMIN_USER, "user/user_id",
                                       key_of(target, "user_id", OBJECT_ID_MAX));
        return chosen == BM_COUNT ? 0 : copy_coffer_list(target, chosen);
    }
    if (root == "coffers") return recreate_with_copy(target, "coffers", 0, "DataMan/admin/coffers");
    if (root == "store_catalog")
        return recreate_with_copy(target, "store_catalog", 0, "DataMan/admin/store_catalog");
    if (root == "store") return copy_store(target);
    if (root == "user_rights") return copy_rights(target);
    return 0;
}

std::vector<CofferUser> coffer_users() {
    std::vector<CofferUser> out;
    xml users;
    {
        const LastErrorGuard keep;
        if (build_user_list(users)) return out;
    }
    for (const xml::node* u : xml_nodes::children(xml_nodes::at(users, "user_list"), "user"))
        out.push_back({xml_nodes::child_text(u, "user_id"), xml_nodes::child_text(u, "user_login_name"),
                       xml_nodes::child_text(u, "user_name"), xml_nodes::child_text(u, "name")});
    return out;
}

std::vector<LoginRecord> login_records() {
    std::vector<LoginRecord> out;
    xml logins;
    {
        const LastErrorGuard keep;
        if (copy_login_list(logins)) return out;
    }
    for (const xml::node* entry : xml_nodes::children(logins.root(), "login"))
        out.push_back({xml_nodes::child_text(entry, "local_time"),
                       xml_nodes::child_text(entry, "coffer_login_name"),
                       xml_nodes::child_text(entry, "client_name"),
                       xml::read_int(xml_nodes::child_text(entry, "status_code").c_str())});
    return out;
}

}  // namespace DataMan
