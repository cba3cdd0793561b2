// The selections the interface works on: the catalog with an entry and one of its files
// (walks by index), the current folder, the current pack with one of its files, and the
// object cache. Each slot has an open flag, some an id that survives closing, and a
// bookmark in the client document. Getters read the selected element's fields.
#pragma once

#include "core/time_value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DataMan {

[[nodiscard]] int open_catalog();
void close_catalog();
bool is_catalog_open();
[[nodiscard]] int open_entry(int index);
void close_entry();
[[nodiscard]] int open_entry_file(int index);
void close_entry_file();
// The folder by id (empty: the root); it does not open the slot.
[[nodiscard]] int select_cur_dir(const std::string& id);
[[nodiscard]] int open_cur_dir();
void close_cur_dir();
// The pack at the catalog index; a missing one leaves the id empty and fails.
[[nodiscard]] int select_cur_pack(int index);
[[nodiscard]] int open_cur_pack();
void close_cur_pack();
bool is_cur_pack_open();
[[nodiscard]] int open_cur_file(int index);
void close_cur_file();
[[nodiscard]] int open_object_cache();
bool close_object_cache();
bool is_object_cache_open();

// Getters: 0, or 1 with ERR_OPEN when the slot is closed, or the document's code when the
// field is absent (the text is then empty).
[[nodiscard]] int get_pack_count(int& count);
[[nodiscard]] int get_pack_subtype_by_id(const std::string& id, std::string& out);
[[nodiscard]] int get_entry_pack_type(std::string& out);
[[nodiscard]] int get_entry_pack_subtype(std::string& out);
[[nodiscard]] int get_entry_title(std::string& out);
[[nodiscard]] int get_entry_pack_id(std::string& out);
[[nodiscard]] int get_entry_path(std::string& out);
[[nodiscard]] int get_entry_file_count(int& count);
[[nodiscard]] int get_entry_file_name(std::string& out);
[[nodiscard]] int get_entry_file_folder(std::string& out);
[[nodiscard]] int get_entry_file_dir(std::string& out);
[[nodiscard]] int get_cur_dir_id(std::string& out);
[[nodiscard]] int get_cur_dir_title(std::string& out);
[[nodiscard]] int get_cur_dir_path(std::string& out);
[[nodiscard]] int get_cur_dir_long_id(std::string& out);
[[nodiscard]] int get_cur_dir_created_by(std::string& out);
[[nodiscard]] int get_cur_dir_created_on(Timestamp& out);
[[nodiscard]] int get_cur_pack_id(std::string& out);
[[nodiscard]] int get_cur_pack_path(std::string& out);
[[nodiscard]] int get_cur_pack_subtype(std::string& out);
[[nodiscard]] int get_cur_pack_title(std::string& out);
[[nodiscard]] int get_cur_pack_created_by(std::string& out);
[[nodiscard]] int get_cur_pack_size(uint64_t& out);
[[nodiscard]] int get_cur_pack_created_on(Timestamp& out);
[[nodiscard]] int get_cur_pack_compress(int& out);
[[nodiscard]] int get_cur_pack_file_count(int& count);
[[nodiscard]] int get_cur_pack_files_size(uint64_t& out);
[[nodiscard]] int get_cur_file_full_name(std::string& out);
[[nodiscard]] int get_cur_file_name(std::string& out);
[[nodiscard]] int get_cur_file_dir(std::string& out);
[[nodiscard]] int get_cur_file_size(uint64_t& out);
[[nodiscard]] int get_cur_file_datetime(Timestamp& out);

// One file of the current pack as its description gives it.
struct PackMember {
    std::string name;  // the full stored name, folders separated by "/" (or "\" in older packs)
    uint64_t size = 0;
    Timestamp datetime = 0;
};
// Every file of the current pack in pack order, read in one walk (the file slot reads one
// file by its index, which walks the list again for each).
[[nodiscard]] int get_cur_pack_members(std::vector<PackMember>& out);

// The catalog's selections after a merge: their bookmarks close before the old catalog
// goes, and open again by id on the new one (a vanished pack empties the id; the current
// folder then is the root). The file slots close; callers open them again.
void close_selection_bookmarks();
void resolve_selections();
// Logout: every slot closes and the ids are forgotten.
void close_all_selections();

// The base name, the last folder and the folder part of a file name ("/" or "\").
std::string file_base_name(const std::string& name);
std::string file_last_folder(const std::string& name);
std::string file_folder_part(const std::string& name);

}  // namespace DataMan
