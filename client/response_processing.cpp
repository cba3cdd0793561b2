/*
 * Takes one engine response into the client document. Each message is first shown with its
 * parameters. Then each attachment is applied by its type: the coffer, user and rights objects go
 * to the current or admin copy, the login list and store catalog are replaced and sorted, the
 * coffer catalog is loaded or merged, and the coffer key is read and set. When refresh is set and
 * a catalog went in, the host is told once at the end. While the client document has no root,
 * messages are still shown but no attachment is applied.
 */
#include "client/response_processing.h"

#include "client/catalog_merge.h"
#include "client/client_document.h"
#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "codec/document_file.h"
#include "codec/key_file.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/visible_text.h"
#include "core/xml_nodes.h"
#include "engine/config.h"

#include <cstring>
#include <string>

namespace DataMan {
namespace {

// Byte caps for the type, the ids compared in apply_object and the attachment's file name, applied
// with utf8_cut.
constexpr std::size_t TYPE_MAX = 20;
constexpr std::size_t ID_MAX = 16;
constexpr std::size_t FILE_NAME_MAX = 4096;

// The response's messages: the text of the id with p1 and p2 put in as plain text, their
// hidden characters visible (they are names).
void show_messages(xml& response) {
    for (xml::node* m : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "message")) {
        const int id = xml::read_int(xml_nodes::child_text(m, "type").c_str());
        const std::string text = tr_format(id, visible_text(xml_nodes::child_text(m, "p1")),
                                           visible_text(xml_nodes::child_text(m, "p2")));
        if (!text.empty()) (void)host_message_box(id, text, MB_OK);
    }
}

// The current copy when the ids match (or at login), the admin copy when they differ.
void apply_object(xml& loaded, const char* root, const char* id_child, const char* current_path,
                  Bookmark current_bookmark, const char* current_id_path, const char* admin_path,
                  Bookmark admin_bookmark, bool refresh) {
    // Both ids are cut to 16 bytes before they are compared.
    const std::string new_id = utf8_cut(xml_nodes::child_text(loaded.root(), id_child), ID_MAX);
    const std::string cached_id = utf8_cut(xml_nodes::text_of(xml_nodes::at(doc(), current_id_path)), ID_MAX);
    // At login (refresh false) the current copy is always written, and the admin copy too when the
    // ids differ. Example: cached id empty, new id 7: both copies are written. With refresh only
    // one copy is written: the current one when the ids match, the admin one when they differ.
    if (!refresh || new_id == cached_id)
        (void)replace_element(current_path, current_bookmark, loaded, 0, root);
    if (new_id != cached_id) (void)replace_element(admin_path, admin_bookmark, loaded, 0, root);
}

void apply_login_list(xml& loaded) {
    // Sorting happens only when the replacement returned 0; the logins are ordered by server_time,
    // highest first.
    if (replace_element("DataMan/cur_user/login_list", BM_COUNT, loaded, 0, "user")) return;
    (void)doc().sort_elements(0, "DataMan/cur_user/login_list/login", "server_time", xml::SORT_DESCENDING);
}

void apply_store_catalog(xml& loaded) {
    // Sorted by store_id only after a successful replacement.
    if (replace_element("DataMan/admin/store_catalog", BM_COUNT, loaded, 0, "store_catalog")) return;
    (void)doc().sort_elements(0, "DataMan/admin/store_catalog/store", "store_id", 0);
}

// The key file under the credentials the login was made with; a key that does not open
// the cached catalog is no key.
void apply_coffer_key(const std::string& file) {
    // Each step that fails (reading the key file, setting the key) ends the function silently, and
    // the stamp is then not checked.
    char login_name[Config::CREDENTIAL_SIZE] = "";
    config().get_credentials(login_name, nullptr, nullptr);
    const Secret password = config().get_password();
    Secret key;
    // The key file is read into a 64-byte buffer.
    key.resize(64);
    if (read_key_file(login_name, file, password.c_str(), key.data(), key.size())) return;
    // The key is cut at its first NUL.
    key.resize(std::strlen(key.c_str()));
    if (set_coffer_key(key.view())) return;
    check_coffer_key_stamp(
        xml_nodes::text_of(xml_nodes::at(doc(), "DataMan/cur_coffer/coffer_catalog/coffer_key_stamp")),
        xml_nodes::text_of(xml_nodes::at(doc(), "DataMan/cur_coffer/coffer_catalog/coffer_id")));
}

// Applies one attachment; true when it was a catalog that went into the cache.
bool apply_attachment(const std::string& type, const std::string& file, bool refresh) {
    // A key never counts as an applied catalog, so it alone never makes the host rebuild the
    // folder tree.
    if (type == "coffer_key") {
        apply_coffer_key(file);
        return false;
    }
    // The root element each known type must load with; an unknown type is ignored.
    const char* root = type == "coffer"           ? "coffer"
                       : type == "user"           ? "user"
                       : type == "user_rights"    ? "rights"
                       : type == "login_list"     ? "user"
                       : type == "coffer_catalog" ? "coffer_catalog"
                       : type == "store_catalog"  ? "store_catalog"
                                                  : nullptr;
    if (!root) return false;
    // The session's first catalog goes straight into the cache.
    if (type == "coffer_catalog")
        return (bookmark_open(BM_CATALOG) ? merge_coffer_catalog_file(file) : load_coffer_catalog(file)) == 0;
    xml loaded;
    // A file that does not load with the expected root, or cannot be decrypted, is skipped without
    // a message.
    if (xml_load_from_encrypted_file(loaded, nullptr, file.c_str(), root, nullptr)) return false;
    if (type == "coffer")
        apply_object(loaded, "coffer", "coffer_id", "DataMan/cur_coffer/coffer", BM_COFFER,
                     "DataMan/cur_coffer/coffer/coffer_id", "DataMan/admin/coffer", BM_ADMIN_COFFER, refresh);
    else if (type == "user")
        apply_object(loaded, "user", "user_id", "DataMan/cur_user/user", BM_USER,
                     "DataMan/cur_user/user/user_id", "DataMan/admin/user", BM_ADMIN_USER, refresh);
    else if (type == "user_rights")
        apply_object(loaded, "rights", "user_id", "DataMan/cur_user/rights", BM_RIGHTS,
                     "DataMan/cur_user/user/user_id", "DataMan/admin/user_rights", BM_ADMIN_RIGHTS, refresh);
    else if (type == "login_list")
        apply_login_list(loaded);
    else if (type == "store_catalog")
        apply_store_catalog(loaded);
    return false;
}

}  // namespace

void process_response(xml& response, bool refresh) {
    WaitCursor wait;
    const LastErrorGuard keep;
    show_messages(response);
    // Messages are shown even without a client document, but no attachment is applied then.
    if (!doc().root()) return;
    bool catalog_applied = false;
    for (xml::node* a : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment")) {
        const std::string type = utf8_cut(xml_nodes::child_text(a, "type"), TYPE_MAX);
        const std::string file = utf8_cut(xml_nodes::child_text(a, "file_name"), FILE_NAME_MAX);
        if (apply_attachment(type, file, refresh)) catalog_applied = true;
    }
    // The host is told once after every attachment is applied, however many catalogs there were.
    if (refresh && catalog_applied) host_catalog_changed();
}

}  // namespace DataMan
