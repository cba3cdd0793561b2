/*
 * Probes and checks container folders for a store that is about to be made or taken over. Before
 * anything is made, missing_folders records which folders a container path lacks, outermost first.
 * probe_container_folders then makes each container with an exclusive probe file in it, and
 * afterwards hands those records to remove_made_folders, which deletes only what the run created.
 * check_container_takeover decrypts the store's four files to decide whether an existing container
 * may be taken over.
 */
#include "client/new_store_folders.h"

#include "client/first_store.h"
#include "codec/document_file.h"
#include "core/dir_ops.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/xml_document.h"
#include "engine/containers/dir_container_handler.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

std::string container_in(const std::string& folder) {
    // A picked root gives "/" followed by CONTAINER_FOLDER_NAME, not a double slash.
    return (folder == "/" ? std::string() : folder) + "/" + CONTAINER_FOLDER_NAME;
}

std::vector<std::string> missing_folders(const std::string& path) {
    std::vector<std::string> missing;
    std::string at = path;
    // Walks up to the first existing ancestor: with only "/a" present, "/a/b/c" gives {"/a/b",
    // "/a/b/c"}. A path without a slash stops after itself.
    while (!at.empty() && at != "/" && !path_exists(at)) {
        missing.insert(missing.begin(), at);
        const size_t slash = at.rfind('/');
        if (slash == std::string::npos) break;
        at = slash == 0 ? std::string("/") : at.substr(0, slash);
    }
    return missing;
}

void remove_made_folders(const std::vector<std::string>& made) {
    const LastErrorGuard keep;
    // The last entry is the container itself, removed with its content; its new parents follow,
    // innermost first.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (it == made.rbegin())
            (void)delete_directory_tree(*it);
        else
            (void)dir_remove(*it);
    }
}

namespace {

// Makes the container folder where missing and creates the probe file in it.
bool probe_one(const std::string& container) {
    const std::string file = container + "/" + CHECK_FILE_NAME;
    // There already: another container of this run is the same folder.
    if (path_exists(file)) return false;
    // A dir_create that fails still counts as success when the folder exists afterwards.
    if (!dir_exists(container) && dir_create(container) != 0 && !dir_exists(container)) return false;
    // O_EXCL fails on any existing file and O_NOFOLLOW on a link, so success means this call
    // created the probe file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

int probe_container_folders(const std::vector<std::string>& containers, int& refused) {
    refused = -1;
    // A probe file an earlier run left would read as a folder given twice.
    for (const std::string& c : containers) {
        const std::string file = c + "/" + CHECK_FILE_NAME;
        if (path_exists(file)) (void)file_delete(file);
    }
    std::vector<std::vector<std::string>> made;
    auto undo = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it) remove_made_folders(*it);
    };
    for (std::size_t i = 0; i < containers.size(); ++i) {
        // The missing folders are recorded before the probe makes them, so undo knows which ones
        // are new.
        made.push_back(missing_folders(containers[i]));
        if (!probe_one(containers[i])) {
            // The refused container's own new folders are removed too, because its record was
            // pushed first.
            undo();
            refused = static_cast<int>(i);
            return fail(TEXT_FOLDER_NOT_WRITABLE);
        }
    }
    {
        const LastErrorGuard keep;
        // undo does not remove probe files in containers that already existed, so all probe files
        // are deleted here first.
        for (const std::string& c : containers) (void)file_delete(c + "/" + CHECK_FILE_NAME);
    }
    undo();
    return 0;
}

int check_container_takeover(const std::string& container, const std::string& login, const Secret& password) {
    const std::string names[4] = {authent_database_file_name(), store_catalog_file_name(),
                                  coffer_catalog_file_name(FIRST_STORE_COFFER), user_key_file_name(login)};
    std::string paths[4];
    for (int i = 0; i < 4; ++i) {
        paths[i] = store_file_path(container, names[i]);
        // An empty path from store_file_path counts the same as a missing file.
        if (paths[i].empty() || !path_exists(paths[i])) return fail(TEXT_FOLDER_UNUSABLE);
    }
    xml key_file, database, catalog, coffer_catalog;
    bool loaded = false;
    {
        const LastErrorGuard keep;
        // Only the key file is decrypted with the password; the other three are loaded with no
        // password.
        loaded =
            xml_load_from_encrypted_file(key_file, nullptr, paths[3].c_str(), "KeyFile", password.c_str()) ==
                0 &&
            xml_load_from_encrypted_file(database, nullptr, paths[0].c_str(), "authent_database", nullptr) ==
                0 &&
            xml_load_from_encrypted_file(catalog, nullptr, paths[1].c_str(), "store_catalog", nullptr) == 0 &&
            xml_load_from_encrypted_file(coffer_catalog, nullptr, paths[2].c_str(), "coffer_catalog",
                                         nullptr) == 0;
    }
    int counter = 0;
    std::optional<std::string> stamp;
    if (loaded) {
        (void)catalog.get_int(0, "store_catalog/pack_id_counter", &counter);
        (void)coffer_catalog.get_text_dup(0, "coffer_catalog/coffer_key_stamp", stamp);
    }
    // Read results are ignored: an absent counter stays 0 and an absent stamp stays unset, and
    // both are refused here.
    if (!loaded || counter == 0 || !stamp || stamp->empty()) return fail(TEXT_CONTAINER_NOT_YOURS);
    return 0;
}
