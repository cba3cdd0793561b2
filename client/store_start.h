// What start-up requires of a store before the engine is started on it, shared by the
// desktop's start-up and the command line: the container folder a user names, and the
// required files with the holder's name they carry. Each required file is read from the
// first of the store's containers whose copy loads, the primary first; when the primary's
// catalog cannot be read, the containers the "StoreContainers" setting remembers stand in.
// The engine's start then gives the primary whole copies again. Also the settings that name
// the store: "PrimaryContainer" and the legacy "Config".
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"

#include <string>
#include <vector>

constexpr const char* SETTING_LEGACY_CONFIG = "Config";

// The container folder itself, or its container subfolder (CONTAINER_FOLDER_NAME) when the folder given
// is the one the user picked at creation (also when that subfolder holds no readable catalog
// but is a container the store remembers); the folder given otherwise.
std::string container_folder(const std::string& given);

// Where each required file was read.
struct StoreStart {
    std::string holder_name;
    // The main store's container folders, the primary first.
    std::vector<std::string> folders;
    // The folder each file was read from: catalog, database, coffer catalog.
    std::string catalog_source, database_source, coffer_catalog_source;
};

// The store catalog, the authentication database and the coffer catalog, each from the
// first container whose copy loads. 0, or 1 with TEXT_REQUIRED_FILE_MISSING when one of them
// has no such copy (missing names it). The store catalog goes to catalog when one is given.
[[nodiscard]] int find_store_files(const std::string& primary, StoreStart& out, std::string& missing,
                                   xml* catalog = nullptr);

// find_store_files for a start: 0 with the holder's name; 1 with TEXT_REQUIRED_FILE_MISSING
// and `subject` the primary's path of the file when it is missing there, else the primary.
[[nodiscard]] int check_store_files(const std::string& primary, std::string& holder, std::string& subject);

// A legacy "Config" document's container path moves into "PrimaryContainer" and the value
// is deleted. Nothing happens when it is absent or does not load.
void migrate_legacy_config();
// "PrimaryContainer" (plain text); empty when unset.
std::string read_primary_container();
[[nodiscard]] int save_primary_container(const std::string& path);
