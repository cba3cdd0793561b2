// The directory container: a store's files in a folder tree, each file three folder levels
// deep in the folders named by its first one, two and three characters. Every operation
// walks the levels from the container folder without following links, so neither a name
// nor a link planted in the tree leads outside the container.
#pragma once

#include "engine/containers/container_handler.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DirContainerHandler {

// A store is private to its owner: what the engine makes in a container is 0600 (files)
// and 0700 (folders). A container whose owner shared it on purpose (its store catalog file
// is group-readable) stays shared: new files get the catalog's group bits, new folders the
// same with the group's search bit.
constexpr unsigned STORE_FILE_MODE = 0600;
constexpr unsigned STORE_FOLDER_MODE = 0700;
struct StoreModes {
    unsigned file = STORE_FILE_MODE;
    unsigned folder = STORE_FOLDER_MODE;
};
StoreModes store_modes(const std::string& folder);

// Between these (an engine request; see ContainerHandler::FolderScope), the folders the
// operations below open in a container stay open and serve the next operation on the same
// folder, and the store modes are read once per container; the outermost end closes them.
// Only the engine makes and removes a container's folders, and a removal of folders forgets
// them at once (forget_kept_folders); a write finds a folder someone else removed meanwhile
// and makes it again by path.
void keep_folders_begin();
void keep_folders_end();
void forget_kept_folders();
// Kept folders whose container folder is no longer the one at its path (moved, removed or
// made again by someone else since they were opened) are let go: the next operation opens
// the folder by path. For folders kept from one request to the next.
void check_kept_folders();
// Makes the folders that hold the store file name in the container (with store_modes).
[[nodiscard]] int make_file_folder(const std::string& folder, const std::string& name);

// Operations on the container folder `folder` (never empty: the dispatch refuses that).
[[nodiscard]] int get_container_file(const std::string& folder, const std::string& local_path,
                                     const std::string& name, int (*check)(std::string_view) = nullptr,
                                     bool* checked = nullptr);
[[nodiscard]] int read_container_file(const std::string& folder, const std::string& name, size_t limit,
                                      int (*check)(std::string_view), std::string& bytes);
[[nodiscard]] int put_container_file(const std::string& folder, const std::string& local_path,
                                     const std::string& name, bool place = true);
[[nodiscard]] int open_container_file(const std::string& folder, ContainerWriteHandle*& handle,
                                      const std::string& name);
[[nodiscard]] int write_container_file(ContainerWriteHandle* handle, const void* data, size_t length);
// Writes the bytes as a new file of the name (an old one goes) with that modification time
// and closes it without a flush; the folders are made with the modes given. Safe on another
// thread than the engine's: it keeps no folder open, reads no modes and asks nothing. A
// failure leaves no file of the name.
[[nodiscard]] int write_copy(const std::string& folder, const std::string& name, const std::string& bytes,
                             uint64_t modified, StoreModes modes);
[[nodiscard]] int stamp_container_file(ContainerWriteHandle* handle, uint64_t modified);
[[nodiscard]] int close_container_file(ContainerWriteHandle*& handle, bool flush = true);
[[nodiscard]] int set_container_file_time(const std::string& folder, const std::string& name,
                                          uint64_t modified);
[[nodiscard]] int delete_container_file(const std::string& folder, const std::string& name);
[[nodiscard]] int rename_container_file(const std::string& folder, const std::string& old_name,
                                        const std::string& new_name);
// Moves the file from its place into the set-aside folder (UNREFERENCED_FOLDER_NAME) at the
// same place below it; moved_to gets its new path. A file already there is never replaced.
// ERR_NOT_EXIST when nothing is at the file's place; ERR_RENAME when something other than a
// file is, or it could not be moved.
// Deletes the container folder with everything in it, unless it holds files set aside
// (UNREFERENCED_FOLDER_NAME): then everything else goes and those stay where they are.
[[nodiscard]] int delete_container_folder(const std::string& folder);
[[nodiscard]] int set_aside_container_file(const std::string& folder, const std::string& name,
                                           std::string& moved_to);
// Whether a file of that name lies at its place in the set-aside folder.
bool set_aside_file_exists(const std::string& folder, const std::string& name);
[[nodiscard]] int replace_container_file(const std::string& folder, const std::string& temp_name,
                                         const std::string& name, bool flush_folder = true);
[[nodiscard]] int container_volume(const std::string& folder, uint64_t& volume);
[[nodiscard]] int flush_container_volume(const std::string& folder);
[[nodiscard]] int get_container_file_size(const std::string& folder, const std::string& name, uint64_t& size);
[[nodiscard]] int verify_container_file(const std::string& folder, const std::string& name);
bool container_file_exists(const std::string& folder, const std::string& name);
// True only when the container folder is there and the file is not (no entry of its name):
// never for a folder that cannot be reached or a disk that fails to answer.
bool container_file_absent(const std::string& folder, const std::string& name);
[[nodiscard]] int check_container(const std::string& folder);
[[nodiscard]] int list_container_files(const std::string& folder, std::vector<TreeEntry>& out);
// The container's own record (COPY_RECORD_NAME) in its folder: written beside, flushed,
// renamed over and the folder flushed; read without following a link. Reading an absent
// record fails with ERR_NOT_EXIST.
[[nodiscard]] int write_copy_record(const std::string& folder, const std::string& bytes);
[[nodiscard]] int read_copy_record(const std::string& folder, std::string& bytes);
[[nodiscard]] int get_container_statistics(const std::string& folder, uint64_t* drive_total_mb,
                                           uint64_t* drive_free_mb, uint64_t* used_mb, int64_t* undersize,
                                           uint64_t* file_count);
// The statistics keep what they learnt of each folder for the next call (see the source);
// this drops it, so the next call reads every folder and file again.
void forget_statistics();
// Tests: how long after its last change a folder must have been read to be used again
// (seconds; negative restores the default of 2).
void set_statistics_settle_seconds(long long seconds);
// Copies a store file from one container folder to another without asking the user; the
// copy keeps the modification time.
[[nodiscard]] int copy_store_file(const std::string& source_folder, const std::string& target_folder,
                                  const std::string& name);

}  // namespace DirContainerHandler

// Deletes every file and, recursively, every sub-folder of folder, then the folder itself
// (a missing folder counts as removed). Links are removed, never followed. The first
// failing deletion stops the walk: ERR_DELETE.
[[nodiscard]] int delete_directory_tree(const std::string& folder);
