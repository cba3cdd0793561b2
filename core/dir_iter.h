// Folder iteration with attribute and wildcard filters, and the sorted recursive listing
// of a folder tree.
#pragma once

#include "core/file_info.h"

#include <cstdint>
#include <string>
#include <vector>

struct FindHandle;

// Starts iterating folder; pattern "*" when empty; filter is a set of own attribute flags
// (0: none). The folder must pass path_is_valid (ERR_BAD_PARAMETER). A folder that cannot be read
// shows as an immediate end of iteration.
[[nodiscard]] int find_open(FindHandle*& handle, const std::string& folder, const std::string& pattern,
                            uint32_t filter);
// The next entry ("." and ".." never): full path and FileStat. With a filter an entry must
// carry one of its flags; names are matched against the pattern with letter case
// distinguished. ERR_NO_DATA at the end; ERR_BAD_PARAMETER for a null handle.
[[nodiscard]] int find_next(FindHandle* handle, std::string& full_path, FileStat& stat);
void find_rewind(FindHandle* handle);
void find_close(FindHandle* handle);

struct TreeEntry {
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t created = 0;
    uint64_t accessed = 0;
    uint64_t modified = 0;
    std::string folder;  // the folder holding the entry, without a trailing '/'
    std::string name;
    std::string path() const { return folder + "/" + name; }
};

// Every entry under folder, depth first, each folder's entries sorted by UTF-16 code
// units (case-sensitive). With include_folders a folder's entry comes just before its
// contents; without, its contents take its place. Links to folders are listed but not
// entered. Errors: invalid folder ERR_BAD_PARAMETER, not a folder ERR_NOT_EXIST, a folder unreadable
// ERR_OPEN.
[[nodiscard]] int list_tree(const std::string& folder, std::vector<TreeEntry>& out, bool include_folders);
