/*
 * Entry layer for container operations. Each public function reads the container's kind and folder
 * from the catalog element at the cursor, checks any store file names it is given, and only then
 * passes the folder to the directory implementation. enter does these checks in one place and
 * turns a refusal into the operation's own error code, so any kind other than directory fails
 * before the disk is touched. Functions with out values clear them before the checks, so a refused
 * call leaves them empty or zero. The handle functions test the kind held in the handle instead of
 * the catalog.
 */
#include "engine/containers/container_handler.h"

#include "core/dir_ops.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/trace.h"
#include "core/ui_hooks.h"
#include "engine/containers/dir_container_handler.h"
#include "engine/store/store_layout.h"

#include <cstring>

namespace {

constexpr int KIND_SIZE = 17;
// Four times PATH_MAX_CHARS bytes, plus one for the terminating NUL.
constexpr int PATH_SIZE = static_cast<int>(PATH_MAX_CHARS) * 4 + 1;

// A path below the cursor's base element (paths start with the base's own name).
std::string below(xml& doc, unsigned short cursor, const char* child) {
    char base[128] = {};
    // When the base name cannot be read, the child name alone is used as the path.
    if (doc.get_base_name(cursor, base, sizeof base)) return child;
    return std::string(base) + "/" + child;
}

bool is_directory_kind(const char* kind) {
    // An empty kind counts as directory, so an element without a type attribute is a directory
    // container.
    return kind[0] == 0 || std::strcmp(kind, "directory") == 0;
}

// The container's kind: true for a directory container.
bool directory_kind(xml& doc, unsigned short cursor) {
    char kind[KIND_SIZE] = {};
    const LastErrorGuard keep;
    // A failed read empties the kind, which then counts as directory.
    if (doc.get_attr(cursor, below(doc, cursor, "type").c_str(), kind, KIND_SIZE)) kind[0] = 0;
    return is_directory_kind(kind);
}

// The container folder; empty when there is none or it is too long.
std::string container_folder(xml& doc, unsigned short cursor) {
    std::string path(PATH_SIZE, '\0');
    const LastErrorGuard keep;
    // path starts as PATH_SIZE NULs and is cut at the first NUL, so a failed read gives an empty
    // path.
    if (doc.get_text(cursor, below(doc, cursor, "path").c_str(), path.data(), PATH_SIZE)) path[0] = 0;
    path.resize(std::strlen(path.c_str()));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // A path that path_check refuses gives an empty folder, which enter answers with
    // ERR_BAD_PARAMETER.
    if (path_check(path)) return {};
    return path;
}

// Shared entry checks: the kind (else other_code), the folder (else ERR_BAD_PARAMETER) and, when
// given, the store file names (else ERR_BAD_PARAMETER, traced: a forged catalog or request).
int enter(xml& doc, unsigned short cursor, int other_code, std::string& folder,
          std::initializer_list<const std::string*> names = {}) {
    // The kind is checked before the folder, so a foreign kind gets other_code even when its path
    // is also bad.
    if (!directory_kind(doc, cursor)) return fail(other_code);
    folder = container_folder(doc, cursor);
    if (folder.empty()) return fail(ERR_BAD_PARAMETER);
    for (const std::string* name : names) {
        // Every name is checked before anything reaches the disk; for a rename or replace, both
        // names must pass.
        if (!store_file_name_is_valid(*name)) {
            trace_error("ContainerHandler", "Invalid store file name (%s)", name->c_str());
            return fail(ERR_BAD_PARAMETER);
        }
    }
    return 0;
}

}  // namespace

