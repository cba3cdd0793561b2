#include "client/first_store.h"

#include "client/session.h"
#include "client/setup_checks.h"
#include "codec/coffer_key.h"
#include "codec/document_file.h"
#include "codec/password_code.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/xml_document.h"
#include "engine/config.h"
#include "engine/store/init_document.h"
#include "engine/store/new_store.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

namespace {

constexpr const char* TAG = "FirstStore";

int build_init(xml& init, const FirstStoreSettings& s, const std::vector<std::string>& containers) {
    InitDocumentContent content;
    content.program_name = FIRST_STORE_COFFER;
    content.home_dir = s.home_dir;
    content.holder_name = s.name;
    content.containers = containers;
    content.mark_first_primary = true;
    content.users.push_back({s.login_name, s.login_name, s.name, Secret(s.password.view())});
    return build_init_document(init, content);
}

// Saves the document encrypted (not compressed) into a new temporary file and puts it into
// the store under the name.
int put_document(xml& document, const char* store_name) {
    std::string local;
    const int rc = make_temp_file_name(local) ||
                   xml_save_to_encrypted_file(document, 0, local.c_str(), DOC_ENCRYPTED, nullptr) ||
                   StoreHandler::put_store_file(local, store_name);
    const LastErrorGuard keep;
    if (!local.empty()) (void)file_delete(local);
    return rc;
}

// The user's key file of the new key, put into the store under the login name (the user id).
int put_key_file(const FirstStoreSettings& s, const Secret& key) {
    std::string local;
    const int rc = make_temp_file_name(local) ||
                   DataMan::export_key_file(FIRST_STORE_COFFER, local, key, s.password) ||
                   StoreHandler::put_store_file(local, user_key_file_name(s.login_name));
    const LastErrorGuard keep;
    if (!local.empty()) (void)file_delete(local);
    return rc;
}

int put_first_catalog(const Secret& key) {
    xml catalog;
    if (catalog.create(nullptr, "coffer_catalog") ||
        catalog.set_text(0, "coffer_catalog/coffer_id", FIRST_STORE_COFFER) ||
        catalog.set_text(0, "coffer_catalog/coffer_key_stamp",
                         make_coffer_key_stamp(key.view(), FIRST_STORE_COFFER).c_str()))
        return 1;
    return put_document(catalog, coffer_catalog_file_name(FIRST_STORE_COFFER).c_str());
}

}  // namespace

int create_first_store(const FirstStoreSettings& s, std::string& primary_container) {
    primary_container.clear();
    // A user named "admin" is made an administrator without the right to write packs: the
    // store of a first run would be one nobody can fill.
    if (s.folders.empty() || s.folders.size() > 3 || s.login_name.empty() || s.login_name == "admin" ||
        s.password.empty())
        return fail(ERR_BAD_PARAMETER);
    if (check_new_password(s.password.view())) return 1;
    std::vector<std::string> containers;
    int refused = -1;
    if (new_store_containers(s.folders, s.home_dir, containers, refused)) return 1;
    {
        xml init;
        if (build_init(init, s, containers)) return 1;
        if (init_store_from_document(&init)) return 1;
    }
    primary_container = containers[0];
    Secret key;
    key.resize(COFFER_KEY_LENGTH + 1);
    if (make_random_key(key.data(), static_cast<int>(key.size()))) return 1;
    key.resize(COFFER_KEY_LENGTH);
    // Every step is checked: a store without its key file or first catalog is no store.
    if (config().create_default(FIRST_STORE_COFFER, FIRST_STORE_COFFER, s.name.c_str(),
                                primary_container.c_str()) ||
        StoreHandler::load_store_catalog()) {
        trace_error(TAG, "the new store cannot be opened");
        return 1;
    }
    const int rc = put_key_file(s, key) || put_first_catalog(key);
    const LastErrorGuard keep;
    StoreHandler::close_store_catalog();
    if (rc) trace_error(TAG, "the new store lacks its key file or catalog");
    return rc;
}
