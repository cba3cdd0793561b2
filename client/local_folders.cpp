/*
 * Thin front-end wrappers that pass each call straight to the engine's folder-removal functions.
 */
#include "client/local_folders.h"

#include "engine/containers/dir_container_handler.h"
#include "engine/engine_folders.h"

int remove_folder_tree(const std::string& folder) {
    return delete_directory_tree(folder);
}

void remove_engine_folders_left_empty() {
    remove_empty_engine_folders();
}
