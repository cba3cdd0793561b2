#include "engine/store/init_document.h"

namespace {

int set(xml& d, const std::string& path, const std::string& value) {
    return d.set_text(0, path.c_str(), value.c_str());
}

int add_containers(xml& d, const InitDocumentSpec& spec) {
    for (std::size_t i = 0; i < spec.containers.size(); ++i) {
        const std::string path =
            xml::format_path("init/store_catalog/store/container[%d]", static_cast<int>(i));
        if (d.add_element(0, "init/store_catalog/store/container") ||
            set(d, path + "/path", spec.containers[i]) ||
            (i == 0 && spec.mark_first_primary && set(d, path + "/primary", "yes")))
            return 1;
    }
    return 0;
}

int add_coffer_and_users(xml& d, const InitDocumentSpec& spec) {
    const std::string coffer = "init/authent_database/coffers/coffer";
    int rc = set(d, coffer + "/coffer_id", spec.program_name) ||
             set(d, coffer + "/coffer_login_name", spec.program_name) ||
             set(d, coffer + "/client/name", spec.holder_name) ||
             d.set_attr(0, (coffer + "/client/client_type").c_str(), "person") ||
             d.add_element(0, "init/authent_database/users");
    for (std::size_t u = 0; !rc && u < spec.users.size(); ++u) {
        const InitUser& who = spec.users[u];
        const std::string p = xml::format_path("init/authent_database/users/user[%d]", static_cast<int>(u));
        rc = d.add_element(0, "init/authent_database/users/user") || set(d, p + "/user_id", who.id) ||
             set(d, p + "/user_login_name", who.login_name) || set(d, p + "/name", who.name) ||
             d.set_text(0, (p + "/authentication/password").c_str(), who.password.c_str()) ||
             set(d, p + "/coffer/coffer_id", spec.program_name);
    }
    return rc;
}

}  // namespace

int build_init_document(xml& init, const InitDocumentSpec& spec) {
    int rc =
        init.create(nullptr, "init") || set(init, "init/program_name", spec.program_name) ||
        set(init, "init/program/home_dir", spec.home_dir) ||
        set(init, "init/holder/holder_name", spec.holder_name) ||
        (!spec.pack_id_counter.empty() &&
         set(init, "init/store_catalog/pack_id_counter", spec.pack_id_counter)) ||
        set(init, "init/store_catalog/store/store_id", "00") ||
        (!spec.store_size.empty() && set(init, "init/store_catalog/store/store_size", spec.store_size)) ||
        add_containers(init, spec) || add_coffer_and_users(init, spec);
    if (!rc && spec.with_coffer_catalog) {
        rc = set(init, "init/coffer_catalog/coffer_id", spec.program_name) ||
             (!spec.coffer_key_stamp.empty() &&
              set(init, "init/coffer_catalog/coffer_key_stamp", spec.coffer_key_stamp));
    }
    return rc;
}
