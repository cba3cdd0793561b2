#include "codec/pack_filelist.h"

#include "codec/pack_messages.h"
#include "core/dir_iter.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"

#include <sys/stat.h>
#include <cstdlib>

namespace {

// A cursor opened at a path, closed when the scope ends. Its paths begin with the name of
// the element it stands on.
class ScopedCursor {
public:
    ScopedCursor(xml& doc, unsigned short from, const char* path) : doc_(doc) {
        if (doc.open_cursor(&cursor_, from, path)) cursor_ = xml::NO_CURSOR;
    }
    ~ScopedCursor() {
        if (ok()) doc_.close_cursor(cursor_);
    }
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;
    bool ok() const { return cursor_ != xml::NO_CURSOR; }
    unsigned short get() const { return cursor_; }

private:
    xml& doc_;
    unsigned short cursor_ = xml::NO_CURSOR;
};

std::string text_at(xml& doc, unsigned short cursor, const char* path) {
    std::optional<std::string> text;
    (void)doc.get_text_dup(cursor, path, text);  // an absent element reads as empty
    return text.value_or("");
}

uint64_t number_at(xml& doc, unsigned short cursor, const char* path) {
    std::string text = text_at(doc, cursor, path);
    return std::strtoull(text.c_str(), nullptr, 10);
}

int count_at(xml& doc, unsigned short cursor, const char* path) {
    int n = 0;
    (void)doc.count(cursor, path, &n);  // none there: 0
    return n;
}

// Moves the cursor to the i-th element named by path (visited in order, so one step).
int step_to(xml& doc, unsigned short cursor, const char* path, int i) {
    return i == 0 ? doc.first(cursor, path) : doc.next(cursor, path);
}

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The size to count for a file: the one given, or the size on disk when that is 0.
uint64_t effective_size(const std::string& path, uint64_t given) {
    uint64_t size = given;
    if (size == 0 && file_get_size(path, size)) size = 0;
    return size;
}

// Replaces the folder entry's file list by a listing of its tree.
int list_folder_files(xml& doc, unsigned short entry, const std::string& folder, uint64_t& dirsize) {
    uint64_t count = 0;
    return filelist_list_folder(doc, doc.cursor_base(entry), folder, count, dirsize);
}

// The size of a folder entry's given files, written as its "dirsize" (with its count).
int sum_given_files(xml& doc, unsigned short entry, uint64_t& dirsize) {
    xml::node* folder = doc.cursor_base(entry);
    uint64_t count = 0;
    dirsize = 0;
    for (const xml::node* file : xml_nodes::children(xml_nodes::child(folder, "files"), "file")) {
        dirsize +=
            effective_size(xml_nodes::child_text(file, "fullfilename"),
                           std::strtoull(xml_nodes::child_text(file, "filesize").c_str(), nullptr, 10));
        ++count;
    }
    return xml_nodes::set_child_text(doc, folder, "no_of_dirfiles", std::to_string(count)) ||
           xml_nodes::set_child_text(doc, folder, "dirsize", std::to_string(dirsize));
}

int complete_entry(xml& doc, unsigned short entry, uint64_t& total) {
    const std::string path = without_trailing_slash(text_at(doc, entry, "file/fullfilename"));
    // One look tells a folder from a file and gives the file's size, which the entry then
    // keeps, so the list of sources need not ask again.
    struct stat st;
    const bool found = !path.empty() && ::stat(path.c_str(), &st) == 0;
    if (!found || !S_ISDIR(st.st_mode)) {
        (void)doc.delete_element(entry, "file/dir");  // a file entry may have none
        uint64_t size = number_at(doc, entry, "file/filesize");
        if (size == 0 && found && S_ISREG(st.st_mode) && st.st_size > 0) {
            size = static_cast<uint64_t>(st.st_size);
            if (doc.set_text(entry, "file/filesize", std::to_string(size).c_str())) return 1;
        }
        total += effective_size(path, size);
        return 0;
    }
    uint64_t dirsize = number_at(doc, entry, "file/dirsize");
    if (!xml_nodes::child(doc.cursor_base(entry), "files")) {
        if (list_folder_files(doc, entry, path, dirsize)) return 1;
    } else if (dirsize == 0) {
        // A listing the caller gave is kept even when it is empty or its files are: listing
        // the tree again would take in what the caller left out on purpose.
        if (sum_given_files(doc, entry, dirsize)) return 1;
    }
    if (doc.set_attr(entry, "file/dir", "yes")) return 1;
    total += dirsize;
    return 0;
}

// The files of one folder entry, named from the folder's own name on.
int folder_sources(xml& doc, unsigned short entry, const std::string& folder, std::vector<PackSource>& out) {
    const size_t slash = folder.rfind('/');
    const std::string prefix = folder + "/";
    const size_t name_from = slash == std::string::npos ? 0 : slash + 1;
    ScopedCursor files(doc, entry, "file/files");
    if (!files.ok()) return 0;  // an empty folder has nothing to pack
    const int n = count_at(doc, files.get(), "files/file");
    for (int i = 0; i < n; ++i) {
        if (step_to(doc, files.get(), "files/file", i)) return 1;
        PackSource s;
        s.path = text_at(doc, files.get(), "files/file/fullfilename");
        if (s.path.compare(0, prefix.size(), prefix) != 0) return fail(ERR_BAD_PARAMETER);
        s.name = s.path.substr(name_from);
        s.size = effective_size(s.path, number_at(doc, files.get(), "files/file/filesize"));
        out.push_back(std::move(s));
    }
    return 0;
}

// Calls visit(entry cursor) for every file entry of the list in turn; stops at the first
// failure.
template <typename Visit>
int for_each_entry(xml& doc, Visit visit) {
    ScopedCursor root(doc, 0, "filelist");
    if (!root.ok()) return fail(ERR_BAD_PARAMETER);
    const int n = count_at(doc, root.get(), "filelist/file");
    for (int i = 0; i < n; ++i) {
        if (step_to(doc, root.get(), "filelist/file", i)) return 1;
        ScopedCursor entry(doc, root.get(), "filelist/file");
        if (!entry.ok() || visit(entry.get())) return 1;
    }
    return 0;
}

}  // namespace

