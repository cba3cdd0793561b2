// The store's file names and layout, the one place that spells them: the kinds of store
// files with the name of each, where a file lies in a directory container, and the few
// names the engine keeps in a container beside the store files. Everything on disk relies
// on these bytes: never change one.
//
// A name comes from a catalog, a database or a request, so it is checked before it becomes
// a path: only letters, digits, '_', '.' and '-', an optional "-$" at the end, a letter or
// digit first, no "..", at least three characters (the three folder levels are made of them).
#pragma once

#include <string>
#include <string_view>

// The main store: it holds the store catalog, the authentication database, the user-state
// table, the coffer catalogs, key files and backup definitions. Packs go to any store.
constexpr const char* MAIN_STORE_ID = "00";

enum class StoreFileKind {
    store_catalog,
    authent_database,
    userstate_table,
    coffer_catalog,      // one per coffer, named by the coffer id
    user_key_file,       // one per user, named by the user id: the coffer key under the password
    backup_definitions,  // one per coffer, named by the coffer id
    pack,                // one per pack, named by the pack id, which ends in its own store id
};

struct StoreFileKindName {
    StoreFileKind kind;
    // The whole name of a kind the main store holds once; null for the kinds named by an id.
    const char* fixed_name;
    // What follows the id in the name of the other kinds.
    const char* after_id;
};

// Every store file is one of these. The base name (without the last extension) of each ends
// in "-" and the id of the file's store.
inline constexpr StoreFileKindName STORE_FILE_KINDS[] = {
    {StoreFileKind::store_catalog, "store-catalog-00.dat", nullptr},
    {StoreFileKind::authent_database, "authent-database-00.adb", nullptr},
    {StoreFileKind::userstate_table, "userstate-table-00.dat", nullptr},
    {StoreFileKind::coffer_catalog, nullptr, "-00.cfv"},
    {StoreFileKind::user_key_file, nullptr, "-00.cfy"},
    {StoreFileKind::backup_definitions, nullptr, "-00.bkp"},
    {StoreFileKind::pack, nullptr, ".pck"},
};

// The name of a store file of the kind; id names the coffer, user or pack (ignored for the
// kinds with a fixed name).
std::string store_file_name(StoreFileKind kind, std::string_view id = {});

std::string store_catalog_file_name();
std::string authent_database_file_name();
std::string userstate_table_file_name();
std::string coffer_catalog_file_name(std::string_view coffer_id);
std::string user_key_file_name(std::string_view user_id);
std::string backup_definitions_file_name(std::string_view coffer_id);
std::string pack_file_name(std::string_view pack_id);

// True for a pack's file name, in any store.
bool is_pack_file_name(std::string_view name);
// The pack id of a pack file name of the store store_id; empty for any other name.
std::string pack_id_of_file(std::string_view name, std::string_view store_id);

// Names of files being written carry this suffix until they are complete.
constexpr std::string_view TEMP_SUFFIX = "-$";
// The name a store file is written under until it is complete: name + "-$".
std::string temp_store_file_name(std::string_view name);

// The folder a container lies in: this subfolder of the folder the user picked.
constexpr const char* CONTAINER_FOLDER_NAME = "CofferetteContainer";
// The write probe's file, made and removed directly in the container folder.
constexpr const char* CHECK_FILE_NAME = "container.check";
// The path, relative to the primary container, whose lock file ("container.(lock)") keeps a
// second engine off the store. The lock file is no store file.
constexpr std::string_view STORE_LOCK_NAME = "container";
constexpr std::string_view STORE_LOCK_FILE = "container.(lock)";
// The mark of an engine that has the store open, in the folder of its catalog; no store file.
constexpr const char* STORE_OPEN_MARKER = "store.open$";
// Each container's record of how far it has followed its store (its generation, the store's
// identity, the containers that left the store), directly in the container folder; written
// under the second name and renamed over the first. Neither is a store file: no store-file
// reader, copy or check picks them up.
constexpr const char* COPY_RECORD_NAME = "copy-generation";
constexpr const char* COPY_RECORD_TEMP_NAME = "copy-generation$";
// Pack files that no catalog names are moved here, directly in the container folder, each
// at the place it had ("Unreferenced/k/k3/k3z/k3z40172-01.pck"), so a plain move puts it
// back. No store file lies here: listings, copies, counts and checks pass it by.
constexpr const char* UNREFERENCED_FOLDER_NAME = "Unreferenced";

bool store_file_name_is_valid(std::string_view name);
// True for a valid name that ends in "-$".
bool is_temp_store_file_name(std::string_view name);

// The three folder levels of a name, relative to the container: "k/k3/k3z".
std::string store_file_folder(std::string_view name);
// The folder of the name under the container folder; empty when the result would not fit
// in a path (traced as "Directory name too long (%s)").
std::string store_file_dir_path(const std::string& container, std::string_view name);
// The file's full path in the container; empty when it would not fit ("File name too long").
std::string store_file_path(const std::string& container, std::string_view name);
