/*
 * Walks folders in two ways. find_open, find_next, find_rewind and find_close wrap one readdir
 * stream and filter each entry by attribute flags and a wildcard; find_open comes first, and
 * find_close frees the handle and its stream. list_tree instead recurses through list_folder and
 * collects sorted TreeEntry values. Both skip "." and ".." and describe entries through
 * file_stat_fill, using a link's target where it resolves.
 */
#include "core/dir_iter.h"

#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/utf.h"
#include "core/wildcard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <new>

// dir stays null when opendir failed, and find_next reports that as ERR_NO_DATA.
struct FindHandle {
    DIR* dir = nullptr;
    std::string folder;  // ends with '/'
    std::u16string pattern;
    uint32_t filter = 0;
};

namespace {

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// stat data of an entry: the target of a link when it has one, else the link itself.
bool stat_entry(const std::string& path, struct stat& st, bool& is_link) {
    if (lstat(path.c_str(), &st) != 0) return false;
    is_link = S_ISLNK(st.st_mode);
    if (is_link) {
        struct stat target;
        // A dangling link keeps the lstat data, so list_folder drops it as neither file nor
        // folder, while find_next still returns it.
        if (stat(path.c_str(), &target) == 0) st = target;
    }
    return true;
}

struct Listed {
    TreeEntry entry;
    std::u16string sort_key;
    bool enter = false;
};

int list_folder(const std::string& folder, std::vector<TreeEntry>& out, bool include_folders) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return fail(ERR_OPEN);
    std::vector<Listed> entries;
    for (;;) {
        // readdir returns null both at the end and on error; only errno, cleared before each call,
        // tells the two apart.
        errno = 0;
        dirent* d = readdir(dir);
        if (!d) break;
        if (is_dot_entry(d->d_name)) continue;
        std::string path = folder + "/" + d->d_name;
        struct stat st;
        bool is_link = false;
        if (!stat_entry(path, st, is_link)) continue;  // vanished meanwhile
        // Only files and folders belong in a listing: pipes, sockets, devices and dangling
        // links cannot be read like files and would fail whoever walks the list.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        FileStat fs;
        file_stat_fill(st, d->d_name, fs);
        Listed item;
        item.entry = TreeEntry{fs.attributes, fs.size, fs.created, fs.accessed, fs.modified, folder, fs.name};
        item.sort_key = utf8_to_utf16(fs.name);
        // A link to a folder carries the folder flag from its target but is not entered, so a link
        // back to an ancestor cannot make the listing recurse into itself.
        item.enter = S_ISDIR(st.st_mode) && !is_link;
        entries.push_back(std::move(item));
    }
    // A failed read must not pass for the end of the folder: the listing would be partial.
    const bool read_failed = errno != 0;
    // The stream is closed before recursing, so only one folder stream is open at any depth.
    closedir(dir);
    if (read_failed) return fail(ERR_READ);
    // The order is by code unit, so "B" (0x42) sorts before "a" (0x61).
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return a.sort_key < b.sort_key; });
    for (Listed& item : entries) {
        const bool is_folder = item.entry.attributes & FILE_ATTR_FOLDER;
        if (!is_folder || include_folders) out.push_back(item.entry);
        // Any failure below stops the whole listing; list_tree then clears what was collected.
        if (item.enter && list_folder(item.entry.path(), out, include_folders)) return 1;
    }
    return 0;
}

}  // namespace

int find_open(FindHandle*& handle, const std::string& folder, const std::string& pattern, uint32_t filter) {
    handle = nullptr;
    if (!path_is_valid(folder)) return fail(ERR_BAD_PARAMETER);
    auto* h = new (std::nothrow) FindHandle;
    if (!h) return fail(ERR_MEMORY);
    h->folder = folder + "/";
    h->pattern = utf8_to_utf16(pattern.empty() ? std::string("*") : pattern);
    h->filter = filter;
    // A failed opendir is not reported here: the handle is still returned, with dir null.
    h->dir = opendir(folder.c_str());
    handle = h;
    return 0;
}

int find_next(FindHandle* handle, std::string& full_path, FileStat& stat) {
    full_path.clear();
    if (!handle) return fail(ERR_BAD_PARAMETER);
    if (!handle->dir) return fail(ERR_NO_DATA);
    while (dirent* d = readdir(handle->dir)) {
        if (is_dot_entry(d->d_name)) continue;
        std::string path = handle->folder + d->d_name;
        struct stat st;
        bool is_link = false;
        if (!stat_entry(path, st, is_link)) continue;
        FileStat fs;
        file_stat_fill(st, d->d_name, fs);
        // An entry passes when it carries at least one of the filter's flags.
        if (handle->filter && !(fs.attributes & handle->filter)) continue;
        // The pattern "*" skips both converting the name and matching it.
        if (handle->pattern != u"*" && !wildcard_match(utf8_to_utf16(fs.name), handle->pattern, 0)) continue;
        full_path = std::move(path);
        stat = std::move(fs);
        return 0;
    }
    return fail(ERR_NO_DATA);
}

void find_rewind(FindHandle* handle) {
    if (handle && handle->dir) rewinddir(handle->dir);
}

void find_close(FindHandle* handle) {
    if (!handle) return;
    if (handle->dir) closedir(handle->dir);
    delete handle;
}

int list_tree(const std::string& folder, std::vector<TreeEntry>& out, bool include_folders) {
    out.clear();
    if (!path_is_valid(folder)) return fail(ERR_BAD_PARAMETER);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(ERR_NOT_EXIST);
    if (list_folder(folder, out, include_folders)) {
        out.clear();
        return 1;
    }
    return 0;
}
