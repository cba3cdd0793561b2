// vault containers [list | add DIR | remove ID | primary ID]: the containers of the main
// store through the client's administration requests. A container is named by the id
// "list" prints or by its folder.
#include "core/text_ids.h"
#include "tools/vault_commands.h"

#include "client/admin_requests.h"
#include "client/first_store.h"
#include "client/setup_checks.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/time_value.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tools/tool_error.h"

#include <cstdio>

namespace vault {
namespace {

using tool::printable;

// The main store's element of the engine's store catalog; null after a report.
const xml::node* main_store(xml& catalog) {
    if (DataMan::get_store_catalog(catalog)) {
        report();
        return nullptr;
    }
    const xml::node* store = xml_nodes::find_by_child(catalog.root(), "store", "store_id", MAIN_STORE_ID);
    if (!store) {
        set_last_error(ENGINE_UNDEFINED_STORE_ID);
        report(MAIN_STORE_ID);
    }
    return store;
}

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The container's id from the id itself or its folder (the container folder or the one
// that holds it); empty after a report.
std::string container_id_of(const std::string& given) {
    xml catalog;
    const xml::node* store = main_store(catalog);
    if (!store) return {};
    const std::string folder = absolute_folder(given);
    for (const xml::node* c : xml_nodes::children(store, "container")) {
        const std::string id = xml_nodes::attribute(c, "__id__");
        const std::string path = without_trailing_slash(xml_nodes::child_text(c, "path"));
        if (given == id || folder == path || folder + "/" + CONTAINER_FOLDER_NAME == path) return id;
    }
    set_last_error(ENGINE_UNDEFINED_CONTAINER_ID);
    report(given);
    return {};
}

int list_containers() {
    xml catalog;
    const xml::node* store = main_store(catalog);
    if (!store) return 1;
    for (const xml::node* c : xml_nodes::children(store, "container")) {
        const bool primary = xml_nodes::child_text(c, "primary") == "yes";
        std::printf("container\t%s\t%s\t%s\t%s\t%s\n", printable(xml_nodes::attribute(c, "__id__")).c_str(),
                    primary ? "primary" : "copy", printable(xml_nodes::child_text(c, "no_of_files")).c_str(),
                    printable(xml_nodes::child_text(c, "path")).c_str(),
                    printable(xml_nodes::child_text(c, "name")).c_str());
    }
    return 0;
}

int add_container(const std::string& given) {
    xml catalog;
    const xml::node* store = main_store(catalog);
    if (!store) return 1;
    std::vector<std::string> occupied;
    for (const xml::node* c : xml_nodes::children(store, "container"))
        occupied.push_back(xml_nodes::child_text(c, "path"));
    // A folder given on the command line is taken from the current one. A folder there
    // already is the client's to judge, as on the desktop: one that left the store comes
    // back with --reuse, anything else is named and left as it is.
    const std::string folder = absolute_folder(given);
    NewContainerPlace place;
    if (check_new_container_folder(folder.empty() ? given : folder, occupied, place))
        return report(folder.empty() ? given : folder);
    const std::string& path = place.container;
    const Timestamp today = time_today();
    xml container;
    if (container.create(nullptr, "container") || container.set_attr(0, "container/type", "directory") ||
        container.set_text(0, "container/path", path.c_str()) ||
        container.set_time(0, "container/created_on", &today))
        return report();
    if (DataMan::new_container(MAIN_STORE_ID, container)) return report(path);
    std::printf("added\t%s\n", printable(path).c_str());
    return list_containers();
}

int change_container(const std::string& verb, const std::string& given) {
    // A container the start could not reach was dropped from the store already.
    if (verb == "remove" && removed_at_start()) return list_containers();
    const std::string id = container_id_of(given);
    if (id.empty()) return 1;
    const std::string store = MAIN_STORE_ID;
    const int rc = verb == "remove" ? DataMan::delete_container(store, id)
                                    : DataMan::set_as_primary_container(store, id);
    if (rc) return report(given);
    return list_containers();
}

}  // namespace

int vault_containers(const Options& o) {
    const std::string verb = o.args.empty() ? "list" : o.args[0];
    if (verb == "list" && o.args.size() <= 1) return list_containers();
    if (verb == "add" && o.args.size() == 2) return add_container(o.args[1]);
    if ((verb == "remove" || verb == "primary") && o.args.size() == 2)
        return change_container(verb, o.args[1]);
    return usage_error("containers [list | add DIR | remove ID_OR_FOLDER | primary ID_OR_FOLDER]");
}

}  // namespace vault
