// The container operations the store layer calls. Each takes the document and a cursor on
// a container element ("path", attribute "type"), reads the kind and forwards to the
// implementation of that kind; "directory" or no type is the directory container, any
// other kind is refused with the operation's code without touching anything. Names are
// store file names (checked here: engine/store/store_layout.h); operations return 0 or 1 with the
// last error set.
#pragma once

#include "core/dir_iter.h"
#include "core/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A file being streamed into a container: from open to close it belongs to the caller.
struct ContainerWriteHandle {
    char kind[17] = {};     // the kind of the container it was opened in
    std::string full_name;  // the file's full path (for messages)
    int fd = -1;
};

namespace ContainerHandler {

// The folders that container operations open stay open for the next operation while one
// lives (one engine request): a store write asks for one file's folder several times.
class FolderScope {
public:
    FolderScope();
    ~FolderScope();
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;
};

// With true, the folders kept during a request stay open after it ends, until a call with
// false: a backup run sends one file after another, each in a request of its own, and its
// files go to the same containers. The folders are closed when the last holder lets go.
void keep_folders_between_requests(bool keep);

// Copies of small store files into the further containers of their store, written on one
// background thread while the engine goes on. start_copy begins writing the bytes as the
// file temp_name (a "-$" name) into the container, as open, write, stamp and a close
// without flush would; nothing is asked of the user there. 1 when it cannot be done so (not
// a directory container, a bad name, no thread): the caller writes the file itself.
[[nodiscard]] int start_copy(xml& doc, unsigned short cursor, const std::string& temp_name, std::string bytes,
                             uint64_t modified);
// A copy that failed: no file of its name is left; the caller may write it again itself.
struct FailedCopy {
    std::string folder;  // the container folder
    std::string name;
    std::string bytes;
    uint64_t modified = 0;
    int code = 0;
};
// Waits until every copy started is written; the ones that failed, each once.
std::vector<FailedCopy> finish_copies();
// The folder of a directory container whose folder and the name are valid (else 1: another
// kind, no folder, a bad name).
[[nodiscard]] int directory_folder(xml& doc, unsigned short cursor, const std::string& name,
                                   std::string& folder);

// Copies the container's file to the local path (written beside it and renamed over it).
// With a check, a file that the copy reads in one piece is checked from the bytes read,
// before anything is written: a file that fails gives the check's code and no local file;
// checked tells whether the copy is known whole: the check ran, or the file is one this
// process checked already and it stayed the very same file through the copy (otherwise a
// larger file is copied unchecked, for the caller to check the copy).
using ContentCheck = int (*)(std::string_view bytes);
[[nodiscard]] int get_container_file(xml& doc, unsigned short cursor, const std::string& local_path,
                                     const std::string& name, ContentCheck check = nullptr,
                                     bool* checked = nullptr);
// Reads the container's file into bytes when it is no larger than limit (else
// ERR_BUFFER_LENGTH), in one read, and checks the bytes: a file that fails gives the
// check's code and no bytes.
[[nodiscard]] int read_container_file(xml& doc, unsigned short cursor, const std::string& name, size_t limit,
                                      ContentCheck check, std::string& bytes);
// Copies a local file into the container under its final name: written under the name
// with "-$", synced and renamed over the old copy; the copy keeps the file's modification
// time. A failure asks Retry/Cancel (ERR_WRITING_FILE). Without place the copy is only
// written beside the name ("-$"), neither synced nor renamed: the caller flushes the
// container's volume and puts it in place (replace_container_file), with others at once.
[[nodiscard]] int put_container_file(xml& doc, unsigned short cursor, const std::string& local_path,
                                     const std::string& name, bool place = true);

// Creates the file new for streamed writing; handle is null on failure (ERR_CREATE).
[[nodiscard]] int open_container_file(xml& doc, unsigned short cursor, ContainerWriteHandle*& handle,
                                      const std::string& name);
// Writes all bytes, retrying; after 8 failed tries asks Retry/Cancel (ERR_WRITE on Cancel).
[[nodiscard]] int write_container_file(ContainerWriteHandle* handle, const void* data, size_t length);
[[nodiscard]] int flush_container_file(ContainerWriteHandle* handle);
// Gives the open file this modification time (100 ns units since 1601): the copies of one
// write carry one time, so the consistency check sees them agree without reading them.
[[nodiscard]] int stamp_container_file(ContainerWriteHandle* handle, uint64_t modified);
// Syncs the file to the disk and closes it; both are checked (a full disk or an I/O error
// can show only here): ERR_WRITE. The handle is freed and set to null in every case.
// Without flush the file is only closed: the caller flushes the container's whole volume
// later (flush_container_volume), before the file is renamed into place.
[[nodiscard]] int close_container_file(ContainerWriteHandle*& handle, bool flush = true);

// A missing file is success; a link is removed itself. ERR_DELETE.
[[nodiscard]] int delete_container_file(xml& doc, unsigned short cursor, const std::string& name);
// Moves the file out of the store into the container's set-aside folder
// (UNREFERENCED_FOLDER_NAME), keeping its place below it, so a plain move puts it back;
// moved_to gets its new path. ERR_NOT_EXIST when the container does not hold it; ERR_RENAME
// when it is not moved (it stays where it was).
[[nodiscard]] int set_aside_container_file(xml& doc, unsigned short cursor, const std::string& name,
                                           std::string& moved_to);
// Moves a file to the new name's place; an existing file of the new name is never replaced
// (ERR_RENAME).
[[nodiscard]] int rename_container_file(xml& doc, unsigned short cursor, const std::string& old_name,
                                        const std::string& new_name);
// Puts a finished file in place: renames it over the file of the final name (which stays
// whole until then) and syncs the folder. ERR_RENAME. Without flush_folder the folder is left
// to a later flush of the whole volume.
[[nodiscard]] int replace_container_file(xml& doc, unsigned short cursor, const std::string& temp_name,
                                         const std::string& name, bool flush_folder = true);
// The file system that holds the container folder (containers on one volume share a flush).
[[nodiscard]] int container_volume(xml& doc, unsigned short cursor, uint64_t& volume);
// Flushes everything written on the container's file system (syncfs): one call makes a
// whole run's files, or its renames, durable. ERR_WRITE.
[[nodiscard]] int flush_container_volume(xml& doc, unsigned short cursor);

// Sets the modification time of a regular file of the container (links are not followed).
[[nodiscard]] int set_container_file_time(xml& doc, unsigned short cursor, const std::string& name,
                                          uint64_t modified);
// Size in bytes of a regular file (links are not followed); size is 0 first. ERR_NO_DATA absent.
[[nodiscard]] int get_container_file_size(xml& doc, unsigned short cursor, const std::string& name,
                                          uint64_t& size);
// 0 when the file is there and whole: empty, or an envelope whose checksum holds; else 1
// (ERR_NO_DATA missing, ERR_BAD_DATA damaged).
[[nodiscard]] int verify_container_file(xml& doc, unsigned short cursor, const std::string& name);
bool container_file_exists(xml& doc, unsigned short cursor, const std::string& name);
// True only when the container's folder is there and holds no file of that name.
bool container_file_absent(xml& doc, unsigned short cursor, const std::string& name);
// Whether the container's set-aside folder holds a file of that name (set_aside_container_file).
bool set_aside_file_exists(xml& doc, unsigned short cursor, const std::string& name);
bool container_exists(xml& doc, unsigned short cursor);

// The write probe: its file (CHECK_FILE_NAME) created in the container folder and deleted again.
[[nodiscard]] int check_container(xml& doc, unsigned short cursor);
// Creates the container folder and its missing parents (ERR_CREATE, also when it exists).
[[nodiscard]] int create_container(xml& doc, unsigned short cursor);
// Deletes the container folder with everything in it, never following a link, but for the
// pack files set aside in it (UNREFERENCED_FOLDER_NAME), which stay; succeeds even when the
// deletion stops early.
[[nodiscard]] int delete_container(xml& doc, unsigned short cursor);

// The regular files of the container's tree (no folders, no links), depth first, each
// folder's entries in name order; those set aside (UNREFERENCED_FOLDER_NAME) are no part of it.
[[nodiscard]] int list_container_files(xml& doc, unsigned short cursor, std::vector<TreeEntry>& out);

// Drive total and free MB, used MB, bytes beyond the used MB (at most 1 MiB) and the file
// count; each out may be null and each is 0 first.
[[nodiscard]] int get_container_statistics(xml& doc, unsigned short cursor, uint64_t* drive_total_mb,
                                           uint64_t* drive_free_mb, uint64_t* used_mb, int64_t* undersize,
                                           uint64_t* file_count);
// Makes the next statistics of every container read all of its folders and files again
// (they keep what they learnt of unchanged folders between calls).
void forget_statistics();

// The container's record of how far it has followed its store (engine/store/store_generations
// reads and writes what it holds). Reading an absent record fails with ERR_NOT_EXIST.
[[nodiscard]] int write_copy_record(xml& doc, unsigned short cursor, const std::string& bytes);
[[nodiscard]] int read_copy_record(xml& doc, unsigned short cursor, std::string& bytes);

// Copies every store file of the source container into the target container, in the same
// layout; files being written ("-$") are skipped, failures of single files ignored.
[[nodiscard]] int copy_container(xml& doc, unsigned short source, unsigned short target);

}  // namespace ContainerHandler
