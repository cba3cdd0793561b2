/*
 * Reads a "store" XML document into plain StoreView and ContainerView values for the dialogs, and
 * makes the two edits to its container list that those dialogs need. Text children are copied as
 * they stand and numeric ones parsed by number; containers are the root's "container" children in
 * document order, the same order remove_container_entry counts by.
 */
#include "client/store_view.h"

#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/xml_nodes.h"
#include "engine/store/store_layout.h"

#include <cstdlib>

namespace DataMan {
namespace {

int64_t number(const xml::node* parent, const char* name) {
    // strtoll in base 10 reads the leading digits: "12" gives 12, "12.5" gives 12, "" or "n/a"
    // gives 0.
    return std::strtoll(xml_nodes::child_text(parent, name).c_str(), nullptr, 10);
}

ContainerView container_of(const xml::node* c) {
    ContainerView v;
    v.id = xml_nodes::attribute(c, "__id__");
    v.name = xml_nodes::child_text(c, "name");
    v.path = xml_nodes::child_text(c, "path");
    v.created_on = xml_nodes::child_text(c, "created_on");
    // Only the exact text "yes" marks the primary container.
    v.primary = xml_nodes::child_text(c, "primary") == "yes";
    v.container_size = number(c, "container_size");
    v.drive_total_size = number(c, "drive_total_size");
    v.drive_free_size = number(c, "drive_free_size");
    v.no_of_files = number(c, "no_of_files");
    v.used_size = number(c, "used_size");
    v.undersize = number(c, "undersize");
    return v;
}

}  // namespace

StoreView store_view(const xml& store) {
    StoreView v;
    const xml::node* root = store.root();
    // A document without a root gives a view of defaults: empty texts, zero sizes, no containers.
    if (!root) return v;
    v.store_id = xml_nodes::child_text(root, "store_id");
    v.name = xml_nodes::child_text(root, "name");
    v.created_on = xml_nodes::child_text(root, "created_on");
    v.store_size = number(root, "store_size");
    v.free_space = number(root, "free_space");
    v.undersize = number(root, "undersize");
    for (const xml::node* c : xml_nodes::children(root, "container")) v.containers.push_back(container_of(c));
    return v;
}

std::string new_container_folder(const std::string& typed) {
    std::string path;
    // Empty for an empty text or when the join fails.
    if (typed.empty() || path_join(path, typed, {CONTAINER_FOLDER_NAME})) return {};
    return path;
}

int add_container_entry(xml& store, const std::string& name, const std::string& path,
                        const std::string& created_on) {
    if (!store.root()) return fail(ERR_BAD_PARAMETER);
    xml::node* c = xml_nodes::add(store, store.root(), "container");
    if (!c || xml_nodes::set_attribute(store, c, "type", "directory")) return 1;
    if (!name.empty() && xml_nodes::set_child_text(store, c, "name", name)) return 1;
    if (!path.empty() && xml_nodes::set_child_text(store, c, "path", path)) return 1;
    // created_on is always written, even when empty, and its result is the function's.
    return xml_nodes::set_child_text(store, c, "created_on", created_on);
}

void remove_container_entry(xml& store, std::size_t index) {
    // The index counts only "container" children, so it matches the positions in
    // StoreView::containers.
    const std::vector<xml::node*> all = xml_nodes::children(store.root(), "container");
    if (index < all.size()) xml_nodes::remove(store, store.root(), all[index]);
}

}  // namespace DataMan
