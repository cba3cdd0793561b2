/*
 * Keeps a session's catalog browsing state: a catalog flag, an entry slot and its file slot, a
 * current folder, a current pack and its file slot, and an object cache flag, all held in the
 * shared session state and read through document bookmarks. A slot's getters fail with ERR_OPEN
 * while it is closed, and most of them clear their output first. Selecting a folder or pack only
 * stores its id, cut to PACK_ID_MAX; opening looks that id up in the catalog and points the slot's
 * bookmark at the pack. Closing works inward: closing the catalog closes the entry, and closing a
 * pack closes its file slot. Once bookmarks have been closed, resolve_selections reopens each one
 * by its stored id and drops the selections whose pack is gone.
 */
#include "client/selections.h"

#include "client/client_document.h"
#include "client/pack_descriptions.h"
#include "client/session.h"
#include "client/session_state.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/store/coffer_catalog.h"

#include <cstdlib>
#include <optional>

namespace DataMan {
namespace {

// Ids kept in slots are cut to this many characters, so an id of 25 characters keeps only its
// first 19.
constexpr std::size_t PACK_ID_MAX = 19;

// All the slot flags and ids live in the session state, so every function here reads and writes
// the same state.
SessionState& slots() {
    return session_state();
}

// A file of a pack slot (the entry or the current pack) as its own slot: "pack/pack_info/file[index]".
void close_file_slot(Bookmark file, bool& file_open) {
    // Closing a file slot that is already closed does nothing, so callers may close it without
    // checking first.
    if (!file_open) return;
    close_bookmark(file);
    file_open = false;
}

// The previous file slot is closed before the new one opens, so a failed open leaves the slot
// closed rather than on the old file.
int open_file_slot(bool pack_open, Bookmark pack, Bookmark file, bool& file_open, int index) {
    if (!pack_open) return fail(ERR_OPEN);
    close_file_slot(file, file_open);
    if (open_bookmark(file, bookmark(pack), xml::format_path("pack/pack_info/file[%d]", index).c_str()))
        return 1;
    file_open = true;
    return 0;
}

// A text through a bookmark: 0, or the read's failure with an empty text.
int read_text(Bookmark b, const char* path, std::string& out) {
    // An absent text reads as an empty string with success, so callers cannot tell a missing
    // element from an empty one.
    out.clear();
    std::optional<std::string> text;
    if (doc().get_text_dup(bookmark(b), path, text)) return 1;
    out = text.value_or("");
    return 0;
}

int read_slot_text(bool slot_open, Bookmark b, const char* path, std::string& out) {
    // The output is cleared before the open check, so every failure leaves the caller with an
    // empty text.
    out.clear();
    if (!slot_open) return fail(ERR_OPEN);
    std::string text;
    if (read_text(b, path, text)) return 1;
    out = text;
    return 0;
}

int read_number(bool slot_open, Bookmark b, const char* path, uint64_t& out) {
    out = 0;
    if (!slot_open) return fail(ERR_OPEN);
    std::string text;
    if (read_text(b, path, text)) return 1;
    // Text that is not a number gives 0, and only the leading digits count: "12kb" reads as 12.
    out = std::strtoull(text.c_str(), nullptr, 10);
    return 0;
}

int read_time(bool slot_open, Bookmark b, const char* path, Timestamp& out) {
    out = 0;
    if (!slot_open) return fail(ERR_OPEN);
    return doc().get_time(bookmark(b), path, &out);
}

int count_of(bool slot_open, Bookmark b, const char* path, int& count) {
    count = 0;
    if (!slot_open) return fail(ERR_OPEN);
    return doc().count(bookmark(b), path, &count);
}

// Always succeeds, which lets a getter end with return copy_out(...).
int copy_out(const std::string& text, std::string& out) {
    out = text;
    return 0;
}

// Longer ids keep their first PACK_ID_MAX characters; shorter ones pass unchanged.
std::string cut_id(std::string id) {
    if (id.size() > PACK_ID_MAX) id.resize(PACK_ID_MAX);
    return id;
}

// Opens the bookmark on the catalog pack with the id.
int open_pack_bookmark(Bookmark b, const std::string& id) {
    // Needs the catalog bookmark open; b is placed on the coffer_catalog/pack element whose
    // pack_id equals id.
    if (!bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    if (open_bookmark_where(b, bookmark(BM_CATALOG), "coffer_catalog/pack", "pack_id", id.c_str())) return 1;
    // Its getters read its description through the bookmark.
    prepare_pack_at(bookmark(b));
    return 0;
}

// Reads the file's "file/name" and returns the part picked by part, for example its base name or
// its last folder.
int file_name_part(bool slot_open, Bookmark b, std::string (*part)(const std::string&), std::string& out) {
    out.clear();
    if (!slot_open) return fail(ERR_OPEN);
    std::string name;
    if (read_text(b, "file/name", name)) return 1;
    return copy_out(part(name), out);
}

std::size_t last_separator(const std::string& name) {
    // Both kinds of separator count, so "a\\b/c" splits at the slash before "c".
    return name.find_last_of("/\\");
}

}  // namespace

// "a/b\\c.txt" gives "c.txt"; a name with no separator comes back whole.
std::string file_base_name(const std::string& name) {
    const std::size_t at = last_separator(name);
    return at == std::string::npos ? name : name.substr(at + 1);
}

// "a/b/c.txt" gives "a/b"; a name with no separator gives an empty folder.
std::string file_folder_part(const std::string& name) {
    const std::size_t at = last_separator(name);
    return at == std::string::npos ? std::string() : name.substr(0, at);
}

// "a/b/c.txt" has folder part "a/b", whose base is "b"; "c.txt" gives an empty text.
std::string file_last_folder(const std::string& name) {
    return file_base_name(file_folder_part(name));
}

// Only sets the flag after a login check; the catalog bookmark itself is checked separately by
// each reader, and reopening first closes the entry.
int open_catalog() {
    if (!is_logged_in()) return fail(ERR_OPEN);
    close_catalog();
    slots().catalog = true;
    return 0;
}

// Closes only the entry beneath it; the current folder and pack stay open until
// close_all_selections.
void close_catalog() {
    if (!slots().catalog) return;
    close_entry();
    slots().catalog = false;
}

bool is_catalog_open() {
    return slots().catalog;
}

int open_entry(int index) {
    if (!slots().catalog) return fail(ERR_OPEN);
    close_entry();
    if (!bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    if (open_bookmark(BM_ENTRY, bookmark(BM_CATALOG),
                      xml::format_path("coffer_catalog/pack[%d]", index).c_str()))
        return 1;
    prepare_pack_at(bookmark(BM_ENTRY));
    // The id is kept so resolve_selections can find the pack again; when the read fails the id
    // stays empty and the entry is not reopened later.
    std::string id;
    (void)read_text(BM_ENTRY, "pack/pack_id", id);
    slots().entry.id = cut_id(id);
    slots().entry.open = true;
    return 0;
}

void close_entry() {
    if (!slots().entry.open) return;
    close_entry_file();
    close_bookmark(BM_ENTRY);
    slots().entry.id.clear();
    slots().entry.open = false;
}

int open_entry_file(int index) {
    return open_file_slot(slots().entry.open, BM_ENTRY, BM_ENTRY_FILE, slots().entry_file, index);
}

void close_entry_file() {
    close_file_slot(BM_ENTRY_FILE, slots().entry_file);
}

// Stores the id only; open_cur_dir must follow. An empty id stands for the top folder.
int select_cur_dir(const std::string& id) {
    if (!slots().catalog) return fail(ERR_OPEN);
    close_cur_dir();
    slots().cur_dir.id = cut_id(id);
    return 0;
}

int open_cur_dir() {
    if (!is_logged_in()) return fail(ERR_OPEN);
    close_cur_dir();
    // The top folder (empty id) opens with no bookmark; its getters answer without reading the
    // catalog.
    if (!slots().cur_dir.id.empty() && open_pack_bookmark(BM_CUR_DIR, slots().cur_dir.id)) return 1;
    slots().cur_dir.open = true;
    return 0;
}

void close_cur_dir() {
    if (!slots().cur_dir.open) return;
    close_bookmark(BM_CUR_DIR);
    slots().cur_dir.open = false;
}

int select_cur_pack(int index) {
    if (!slots().catalog) return fail(ERR_OPEN);
    close_cur_pack();
    slots().cur_pack.id.clear();
    if (!bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    std::optional<std::string> id;
    // When the read fails the id stays empty, so a later open_cur_pack fails with ERR_NO_DATA.
    if (doc().get_text_dup(bookmark(BM_CATALOG),
                           xml::format_path("coffer_catalog/pack[%d]/pack_id", index).c_str(), id))
        return 1;
    slots().cur_pack.id = cut_id(id.value_or(""));
    return 0;
}

int open_cur_pack() {
    if (!is_logged_in()) return fail(ERR_OPEN);
    close_cur_pack();
    if (slots().cur_pack.id.empty()) return fail(ERR_NO_DATA);
    if (open_pack_bookmark(BM_CUR_PACK, slots().cur_pack.id)) return 1;
    slots().cur_pack.open = true;
    return 0;
}

void close_cur_pack() {
    if (!slots().cur_pack.open) return;
    close_cur_file();
    close_bookmark(BM_CUR_PACK);
    slots().cur_pack.open = false;
}

bool is_cur_pack_open() {
    return slots().cur_pack.open;
}

int open_cur_file(int index) {
    return open_file_slot(slots().cur_pack.open, BM_CUR_PACK, BM_CUR_FILE, slots().cur_file, index);
}

void close_cur_file() {
    close_file_slot(BM_CUR_FILE, slots().cur_file);
}

int open_object_cache() {
    if (!is_logged_in()) return fail(ERR_OPEN);
    slots().object_cache = true;
    return 0;
}

// Returns whether the cache was open before this call.
bool close_object_cache() {
    const bool was = slots().object_cache;
    slots().object_cache = false;
    return was;
}

bool is_object_cache_open() {
    return slots().object_cache;
}

int get_pack_count(int& count) {
    // Counting needs both the catalog flag and its bookmark; either missing gives ERR_OPEN.
    return count_of(slots().catalog && bookmark_open(BM_CATALOG), BM_CATALOG, "coffer_catalog/pack", count);
}

int get_pack_subtype_by_id(const std::string& id, std::string& out) {
    out.clear();
    if (!slots().catalog || !bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    unsigned short cursor = xml::NO_CURSOR;
    // A cloned cursor is searched so the catalog bookmark is not moved; it is closed on success
    // and failure alike before the result is checked.
    if (doc().clone_cursor(&cursor, bookmark(BM_CATALOG))) return 1;
    std::optional<std::string> text;
    int result = doc().find(cursor, "coffer_catalog/pack", "pack_id", id.c_str());
    if (result == 0) result = doc().get_text_dup(cursor, "coffer_catalog/pack/pack_subtype", text);
    (void)doc().close_cursor(cursor);
    if (result) return 1;
    return copy_out(text.value_or(""), out);
}

int get_entry_pack_type(std::string& out) {
    return read_slot_text(slots().entry.open, BM_ENTRY, "pack/pack_type", out);
}
int get_entry_pack_subtype(std::string& out) {
    return read_slot_text(slots().entry.open, BM_ENTRY, "pack/pack_subtype", out);
}
int get_entry_title(std::string& out) {
    return read_slot_text(slots().entry.open, BM_ENTRY, "pack/pack_info/title", out);
}
int get_entry_pack_id(std::string& out) {
    return read_slot_text(slots().entry.open, BM_ENTRY, "pack/pack_id", out);
}
int get_entry_path(std::string& out) {
    return read_slot_text(slots().entry.open, BM_ENTRY, "pack/path", out);
}
int get_entry_file_count(int& count) {
    return count_of(slots().entry.open, BM_ENTRY, "pack/pack_info/file", count);
}
int get_entry_file_name(std::string& out) {
    return file_name_part(slots().entry_file, BM_ENTRY_FILE, &file_base_name, out);
}
int get_entry_file_folder(std::string& out) {
    return file_name_part(slots().entry_file, BM_ENTRY_FILE, &file_last_folder, out);
}
int get_entry_file_dir(std::string& out) {
    return file_name_part(slots().entry_file, BM_ENTRY_FILE, &file_folder_part, out);
}

int get_cur_dir_id(std::string& out) {
    out.clear();
    if (!slots().cur_dir.open) return fail(ERR_OPEN);
    return copy_out(slots().cur_dir.id, out);
}

int get_cur_dir_title(std::string& out) {
    out.clear();
    if (!slots().cur_dir.open) return fail(ERR_OPEN);
    // The top folder's title is the user's login name.
    if (slots().cur_dir.id.empty()) return copy_out(text_at(BM_USER, "user/user_login_name"), out);
    return read_slot_text(true, BM_CUR_DIR, "pack/pack_info/title", out);
}

int get_cur_dir_path(std::string& out) {
    out.clear();
    if (!slots().cur_dir.open) return fail(ERR_OPEN);
    if (slots().cur_dir.id.empty()) return 0;
    return read_slot_text(true, BM_CUR_DIR, "pack/path", out);
}

int get_cur_dir_long_id(std::string& out) {
    out.clear();
    if (!slots().cur_dir.open) return fail(ERR_OPEN);
    // The top folder's long id is "/"; any other folder's comes from its stored path joined with
    // its id.
    if (slots().cur_dir.id.empty()) return copy_out("/", out);
    std::string path;
    if (read_text(BM_CUR_DIR, "pack/path", path)) return 1;
    return copy_out(StoreModule::full_path_of(path, slots().cur_dir.id), out);
}

int get_cur_dir_created_by(std::string& out) {
    out.clear();
    if (!slots().cur_dir.open) return fail(ERR_OPEN);
    // The top folder has no creator or creation time, so these getters fail with ERR_NO_DATA.
    if (slots().cur_dir.id.empty()) return fail(ERR_NO_DATA);
    return read_slot_text(true, BM_CUR_DIR, "pack/created_by", out);
}

int get_cur_dir_created_on(Timestamp& out) {
    out = 0;
    if (!slots().cur_dir.open) return fail(ERR_OPEN);
    if (slots().cur_dir.id.empty()) return fail(ERR_NO_DATA);
    return read_time(true, BM_CUR_DIR, "pack/created_on", out);
}

int get_cur_pack_id(std::string& out) {
    return read_slot_text(slots().cur_pack.open, BM_CUR_PACK, "pack/pack_id", out);
}
int get_cur_pack_path(std::string& out) {
    return read_slot_text(slots().cur_pack.open, BM_CUR_PACK, "pack/path", out);
}
int get_cur_pack_subtype(std::string& out) {
    return read_slot_text(slots().cur_pack.open, BM_CUR_PACK, "pack/pack_subtype", out);
}
int get_cur_pack_title(std::string& out) {
    return read_slot_text(slots().cur_pack.open, BM_CUR_PACK, "pack/pack_info/title", out);
}
int get_cur_pack_created_by(std::string& out) {
    return read_slot_text(slots().cur_pack.open, BM_CUR_PACK, "pack/created_by", out);
}
int get_cur_pack_size(uint64_t& out) {
    return read_number(slots().cur_pack.open, BM_CUR_PACK, "pack/size", out);
}
int get_cur_pack_created_on(Timestamp& out) {
    return read_time(slots().cur_pack.open, BM_CUR_PACK, "pack/created_on", out);
}

int get_cur_pack_compress(int& out) {
    // Compression defaults to 1: a failed read or an empty text still returns 0 with out at 1, and
    // the guard keeps the earlier last error.
    out = 1;
    if (!slots().cur_pack.open) return fail(ERR_OPEN);
    std::string text;
    const LastErrorGuard keep;
    if (read_text(BM_CUR_PACK, "pack/pack_info/compress", text) || text.empty()) return 0;
    out = xml::read_int(text.c_str());
    return 0;
}

int get_cur_pack_file_count(int& count) {
    return count_of(slots().cur_pack.open, BM_CUR_PACK, "pack/pack_info/file", count);
}

int get_cur_pack_files_size(uint64_t& out) {
    out = 0;
    if (!slots().cur_pack.open) return fail(ERR_OPEN);
    unsigned short cursor = xml::NO_CURSOR;
    // Files are walked on a clone so the pack bookmark stays put; a file with no size adds 0, and
    // the guard keeps errors from the walk out of the last error.
    if (doc().clone_cursor(&cursor, bookmark(BM_CUR_PACK))) return 1;
    {
        const LastErrorGuard keep;
        for (int at = doc().first(cursor, "pack/pack_info/file"); at == 0;
             at = doc().next(cursor, "pack/pack_info/file")) {
            std::optional<std::string> size;
            (void)doc().get_text_dup(cursor, "pack/pack_info/file/size", size);
            out += std::strtoull(size.value_or("0").c_str(), nullptr, 10);
        }
    }
    (void)doc().close_cursor(cursor);
    return 0;
}

int get_cur_pack_members(std::vector<PackMember>& out) {
    out.clear();
    if (!slots().cur_pack.open) return fail(ERR_OPEN);
    const xml::node* info = xml_nodes::at(doc(), bookmark(BM_CUR_PACK), "pack/pack_info");
    for (const xml::node* f : xml_nodes::children(info, "file")) {
        // A file with no datetime gets a time of 0 instead of a parsed one.
        const std::string datetime = xml_nodes::child_text(f, "datetime");
        out.push_back({xml_nodes::child_text(f, "name"),
                       std::strtoull(xml_nodes::child_text(f, "size").c_str(), nullptr, 10),
                       datetime.empty() ? Timestamp(0) : time_parse(datetime)});
    }
    return 0;
}

int get_cur_file_full_name(std::string& out) {
    return read_slot_text(slots().cur_file, BM_CUR_FILE, "file/name", out);
}
int get_cur_file_name(std::string& out) {
    return file_name_part(slots().cur_file, BM_CUR_FILE, &file_base_name, out);
}
int get_cur_file_dir(std::string& out) {
    return file_name_part(slots().cur_file, BM_CUR_FILE, &file_folder_part, out);
}
int get_cur_file_size(uint64_t& out) {
    return read_number(slots().cur_file, BM_CUR_FILE, "file/size", out);
}
int get_cur_file_datetime(Timestamp& out) {
    return read_time(slots().cur_file, BM_CUR_FILE, "file/datetime", out);
}

// Closes the bookmarks but keeps the entry, folder and pack flags and ids, so resolve_selections
// can reopen them; the two file slots are fully closed.
void close_selection_bookmarks() {
    close_entry_file();
    close_cur_file();
    close_bookmark(BM_ENTRY);
    close_bookmark(BM_CUR_DIR);
    close_bookmark(BM_CUR_PACK);
}

// A folder whose pack is gone falls back to the top folder (its id is cleared and it stays open),
// while a vanished pack or entry is closed.
void resolve_selections() {
    const LastErrorGuard keep;
    if (slots().cur_dir.open && !slots().cur_dir.id.empty() &&
        open_pack_bookmark(BM_CUR_DIR, slots().cur_dir.id))
        slots().cur_dir.id.clear();
    if (slots().cur_pack.open && !slots().cur_pack.id.empty() &&
        open_pack_bookmark(BM_CUR_PACK, slots().cur_pack.id)) {
        slots().cur_pack.id.clear();
        slots().cur_pack.open = false;
    }
    if (slots().entry.open && !slots().entry.id.empty() && open_pack_bookmark(BM_ENTRY, slots().entry.id)) {
        slots().entry.id.clear();
        slots().entry.open = false;
    }
}

// The pack closes before the folder and catalog; clearing both ids afterwards means the next
// open_cur_dir opens the top folder and open_cur_pack fails with ERR_NO_DATA.
void close_all_selections() {
    close_cur_pack();
    close_cur_dir();
    close_catalog();
    close_object_cache();
    slots().cur_pack.id.clear();
    slots().cur_dir.id.clear();
}

}  // namespace DataMan
