/*
 * Fills an empty document with the "init" document described by an InitDocumentContent: the
 * program, its home folder and holder, store "00" with its containers, one coffer with its users
 * and, if asked, a coffer catalog. Each step returns nonzero on failure and the steps are chained
 * with ||, so the first failure stops every later step and the result is 1.
 */
#include "engine/store/init_document.h"

#include "engine/store/store_layout.h"

namespace {

// Cursor 0 with a path from the root.
int set(xml& d, const std::string& path, const std::string& value) {
    return d.set_text(0, path.c_str(), value.c_str());
}

int add_containers(xml& d, const InitDocumentContent& content) {
    for (std::size_t i = 0; i < content.containers.size(); ++i) {
        // container[i] is filled right after the i-th add_element, so the paths are filled in the
        // order of the list.
        const std::string path =
            xml::format_path("init/store_catalog/store/container[%d]", static_cast<int>(i));
        // "primary" goes on the first container only, and only when mark_first_primary is set.
        if (d.add_element(0, "init/store_catalog/store/container") ||
            set(d, path + "/path", content.containers[i]) ||
            (i == 0 && content.mark_first_primary && set(d, path + "/primary", "yes")))
            return 1;
    }
    return 0;
}

int add_coffer_and_users(xml& d, const InitDocumentContent& content) {
    const std::string coffer = "init/authent_database/coffers/coffer";
    // The program name is both the coffer's id and its login name; client_type is an attribute,
    // not a child element.
    int rc = set(d, coffer + "/coffer_id", content.program_name) ||
             set(d, coffer + "/coffer_login_name", content.program_name) ||
             set(d, coffer + "/client/name", content.holder_name) ||
             d.set_attr(0, (coffer + "/client/client_type").c_str(), "person") ||
             d.add_element(0, "init/authent_database/users");
    // The loop stops at the first failed user because it tests rc.
    for (std::size_t u = 0; !rc && u < content.users.size(); ++u) {
        const InitUser& who = content.users[u];
        const std::string p = xml::format_path("init/authent_database/users/user[%d]", static_cast<int>(u));
        // The password is written with set_text from the Secret's characters, not through set;
        // every user is a member of the one coffer.
        rc = d.add_element(0, "init/authent_database/users/user") || set(d, p + "/user_id", who.id) ||
             set(d, p + "/user_login_name", who.login_name) || set(d, p + "/name", who.name) ||
             d.set_text(0, (p + "/authentication/password").c_str(), who.password.c_str()) ||
             set(d, p + "/coffer/coffer_id", content.program_name);
    }
    return rc;
}

}  // namespace

int build_init_document(xml& init, const InitDocumentContent& content) {
    // The pack id counter and the store size are left out when empty; read_init then uses counter
    // 1 and an empty size.
    int rc = init.create(nullptr, "init") || set(init, "init/program_name", content.program_name) ||
             set(init, "init/program/home_dir", content.home_dir) ||
             set(init, "init/holder/holder_name", content.holder_name) ||
             (!content.pack_id_counter.empty() &&
              set(init, "init/store_catalog/pack_id_counter", content.pack_id_counter)) ||
             set(init, "init/store_catalog/store/store_id", MAIN_STORE_ID) ||
             (!content.store_size.empty() &&
              set(init, "init/store_catalog/store/store_size", content.store_size)) ||
             add_containers(init, content) || add_coffer_and_users(init, content);
    // Only after every earlier step succeeded; the key stamp is optional, but without it
    // init_store_from_document writes no coffer catalog file.
    if (!rc && content.with_coffer_catalog) {
        rc = set(init, "init/coffer_catalog/coffer_id", content.program_name) ||
             (!content.coffer_key_stamp.empty() &&
              set(init, "init/coffer_catalog/coffer_key_stamp", content.coffer_key_stamp));
    }
    return rc;
}
