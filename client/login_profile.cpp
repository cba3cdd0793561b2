/*
 * Keeps the login profile as one XML document in memory, rooted at "login_profile" and read from
 * and written to the Login setting. reset leaves a document holding just the root, so readers find
 * a root before any load and after a failed one. Records under "users" and "coffers" are found by
 * the exact text of their login name child. Readers cut texts to character limits. record_login
 * writes a whole successful login in a fixed order and stops at the first failing write, leaving
 * the earlier writes in the document until save.
 */
#include "client/login_profile.h"

#include "codec/settings.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"

namespace {

constexpr const char* ROOT = "login_profile";

// The position of n among the same-named children of its parent, for a path by index.
int index_among(const xml::node* parent, const char* name, const xml::node* n) {
    // Counts from 0 among same-named siblings and returns -1 when n is not among them.
    int i = 0;
    for (const xml::node* c : xml_nodes::children(parent, name)) {
        if (c == n) return i;
        ++i;
    }
    return -1;
}

// Replaces the list element under the record at record_path with a copy of the list's root.
int copy_list(xml& doc, const std::string& record_path, const char* list_name, xml& list) {
    // The old list is deleted first; the element may be absent, so the result is ignored.
    const std::string target = record_path + "/" + list_name;
    (void)doc.delete_element(0, target.c_str());
    // A list without a root leaves the element removed and counts as success.
    if (!list.root()) return 0;
    return doc.copy_element(0, target.c_str(), list, 0, list_name);
}

}  // namespace

LoginProfile::LoginProfile() {
    // Starts from a document with a root, so the accessors never see a rootless profile.
    reset();
}

void LoginProfile::reset() {
    doc_.clear();
    (void)doc_.create(nullptr, ROOT);
}

bool LoginProfile::load() {
    reset();
    bool ok = false;
    {
        // The guard keeps the last error as it was while the setting is read, so a missing setting
        // leaves no error behind.
        const LastErrorGuard keep;
        // Success needs both a zero result and a root element.
        ok = settings_load_xml(SETTING_LOGIN, doc_, ROOT) == 0 && doc_.root();
    }
    if (!ok) reset();
    return ok;
}

int LoginProfile::save() {
    return settings_save_xml(SETTING_LOGIN, doc_);
}

std::string LoginProfile::holder_name() const {
    // utf8_cut_characters counts characters, not bytes, so a stored holder of 100 characters reads
    // as its first 64.
    return utf8_cut_characters(xml_nodes::child_text(doc_.root(), "holder_name"), HOLDER_NAME_MAX);
}

std::string LoginProfile::last_login() const {
    return xml_nodes::child_text(xml_nodes::child(doc_.root(), "last_login"), "user_login_name");
}

std::vector<std::string> LoginProfile::login_names() const {
    std::vector<std::string> out;
    for (const xml::node* u : xml_nodes::children(xml_nodes::child(doc_.root(), "users"), "user")) {
        std::string name = xml_nodes::child_text(u, "user_login_name");
        if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
}

xml::node* LoginProfile::user(const std::string& login) const {
    return xml_nodes::find_by_child(xml_nodes::child(doc_.root(), "users"), "user", "user_login_name", login);
}

xml::node* LoginProfile::add_user(const std::string& login) {
    // An existing record is returned as it is, so a login never gets a second record here.
    if (xml::node* found = user(login)) return found;
    xml::node* users = xml_nodes::child_element(doc_, doc_.root(), "users");
    xml::node* added = users ? xml_nodes::add(doc_, users, "user") : nullptr;
    // A nonzero result from set_child_text is a failure, so the caller gets null.
    if (!added || xml_nodes::set_child_text(doc_, added, "user_login_name", login)) return nullptr;
    return added;
}

std::string LoginProfile::user_name(const std::string& login) const {
    return utf8_cut_characters(xml_nodes::child_text(user(login), "user_name"), USER_NAME_MAX);
}

std::string LoginProfile::reminder(const std::string& login) const {
    return utf8_cut_characters(xml_nodes::child_text(user(login), "pass_reminder"), REMINDER_MAX);
}

int LoginProfile::set_reminder(const std::string& login, const std::string& text) {
    xml::node* entry = add_user(login);
    // A record that cannot be found or added is reported as ERR_MEMORY.
    if (!entry) return fail(ERR_MEMORY);
    return xml_nodes::set_child_text(doc_, entry, "pass_reminder", utf8_cut_characters(text, REMINDER_MAX));
}

int LoginProfile::set_last_login(const std::string& login) {
    return xml_nodes::set_child_text(doc_, xml_nodes::child_element(doc_, doc_.root(), "last_login"),
                                     "user_login_name", login);
}

int LoginProfile::record_login(const std::string& login, const std::string& coffer, const std::string& holder,
                               xml& user_list, xml& coffer_list) {
    xml::node* root = doc_.root();
    // Each write returns nonzero on failure; record_login then returns 1 at once and does not undo
    // the earlier writes.
    if (set_last_login(login)) return 1;
    xml::node* entry = add_user(login);
    if (!entry || xml_nodes::set_child_text(doc_, xml_nodes::child_element(doc_, entry, "last_login"),
                                            "coffer_login_name", coffer))
        return 1;
    // An empty holder leaves the stored holder name as it was.
    if (!holder.empty() &&
        xml_nodes::set_child_text(doc_, root, "holder_name", utf8_cut_characters(holder, HOLDER_NAME_MAX)))
        return 1;

    xml::node* coffers = xml_nodes::child_element(doc_, root, "coffers");
    xml::node* coffer_entry = xml_nodes::find_by_child(coffers, "coffer", "coffer_login_name", coffer);
    if (!coffer_entry) {
        coffer_entry = coffers ? xml_nodes::add(doc_, coffers, "coffer") : nullptr;
        if (!coffer_entry || xml_nodes::set_child_text(doc_, coffer_entry, "coffer_login_name", coffer))
            return 1;
    }
    // The client name is taken from the root of the user list the client built.
    if (xml_nodes::set_child_text(doc_, coffer_entry, "client_name",
                                  xml_nodes::child_text(user_list.root(), "client_name")))
        return 1;
    // The record is addressed by its position among its siblings: the third "coffer" gives index 2
    // in the path.
    const std::string coffer_path =
        xml::format_path("login_profile/coffers/coffer[%d]", index_among(coffers, "coffer", coffer_entry));
    if (copy_list(doc_, coffer_path, "user_list", user_list)) return 1;

    // The user's record is looked up again by login after the copy has changed the document.
    entry = user(login);
    if (xml_nodes::set_child_text(doc_, entry, "user_name",
                                  xml_nodes::child_text(coffer_list.root(), "user_name")))
        return 1;
    const std::string user_path = xml::format_path(
        "login_profile/users/user[%d]", index_among(xml_nodes::child(root, "users"), "user", entry));
    return copy_list(doc_, user_path, "coffer_list", coffer_list);
}