int filelist_type(xml& doc) {
    std::optional<std::string> text;
    if (doc.get_text_dup(0, "filelist/compress", text) || !text || text->empty()) return 1;
    int type = xml::read_int(text->c_str());
    return type == -1 ? 1 : type;
}

std::string filelist_text(xml& doc, const char* element) {
    return text_at(doc, 0, ("filelist/" + std::string(element)).c_str());
}

int filelist_list_folder(xml& doc, xml::node* entry, const std::string& folder, uint64_t& count,
                         uint64_t& dirsize) {
    count = 0;
    dirsize = 0;
    if (!entry) return fail(ERR_BAD_PARAMETER);
    // The listing holds files and links to files only (no pipes, sockets or dangling links),
    // so every file it names can be read by the build.
    std::vector<TreeEntry> tree;
    if (list_tree(folder, tree, false)) {
        pack_show_message(ERR_DIR_NOT_EXIST, folder);
        return fail(ERR_NOT_EXIST);
    }
    if (xml::node* old = xml_nodes::child(entry, "files")) xml_nodes::remove(doc, entry, old);
    xml::node* files = xml_nodes::add(doc, entry, "files");
    if (!files) return 1;
    xml::node* last = nullptr;  // appended after directly: a walk to the end per file is quadratic
    for (const TreeEntry& t : tree) {
        if (t.attributes & FILE_ATTR_FOLDER) continue;
        xml::node* file =
            last ? xml_nodes::add_after(doc, files, last, "file") : xml_nodes::add(doc, files, "file");
        last = file;
        if (!file || xml_nodes::set_child_text(doc, file, "fullfilename", t.path()) ||
            xml_nodes::set_child_text(doc, file, "filesize", std::to_string(t.size)))
            return 1;
        ++count;
        dirsize += t.size;
    }
    if (xml_nodes::set_child_text(doc, entry, "no_of_dirfiles", std::to_string(count)) ||
        xml_nodes::set_child_text(doc, entry, "dirsize", std::to_string(dirsize)))
        return 1;
    return 0;
}

int filelist_complete(xml& doc, uint64_t& total) {
    total = 0;
    return for_each_entry(doc, [&](unsigned short entry) { return complete_entry(doc, entry, total); });
}

int filelist_sources(xml& doc, std::vector<PackSource>& out) {
    out.clear();
    return for_each_entry(doc, [&](unsigned short entry) {
        const std::string path = without_trailing_slash(text_at(doc, entry, "file/fullfilename"));
        bool is_folder = false;
        if (doc.get_attr_bool(entry, "file/dir", &is_folder)) is_folder = false;
        if (is_folder) return folder_sources(doc, entry, path, out);
        PackSource s;
        s.path = path;
        s.name = path_file_name(path);
        s.size = effective_size(path, number_at(doc, entry, "file/filesize"));
        out.push_back(std::move(s));
        return 0;
    });
}
