// The store and container administration requests: reading the store catalog, renaming a
// store, and adding, renaming, deleting and promoting a container. Each needs the object
// cache open (else ERR_OPEN, nothing sent); every one that changes the store also needs the
// current user's admin right on the current coffer (else ENGINE_NO_RIGHT, nothing sent),
// the same test the engine makes. Each answer carries the store catalog, which the cached
// copy then mirrors. 0, or 1 with the code as last error after the builder's message.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

namespace DataMan {

// The target becomes the engine's store catalog (root "store_catalog").
[[nodiscard]] int get_store_catalog(xml& target);
// The store document (root "store") of the main store, copied from a fresh store catalog;
// ENGINE_UNDEFINED_STORE_ID when the catalog holds none.
[[nodiscard]] int get_main_store(xml& store);
[[nodiscard]] int modify_store(const std::string& store_id, const std::string& store_name);
// The container document (root "container": attribute "type", "path", "name") goes to the
// engine encrypted, not compressed. When its folder is there already, the engine says what
// it holds: a container that left this store earlier is taken back after a question naming
// it (its files brought in line with the others'); for anything else the message names
// what is there, which is left untouched. 1 with that code as last error when not added.
[[nodiscard]] int new_container(const std::string& store_id, xml& container);
[[nodiscard]] int modify_container(const std::string& store_id, const std::string& container_id,
                                   const std::string& container_name);
[[nodiscard]] int delete_container(const std::string& store_id, const std::string& container_id);
[[nodiscard]] int set_as_primary_container(const std::string& store_id, const std::string& container_id);

// What the consistency check answered: copies read and repaired, expected files no
// container holds whole, the pack files no coffer catalog names, how many of those went, and
// the catalog that could not be read when that kept them all.
struct StoreCheck {
    int verified = 0;
    int repaired = 0;
    int unrepairable = 0;
    int removed = 0;
    std::vector<std::string> unreferenced;
    std::string unread_catalog;
    std::vector<std::string> not_removed;  // unreferenced files a container kept in place
    // Where each removed file's copies now lie: moved out of the store into the set-aside
    // folder of their container, never deleted.
    std::vector<std::string> set_aside;
    // Pack files the reference's catalogs do not name but an older copy's catalog or that of
    // a container that left the store does: kept.
    std::vector<std::string> kept;
    // Pack files a newer copy's catalog names that no container holds.
    std::vector<std::string> missing;
};
// Runs the consistency check over the store (every store for an empty id). With
// remove_unreferenced the pack files no catalog names are moved out of the store into their
// containers' set-aside folders, unless a catalog could not be read.
[[nodiscard]] int check_store_consistency(const std::string& store_id, bool remove_unreferenced,
                                          StoreCheck& out);

// Whether the engine would let the current user administer stores and containers.
bool may_administer_store();

}  // namespace DataMan
