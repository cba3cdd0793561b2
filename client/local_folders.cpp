#include "client/local_folders.h"

#include "engine/containers/dir_container_handler.h"

int remove_folder_tree(const std::string& folder) {
    return delete_directory_tree(folder);
}
