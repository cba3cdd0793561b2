// The store and its containers as the store and container dialogs read them, from a "store"
// document (DataMan::get_main_store, the object cache), and the one change those dialogs
// make to such a document themselves: a new container entry before it is sent.
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DataMan {

// Sizes are in whole megabytes, undersize in bytes, as the engine reports them; a figure
// the document does not hold reads as 0.
struct ContainerView {
    std::string id;  // the container's "__id__"
    std::string name;
    std::string path;        // the container folder
    std::string created_on;  // as stored
    bool primary = false;
    int64_t container_size = 0;
    int64_t drive_total_size = 0;
    int64_t drive_free_size = 0;
    int64_t no_of_files = 0;
    int64_t used_size = 0;
    int64_t undersize = 0;
};

struct StoreView {
    std::string store_id;
    std::string name;
    std::string created_on;
    int64_t store_size = 0;
    int64_t free_space = 0;
    int64_t undersize = 0;
    std::vector<ContainerView> containers;  // in the document's order
};

// The document's store (its root), empty when it has none.
StoreView store_view(const xml& store);

// The container folder for a folder typed for a new container: CONTAINER_FOLDER_NAME inside
// it, as typed (check_new_container_folder refuses a relative one before it is sent). Empty
// when it cannot be made.
std::string new_container_folder(const std::string& typed);
// Appends a "directory" container entry (the name only when given, the path only when not
// empty). 0, or 1 when the document has no root or memory ran out.
[[nodiscard]] int add_container_entry(xml& store, const std::string& name, const std::string& path,
                                      const std::string& created_on);
// Removes the container entry at the index; nothing when there is none.
void remove_container_entry(xml& store, std::size_t index);

}  // namespace DataMan
