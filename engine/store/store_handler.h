// StoreHandler: the store catalog ("store_catalog", the process-wide document
// `StoreCatalog`) and the store files. A store is a set of containers that hold the same
// files; every engine file is a store file, written into all containers of its store and
// read from the primary container with fallback to the others. It also hands out the
// identifiers of packs, folders and users and keeps the free-space figures of each store.
//
// A store file is named by its file name alone; the last two characters of its base name
// are the id of its store (store_layout names every kind).
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "engine/store/store_layout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace StoreHandler {

// Containers a store may have; every write, read and check covers all of them.
constexpr int MAX_CONTAINERS = 8;
// The fixed scramble of identifier numbers: never change it, ids already made rely on it.
constexpr uint32_t ID_SCRAMBLE = 0x6A09E667u;

// Loads the catalog from the configured primary container, takes the store's lock (a second
// engine on the same store gets ERR_LOCK), probes every container with the user's help (a
// lost container may be dropped for good), marks the store open, saves the catalog back
// and aligns the identifier counter. Only when the mark of an earlier run is still there
// (it did not stop cleanly) are the unfinished "-$" files removed, every container counted
// again and the consistency check run.
[[nodiscard]] int load_store_catalog();
// Puts the pending pack files in place and saves the catalog (identifiers are never handed
// out twice); when that worked the store's open mark goes. Then forgets the catalog and
// releases the store's lock. Nothing when no catalog is loaded.
void close_store_catalog();
// Tests: forgets the catalog, the pending files and the lock as a killed engine would,
// saving nothing and leaving the open mark where it is.
void abandon_store_catalog();
// Refreshes the statistics and writes the catalog as its store file.
[[nodiscard]] int save_store_catalog();
// Refreshes the statistics and saves the catalog, encrypted with the default key, into a
// new temporary file whose path goes to out_path (the caller deletes it).
[[nodiscard]] int export_store_catalog(std::string& out_path);
// Recomputes the stores' figures from the drives' sizes and the containers' used sizes and
// file counts, which every store-file write and deletion keeps up to date; a container
// whose figures cannot be had is left out, so an unplugged disk never shrinks its store.
void refresh_store_statistics();
// The same after listing every container to count its files again: after a start that
// follows an unclean stop, in the consistency check and after the administration commands.
void refresh_all_store_statistics();

// Writes a local file into every container of its store (ERR_DISK_FULL when the store is full).
// The write is done once the primary container holds it; another container that cannot take
// it (a disk that is gone) keeps its old copy, counted in its "write_errors" (write_missed).
[[nodiscard]] int put_store_file(const std::string& local_path, const std::string& store_file_name);
// A local file already open for a store write: its descriptor (read on from its position),
// its size, and the bytes already read from its start, which are written first (all of a
// small file: then it is not read again).
struct StoreSource {
    int fd = -1;
    uint64_t size = 0;
    std::string_view head;
};
// The same from an open file, read once for every container.
[[nodiscard]] int put_store_file(const StoreSource& source, const std::string& store_file_name);
// Copies a store file into a local file from the first container whose copy verifies, and
// repairs the containers whose copy is missing or damaged. On failure, no_whole_copy (when
// given) tells whether every container answered with a damaged copy or none at all: the file
// itself is lost, not a container or disk out of reach.
[[nodiscard]] int get_store_file(const std::string& local_path, const std::string& store_file_name,
                                 bool* no_whole_copy = nullptr);
// Reads a store file of at most limit bytes into memory from the primary container, checked
// as get_store_file checks a copy. 1 when the primary's copy is missing, damaged or larger:
// nothing is counted or repaired here, the caller fetches with get_store_file, which does.
[[nodiscard]] int read_store_file(const std::string& store_file_name, size_t limit, std::string& bytes);
// Pack files are written under their temporary ("-$") names without a flush of their own and
// put in place all together by commit_pending: every file system that holds one is flushed
// once (syncfs), the files are renamed into place (primary containers first), the file
// systems are flushed once more, and only then may a catalog name them. Every write of
// another store file (the catalogs and databases) commits first, so no catalog on disk ever
// names a pack that a crash could lose; a crash leaves at most unreferenced pack files.
// Reading, sizing or deleting a pending file commits it first. 1 when a flush failed or a
// file could be put in place in no container (it stays pending and is tried again).
[[nodiscard]] int commit_pending();
// True when the pending files are many or old enough that a long run should commit now.
bool commit_due();
// Forgets the pending files without putting them in place (tests of a crash).
void drop_pending();
// True when a store-file write of this session failed in some container (counted in its
// "write_errors"): a container may hold an old copy, so the store is not closed clean and the
// next start runs the consistency check.
bool write_missed();
void forget_missed_writes();
// True when the container missed a store-file write this session that the primary took, and
// no check has brought it in line since: its copies may be older than the others'.
bool container_missed_write(xml& doc, int store, int container);
void forget_missed_write(xml& doc, int store, int container);
// Counts the container as one that missed a write of this session (its copies may be older).
void note_missed_write(xml& doc, int store, int container);