namespace ContainerHandler {

int directory_folder(xml& doc, unsigned short cursor, const std::string& name, std::string& folder) {
    const LastErrorGuard keep;
    // start_copy calls this before queueing a copy; every refusal here uses ERR_WRITE.
    return enter(doc, cursor, ERR_WRITE, folder, {&name});
}

FolderScope::FolderScope() {
    DirContainerHandler::keep_folders_begin();
}

FolderScope::~FolderScope() {
    DirContainerHandler::keep_folders_end();
}

namespace {
// Whether this module holds a keep_folders_begin of its own. It holds at most one, paired with one
// keep_folders_end.
bool g_kept_between_requests = false;
}  // namespace

void keep_folders_between_requests(bool keep) {
    // Between two requests a container folder may have been moved or made again: the one at
    // its path is written, never one kept from before.
    if (keep && g_kept_between_requests) DirContainerHandler::check_kept_folders();
    // A repeated value changes nothing further, so begins and ends stay paired. Example: true,
    // true, false makes one begin and one end, with a check_kept_folders on the second true.
    if (keep == g_kept_between_requests) return;
    g_kept_between_requests = keep;
    if (keep)
        DirContainerHandler::keep_folders_begin();
    else
        DirContainerHandler::keep_folders_end();
}

int get_container_file(xml& doc, unsigned short cursor, const std::string& local_path,
                       const std::string& name, ContentCheck check, bool* checked) {
    // Cleared first, so a refused call never reports a checked file.
    if (checked) *checked = false;
    std::string folder;
    if (enter(doc, cursor, ERR_READ, folder, {&name})) return 1;
    return DirContainerHandler::get_container_file(folder, local_path, name, check, checked);
}

int read_container_file(xml& doc, unsigned short cursor, const std::string& name, size_t limit,
                        ContentCheck check, std::string& bytes) {
    bytes.clear();
    std::string folder;
    if (enter(doc, cursor, ERR_READ, folder, {&name})) return 1;
    return DirContainerHandler::read_container_file(folder, name, limit, check, bytes);
}

int put_container_file(xml& doc, unsigned short cursor, const std::string& local_path,
                       const std::string& name, bool place) {
    std::string folder;
    if (enter(doc, cursor, ERR_WRITE, folder, {&name})) return 1;
    return DirContainerHandler::put_container_file(folder, local_path, name, place);
}

int open_container_file(xml& doc, unsigned short cursor, ContainerWriteHandle*& handle,
                        const std::string& name) {
    handle = nullptr;
    std::string folder;
    if (enter(doc, cursor, ERR_WRITE, folder, {&name})) return 1;
    return DirContainerHandler::open_container_file(folder, handle, name);
}

int write_container_file(ContainerWriteHandle* handle, const void* data, size_t length) {
    // No catalog is passed here, so the kind saved in the handle decides. A null handle fails with
    // ERR_WRITE.
    if (!handle || !is_directory_kind(handle->kind)) return fail(ERR_WRITE);
    return DirContainerHandler::write_container_file(handle, data, length);
}

int flush_container_file(ContainerWriteHandle* handle) {
    if (!handle || !is_directory_kind(handle->kind)) return fail(ERR_WRITE);
    // Nothing to do for a directory container: the sync at close makes the file durable.
    return 0;
}

int stamp_container_file(ContainerWriteHandle* handle, uint64_t modified) {
    if (!handle || !is_directory_kind(handle->kind)) return fail(ERR_WRITE);
    return DirContainerHandler::stamp_container_file(handle, modified);
}

int close_container_file(ContainerWriteHandle*& handle, bool flush) {
    if (!handle || !is_directory_kind(handle->kind)) return fail(ERR_WRITE);
    return DirContainerHandler::close_container_file(handle, flush);
}

int delete_container_file(xml& doc, unsigned short cursor, const std::string& name) {
    std::string folder;
    if (enter(doc, cursor, ERR_DELETE, folder, {&name})) return 1;
    return DirContainerHandler::delete_container_file(folder, name);
}

int set_aside_container_file(xml& doc, unsigned short cursor, const std::string& name,
                             std::string& moved_to) {
    // Cleared first, so moved_to is empty whenever enter refuses.
    moved_to.clear();
    std::string folder;
    if (enter(doc, cursor, ERR_RENAME, folder, {&name})) return 1;
    return DirContainerHandler::set_aside_container_file(folder, name, moved_to);
}

int rename_container_file(xml& doc, unsigned short cursor, const std::string& old_name,
                          const std::string& new_name) {
    std::string folder;
    // Both the old and the new name must be valid store file names.
    if (enter(doc, cursor, ERR_RENAME, folder, {&old_name, &new_name})) return 1;
    return DirContainerHandler::rename_container_file(folder, old_name, new_name);
}

int replace_container_file(xml& doc, unsigned short cursor, const std::string& temp_name,
                           const std::string& name, bool flush_folder) {
    std::string folder;
    if (enter(doc, cursor, ERR_RENAME, folder, {&temp_name, &name})) return 1;
    return DirContainerHandler::replace_container_file(folder, temp_name, name, flush_folder);
}

int container_volume(xml& doc, unsigned short cursor, uint64_t& volume) {
    volume = 0;
    std::string folder;
    if (enter(doc, cursor, ERR_READ, folder)) return 1;
    return DirContainerHandler::container_volume(folder, volume);
}

int flush_container_volume(xml& doc, unsigned short cursor) {
    std::string folder;
    if (enter(doc, cursor, ERR_WRITE, folder)) return 1;
    return DirContainerHandler::flush_container_volume(folder);
}

int set_container_file_time(xml& doc, unsigned short cursor, const std::string& name, uint64_t modified) {
    std::string folder;
    if (enter(doc, cursor, ERR_WRITE, folder, {&name})) return 1;
    return DirContainerHandler::set_container_file_time(folder, name, modified);
}

int get_container_file_size(xml& doc, unsigned short cursor, const std::string& name, uint64_t& size) {
    size = 0;
    std::string folder;
    if (enter(doc, cursor, ERR_READ, folder, {&name})) return 1;
    return DirContainerHandler::get_container_file_size(folder, name, size);
}

int verify_container_file(xml& doc, unsigned short cursor, const std::string& name) {
    std::string folder;
    if (enter(doc, cursor, ERR_READ, folder, {&name})) return 1;
    return DirContainerHandler::verify_container_file(folder, name);
}

bool container_file_exists(xml& doc, unsigned short cursor, const std::string& name) {
    std::string folder;
    const LastErrorGuard keep;
    // Any refusal by enter reads as false, so false covers both a missing file and an unusable
    // container.
    return enter(doc, cursor, ERR_READ, folder, {&name}) == 0 &&
           DirContainerHandler::container_file_exists(folder, name);
}

bool container_file_absent(xml& doc, unsigned short cursor, const std::string& name) {
    std::string folder;
    const LastErrorGuard keep;
    // A refused container gives false here too, so absent is reported only for a usable folder.
    return enter(doc, cursor, ERR_READ, folder, {&name}) == 0 &&
           DirContainerHandler::container_file_absent(folder, name);
}

bool set_aside_file_exists(xml& doc, unsigned short cursor, const std::string& name) {
    std::string folder;
    const LastErrorGuard keep;
    return enter(doc, cursor, ERR_READ, folder, {&name}) == 0 &&
           DirContainerHandler::set_aside_file_exists(folder, name);
}

bool container_exists(xml& doc, unsigned short cursor) {
    // Kind and folder are read directly instead of through enter; either refusal gives false.
    if (!directory_kind(doc, cursor)) return false;
    const std::string folder = container_folder(doc, cursor);
    return !folder.empty() && dir_exists(folder);
}

int check_container(xml& doc, unsigned short cursor) {
    std::string folder;
    // An empty path is refused rather than probing whatever the current folder is.
    if (enter(doc, cursor, ERR_WRITE, folder)) return 1;
    return DirContainerHandler::check_container(folder);
}

int write_copy_record(xml& doc, unsigned short cursor, const std::string& bytes) {
    std::string folder;
    if (enter(doc, cursor, ERR_WRITE, folder)) return 1;
    return DirContainerHandler::write_copy_record(folder, bytes);
}

int read_copy_record(xml& doc, unsigned short cursor, std::string& bytes) {
    std::string folder;
    if (enter(doc, cursor, ERR_READ, folder)) return 1;
    return DirContainerHandler::read_copy_record(folder, bytes);
}

int create_container(xml& doc, unsigned short cursor) {
    std::string folder;
    if (enter(doc, cursor, ERR_CREATE, folder)) return 1;
    return dir_create(folder, DirContainerHandler::STORE_FOLDER_MODE);
}

int delete_container(xml& doc, unsigned short cursor) {
    std::string folder;
    if (enter(doc, cursor, ERR_DELETE, folder)) return 1;
    // A partial deletion is only traced; the call still returns 0.
    if (DirContainerHandler::delete_container_folder(folder))
        trace_error("ContainerHandler", "Container not wholly deleted (%s)", folder.c_str());
    return 0;
}

int list_container_files(xml& doc, unsigned short cursor, std::vector<TreeEntry>& out) {
    out.clear();
    std::string folder;
    if (enter(doc, cursor, ERR_READ, folder)) return 1;
    return DirContainerHandler::list_container_files(folder, out);
}

int get_container_statistics(xml& doc, unsigned short cursor, uint64_t* drive_total_mb,
                             uint64_t* drive_free_mb, uint64_t* used_mb, int64_t* undersize,
                             uint64_t* file_count) {
    // Every out that is given is zeroed before the checks, so a refused call reports zeros.
    for (uint64_t* out : {drive_total_mb, drive_free_mb, used_mb, file_count})
        if (out) *out = 0;
    if (undersize) *undersize = 0;
    std::string folder;
    if (enter(doc, cursor, ERR_READ, folder)) return 1;
    return DirContainerHandler::get_container_statistics(folder, drive_total_mb, drive_free_mb, used_mb,
                                                         undersize, file_count);
}

void forget_statistics() {
    DirContainerHandler::forget_statistics();
}

int copy_container(xml& doc, unsigned short source, unsigned short target) {
    std::string source_folder;
    // Only the source goes through enter. The target's kind and folder are read without checks and
    // only choose how each file is copied.
    if (enter(doc, source, ERR_READ, source_folder)) return 1;
    std::vector<TreeEntry> files;
    // After enter, a failed listing is the only failure reported to the caller; the results of
    // single files are discarded, so the copy returns 0 from then on.
    if (DirContainerHandler::list_container_files(source_folder, files)) return 1;
    const bool target_is_directory = directory_kind(doc, target);
    const std::string target_folder = container_folder(doc, target);
    const LastErrorGuard keep;
    for (const TreeEntry& f : files) {
        ui_pump_messages();
        // Unfinished writes stay behind, and so does anything that is not a store file in
        // its place (the probe, the lock, stray files).
        if (f.name.ends_with("$") || !store_file_name_is_valid(f.name) ||
            f.folder != source_folder + "/" + store_file_folder(f.name))
            continue;
        // A directory target with a usable folder gets copy_store_file straight from the source
        // folder. Otherwise each file goes through put_container_file with the target cursor,
        // which refuses other kinds per file.
        if (target_is_directory && !target_folder.empty())
            (void)DirContainerHandler::copy_store_file(source_folder, target_folder, f.name);
        else
            (void)put_container_file(doc, target, f.path(), f.name);
    }
    return 0;
}

}  // namespace ContainerHandler