// A store opened from copies that are behind a newer one that is away, without the user
// accepting the loss, whose copies disagree on which is the newest, or whose newest copy of a
// file is damaged: nothing is written into it (refusal: TEXT_STORE_READ_ONLY, or the one
// given), but the login counters, which are kept in memory only for the session.
bool store_read_only();
void set_store_read_only(bool read_only, int refusal = TEXT_STORE_READ_ONLY);
// 1 with the refusal of the read-only opening while the store is read-only, else 0.
[[nodiscard]] int refuse_when_read_only();

// Deletes the file from every container of its store and gives its size back. 1 when a
// container's copy could not be deleted; the other containers' copies are deleted all the same.
[[nodiscard]] int delete_store_file(const std::string& store_file_name);
// Size in the primary container of its store.
[[nodiscard]] int get_store_file_size(const std::string& store_file_name, uint64_t& size);
// True when the file exists in the primary container of its store.
bool store_file_exists(const std::string& store_file_name);
// True when any container of the file's store holds it, readable or not, or it is a pending
// pack file; the last error is kept.
bool store_file_held_anywhere(const std::string& store_file_name);
// True when any container of the file's store holds it set aside, out of the store
// (check_store_consistency with Unreferenced::remove); the last error is kept.
bool store_file_set_aside_anywhere(const std::string& store_file_name);

// The next pack or folder id (8 characters, "-" and the chosen store's id).
void new_pack_id(std::string& out_id);
// The next user id (8 characters). Ids that have a key file, or that also_taken names (the
// authentication module's users: a crash may have lost the counter), are skipped.
void new_user_id(std::string& out_id, bool (*also_taken)(const std::string& id) = nullptr);
// "pack_id_counter" and the settings value "PackId" both become the larger of the two.
[[nodiscard]] int sync_pack_id_counter();
// Writes "PackId" when identifiers were made since it was last written; called with every
// catalog write, not for every identifier (a lost step is harmless: ids in use are skipped).
void keep_pack_id_counter();

// Whether an id is held somewhere the store files cannot show (an open coffer catalog's
// folders); the store module installs it. Made ids that it names are skipped.
using IdInUse = bool (*)(const std::string& id);
void set_id_in_use_check(IdInUse check);

// What one consistency check did: copies whose contents were read and checked, copies
// written, and expected files that no container could give back whole or whose damaged or
// missing copies could not all be written. When asked for, also the pack files of the
// checked stores' naming that no coffer catalog names (left by runs that were killed between
// writing a pack and saving its catalog), and what became of them.
struct ConsistencyReport {
    int verified = 0;
    int repaired = 0;
    int unrepairable = 0;
    std::vector<std::string> unreferenced;  // file names, sorted, each once
    // The first coffer catalog that could not be read -- the store's own by its name, a store
    // or coffer catalog of another container (or one that left the store) by its path: then
    // no file counts as unreferenced and none is removed. Empty when every catalog was read.
    std::string unread_catalog;
    // Unreferenced files taken out of the store: each container's copy is moved into its
    // set-aside folder (UNREFERENCED_FOLDER_NAME), never deleted; set_aside has their new paths.
    int removed = 0;
    std::vector<std::string> set_aside;
    std::vector<std::string> not_removed;  // unreferenced files a container kept, sorted
    // Containers (indexes in their store) left unlike the reference: not listed, or holding a
    // copy that could not be repaired. Sorted, each once.
    std::vector<int> left_unlike;
    // When unreferenced files are asked for: those that another container's copy of the
    // desktop coffer's catalog, or the catalog of a container that left the store, still
    // names. They are kept, never removed. Sorted.
    std::vector<std::string> kept;
    // Pack files that the catalog of a container newer than the reference names and no
    // container of the store holds. Sorted.
    std::vector<std::string> missing;
};
// What the check does about pack files no catalog names.
enum class Unreferenced { ignore, report, remove };
struct CheckOptions {
    // Every copy is read and its checksum tested, also where the listings agree: damage
    // that left size and time alone, or that every container shares, is found. The check
    // of each start goes by the listings.
    bool thorough = false;
    Unreferenced unreferenced = Unreferenced::ignore;
};
// The consistency check over one store, or all stores for null: every expected file is
// compared across the containers by listing (size and modification time); only a copy that
// is missing or differs is read, and only a copy that passes its checksum is spread. 1 with
// ERR_FAILED when the desktop coffer's catalog exists but cannot be fetched, or after the
// "no container" message when it or the authentication database does not load. With
// Unreferenced::remove the unreferenced pack files are moved out of the store into each
// container's set-aside folder, unless a catalog could not be read. A container whose
// folder holds no copy of the store (a foreign folder a damaged catalog names) is left out:
// nothing is written into it or taken from it.
[[nodiscard]] int check_store_consistency(const char* store_id, ConsistencyReport* report = nullptr,
                                          CheckOptions options = {});
// Whether an id is held where the store files cannot show it (set_id_in_use_check).
bool id_held_elsewhere(const std::string& id);

// Store and container administration. Each ends with the statistics refreshed and the
// catalog saved; the save's failure is the operation's.
// A new store from a "store" document: 5 to 1,048,576 MB, at least one container, no id of
// its own (ENGINE_INCOMPLETE_MESSAGE); the first free id is taken, its first container is
// primary and every container folder is created new (ERR_CREATE).
[[nodiscard]] int new_store(xml& store_document);
[[nodiscard]] int modify_store(const std::string& store_id, const std::string& name);
// Only a store whose every container lists and holds no file goes (ERR_DELETE).
[[nodiscard]] int delete_store(const std::string& store_id);
// Adds the "container" document to the store: its folder is created new and receives a copy
// of every file of the store's primary container.
[[nodiscard]] int new_container(const std::string& store_id, xml& container_document);
[[nodiscard]] int modify_container(const std::string& store_id, const std::string& container_id,
                                   const std::string& name);
// The element goes first and the catalog is saved into the remaining containers; the folder
// is deleted only after that save succeeded.
[[nodiscard]] int delete_container(const std::string& store_id, const std::string& container_id);
// While the current primary lists, the store's consistency check runs first; the switch is
// refused when it fails or leaves the new primary unlike the current one (ERR_WRITE).
[[nodiscard]] int set_as_primary_container(const std::string& store_id, const std::string& container_id);
// The settings value that names the main store's primary container, kept in clear.
constexpr const char* PRIMARY_CONTAINER_SETTING = "PrimaryContainer";
// Moves the store's lock into the main store's new primary container folder.
[[nodiscard]] int move_store_lock(const std::string& primary_folder);

// The settings value that remembers the main store's newest generation and the container
// that held it (store_generations), so a start that finds only older copies knows.
constexpr const char* COPY_ORDER_SETTING = "StoreGeneration";

// The settings value that remembers the main store's container folders, primary first
// (a document): a start whose primary copy of a store file cannot be read tries them in
// order. Rewritten whenever the catalog is saved with another list.
constexpr const char* STORE_CONTAINERS_SETTING = "StoreContainers";
// The main store's container folders in a catalog, the primary first.
std::vector<std::string> main_store_folders(xml& catalog);
// The folders the setting names, in order; empty when it is absent or unreadable.
std::vector<std::string> remembered_folders();
// Writes the setting from the catalog when its list differs. 0, or 1 (traced).
[[nodiscard]] int remember_folders(xml& catalog);
// Loads a store document (encrypted, with that root) from the first of the container
// folders whose copy loads; source gets that folder. 1 with the last failure's code.
[[nodiscard]] int load_start_document(const std::vector<std::string>& folders, const char* name,
                                      const char* root, xml& doc, std::string* source = nullptr);
// The first of the container folders whose copy of the store file is whole (its envelope's
// checksum holds: read, not decrypted), for a start that needs the file present, not its
// content; source gets that folder. 1 with the last failure's code.
[[nodiscard]] int find_whole_start_file(const std::vector<std::string>& folders, const char* name,
                                        std::string* source = nullptr);
// The store catalog of the store whose primary container is primary_folder: its own copy,
// else the first remembered folder's copy that loads and names primary_folder as a
// container of the main store (another store's setting never stands in). source gets the
// folder it came from.
[[nodiscard]] int load_catalog_for_start(const std::string& primary_folder, xml& catalog,
                                         std::string* source = nullptr);

// The catalog while loaded, for the store module's commands and for tests.
bool is_loaded();
xml& store_catalog();

}  // namespace StoreHandler
