/*
 * Makes, records and removes the private folders decrypted pack files are worked on in, and copies
 * edited files out of them. WorkFolder::create picks a fresh "<id>-<use>-<n>" name.
 * record_extracted writes each file's size and time beside the folder. Later,
 * read_extracted_record and changed_since compare that list with marks_under to find what a viewer
 * changed. copy_edits, save_copy_into and copy_file_private copy those files out, never over an
 * existing file. g_counter is shared by all WorkFolder objects in the process, so their names
 * differ.
 */
#include "client/work_folder.h"

#include "core/dir_iter.h"
#include "core/error_codes.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "platform/path_component.h"
#include "platform/temp_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// Atomic and process-wide, so WorkFolder objects created at the same time take different numbers.
std::atomic<unsigned> g_counter{0};

// mkdir -p with 0700 for what it makes.
int make_private_folders(const std::string& path) {
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 skips a leading '/': "/a/b" yields "/a", then the whole "/a/b",
        // since the last find gives npos, substr takes everything and the loop ends.
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        // An empty part, as from an empty path, is skipped and the final stat decides.
        if (partial.empty()) continue;
        // EEXIST is accepted at every level, even for a file of that name; the stat below fails
        // unless the full path is a folder.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return 1;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : 1;
}

}  // namespace

WorkFolder::~WorkFolder() {
    // A kept folder stays on disk; any other is deleted with its content.
    if (!kept_) remove();
}

std::string work_place_folder(WorkPlace place) {
    std::string folder;
    // The temporary place ignores get_temp_dir's status and returns whatever it left in folder.
    if (place == WorkPlace::viewer) return work_base_path();
    (void)get_temp_dir(folder);
    return folder;
}

int WorkFolder::create(const std::string& pack_id, const char* use, WorkPlace place) {
    // A folder this object already holds is deleted first, even one marked kept, and the keep mark
    // is reset for the new one.
    remove();
    kept_ = false;
    // The id is checked as a single path component before it is joined into a folder name.
    if (!path_component_is_valid(pack_id)) return fail(ERR_BAD_PARAMETER);
    std::string base;
    if (place == WorkPlace::viewer ? work_base_dir(base) : get_temp_dir(base))
        return fail(ERR_CANT_CREATE_DIR);
    // Up to 1000 names are tried: EEXIST moves on to the next counter value, and any other mkdir
    // error stops at once. With the counter at 5, pack "abc" and use "view", the name is
    // "<base>/abc-view-6".
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate =
            base + "/" + pack_id + "-" + use + "-" + std::to_string(g_counter.fetch_add(1) + 1);
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            (void)::chmod(candidate.c_str(), 0700);
            path_ = candidate;
            return 0;
        }
        if (errno != EEXIST) break;
    }
    return fail(ERR_CANT_CREATE_DIR);
}

void WorkFolder::remove() {
    if (path_.empty()) return;
    {
        // The deletions' statuses are dropped, and the guard spans only these calls, so remove
        // leaves the last error as it found it.
        const LastErrorGuard keep;
        (void)temp_tree_delete(path_);
        (void)file_delete(path_ + EXTRACTED_SUFFIX);
    }
    // Clearing the path makes a second remove, or the destructor, do nothing.
    path_.clear();
}

namespace {

constexpr const char* RECORD_HEADER = "cofferette-extracted 1";
// A folder name holds at most 255 bytes; " (n)" may still be added to this many.
constexpr size_t kSavedFolderNameBytes = 240;

}  // namespace

int WorkFolder::record_extracted(const std::string& title) {
    if (path_.empty()) return fail(ERR_BAD_PARAMETER);
    // One line a file; names of pack members hold no control characters, and a title that
    // could not name a folder is not needed.
    std::string text = std::string(RECORD_HEADER) + "\n";
    // A title that is not a valid path component is left out of the record.
    if (path_component_is_valid(title)) text += "title\t" + title + "\n";
    // A record without what a folder holds would show its files as new at the next start,
    // not as the extracted ones.
    std::map<std::string, FileMark> marks;
    // If the folder cannot be listed whole, no record is written and 1 is returned.
    if (marks_under(path_, marks)) return 1;
    for (const auto& [rel, mark] : marks) {
        // A name with a tab or newline would break the line format, so it is skipped;
        // changed_since will then report that file as new.
        if (rel.find_first_of("\t\n") != std::string::npos) continue;
        text += "file\t" + std::to_string(mark.size) + "\t" + std::to_string(mark.mtime_sec) + "\t" +
                std::to_string(mark.mtime_nsec) + "\t" + rel + "\n";
    }
    // Each file line is "file", size, seconds, nanoseconds and relative path, joined by tabs: a
    // 12-byte file with time 100 s 5 ns gives "file\t12\t100\t5\tdocs/a.txt".
    return file_write_all(path_ + EXTRACTED_SUFFIX, text);
}

int read_extracted_record(const std::string& record, std::map<std::string, FileMark>& marks,
                          std::string& title) {
    marks.clear();
    title.clear();
    std::string text;
    // Records over 64 MiB, or unreadable ones, give 1 with the reader's error.
    if (file_read_all(record, text, 64u << 20)) return 1;
    std::istringstream in(text);
    std::string line;
    // The first line must equal the header exactly; otherwise ERR_BAD_DATA.
    if (!std::getline(in, line) || line != RECORD_HEADER) return fail(ERR_BAD_DATA);
    while (std::getline(in, line)) {
        if (line.rfind("title\t", 0) == 0) {
            // substr(6) drops the 6 characters of "title\t"; a later title line replaces an
            // earlier one.
            title = line.substr(6);
            continue;
        }
        std::istringstream fields(line);
        std::string kind, rel;
        FileMark mark;
        // Recorded marks describe plain files, so present is set to let them compare equal with
        // mark_of's results.
        mark.present = true;
        // A file line needs "file", then size, seconds and nanoseconds, each followed by a single
        // tab, and a non-empty path taking the rest of the line. Other lines are skipped, and a
        // repeated path keeps its last values.
        if (std::getline(fields, kind, '\t') && kind == "file" && fields >> mark.size &&
            fields.get() == '\t' && fields >> mark.mtime_sec && fields.get() == '\t' &&
            fields >> mark.mtime_nsec && fields.get() == '\t' && std::getline(fields, rel) && !rel.empty())
            marks[rel] = mark;
    }
    // A title the writer would not have stored is dropped.
    if (!path_component_is_valid(title)) title.clear();
    return 0;
}

int marks_under(const std::string& folder, std::map<std::string, FileMark>& out) {
    out.clear();
    std::vector<TreeEntry> entries;
    if (list_tree(folder, entries, false)) return 1;
    // Skips "<folder>/" in each entry's path: folder "/w/x" and entry "/w/x/d/a.txt" give
    // "d/a.txt".
    const size_t base = folder.size() + 1;
    for (const TreeEntry& e : entries) {
        const std::string path = e.path();
        const FileMark mark = mark_of(path);
        // Only entries mark_of finds to be plain files are kept, so folders and links are left
        // out.
        if (mark.present) out[path.substr(base)] = mark;
    }
    return 0;
}

int changed_since(const std::string& folder, const std::map<std::string, FileMark>& recorded,
                  std::vector<std::string>& out) {
    out.clear();
    std::map<std::string, FileMark> now;
    if (marks_under(folder, now)) return 1;
    for (const auto& [rel, mark] : now) {
        auto it = recorded.find(rel);
        // A file counts when it was not recorded or its mark differs in any field. Recorded files
        // that are now gone are not reported.
        if (it == recorded.end() || !(it->second == mark)) out.push_back(rel);
    }
    return 0;
}

int make_new_folder(const std::string& parent, const std::string& name, std::string& made) {
    for (int n = 0; n < 1000; ++n) {
        // n = 0 tries the name itself, then "name (1)" up to "name (999)". Any mkdir error but
        // EEXIST stops; all taken gives ERR_FILE_EXISTS.
        std::string candidate = parent + "/" + (n == 0 ? name : name + " (" + std::to_string(n) + ")");
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            made = candidate;
            return 0;
        }
        if (errno != EEXIST) return fail(ERR_CANT_CREATE_DIR);
    }
    return fail(ERR_FILE_EXISTS);
}

int copy_edits(const std::string& from, const std::vector<std::string>& files, const std::string& parent,
               const std::string& name, std::string& made) {
    if (make_new_folder(parent, name, made)) return 1;
    for (const std::string& rel : files) {
        // Each '/' in rel makes the folder up to it: "a/b/c.txt" makes made/a, then made/a/b.
        // EEXIST is accepted, since an earlier file may have made it.
        for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1)) {
            const std::string sub = made + "/" + rel.substr(0, at);
            if (::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) return fail(ERR_CANT_CREATE_DIR);
        }
        // A failure returns at once, leaving the new folder with what was copied so far.
        if (copy_file_private(from + "/" + rel, made + "/" + rel)) return 1;
    }
    return 0;
}

std::string saved_folder_name(const std::string& title, const std::string& pack_id) {
    // 240 bytes leave room for " (999)" within 255; a 241-byte title falls back to the id.
    return path_component_is_valid(title) && title.size() <= kSavedFolderNameBytes ? title : pack_id;
}

int member_path_in(const std::string& folder, const std::string& member, std::string& out) {
    out.clear();
    // A leading separator would make the member an absolute path.
    if (member.empty() || member.front() == '/' || member.front() == '\\') return fail(ERR_BAD_PARAMETER);
    std::string joined = folder;
    size_t at = 0;
    // Stored names use '/' (or '\' from older packs) between folders; every component must
    // be one valid name.
    while (at <= member.size()) {
        // Looping while at <= size means a trailing separator yields an empty last part, which
        // goes through the check too. "a/b" gives "a" and "b", then at = 4 ends the loop.
        size_t end = member.find_first_of("/\\", at);
        if (end == std::string::npos) end = member.size();
        std::string part = member.substr(at, end - at);
        if (!path_component_is_valid(part)) return fail(ERR_BAD_PARAMETER);
        // Both separators become '/': "x\\y.txt" in "/w" gives "/w/x/y.txt".
        joined += "/" + part;
        at = end + 1;
    }
    out = joined;
    return 0;
}

int recovery_folder(std::string& out) {
    std::string base;
    // Only absolute values count; a relative XDG_DATA_HOME falls through to HOME, and a relative
    // HOME fails.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return fail(ERR_CANT_CREATE_DIR);
    }
    out = base + "/Quillmark/Cofferette/Recovered";
    // Missing levels are made 0700; the chmod below also sets the last folder to 0700 when it
    // already existed.
    if (make_private_folders(out)) return fail(ERR_CANT_CREATE_DIR);
    (void)::chmod(out.c_str(), 0700);
    return 0;
}

int save_copy_into(const std::string& file, const std::string& folder, std::string& saved) {
    saved.clear();
    size_t slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // A leading dot does not start an extension: ".profile" gets copies named ".profile (1)",
    // while "notes.txt" gets "notes (1).txt".
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = folder + "/" + (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
        if (copy_file_private(file, candidate)) {
            // Only a taken name moves on to the next number; any other copy error stops.
            if (get_last_error() == ERR_FILE_EXISTS) continue;
            return 1;
        }
        saved = candidate;
        return 0;
    }
    return fail(ERR_FILE_EXISTS);
}

int copy_file_private(const std::string& file, const std::string& target) {
    // Claimed first, so a file that appears meanwhile is never replaced; the copy keeps the
    // claimed file's mode.
    int fd = ::open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL with O_NOFOLLOW refuses any existing name, a link included, and reports it as
    // ERR_FILE_EXISTS.
    if (fd < 0) return fail(errno == EEXIST ? ERR_FILE_EXISTS : ERR_CANT_CREATE_FILE);
    ::close(fd);
    if (file_copy(file, target)) {
        // The claimed file is unlinked under the guard, so the last error stays the one file_copy
        // set.
        const LastErrorGuard keep;
        ::unlink(target.c_str());
        return 1;
    }
    return 0;
}

FileMark mark_of(const std::string& path) {
    FileMark m;
    struct stat st;
    // lstat does not follow links; a link or any non-regular file gives present false, which never
    // equals a recorded mark.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return m;
    m.present = true;
    m.mtime_sec = st.st_mtim.tv_sec;
    m.mtime_nsec = st.st_mtim.tv_nsec;
    m.size = static_cast<uint64_t>(st.st_size);
    return m;
}

std::string extension_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // Gives empty when there is no dot, the last dot is in a folder name ("/a.b/c"), or the name
    // starts with it ("/x/.bashrc"); "/x/r.tar.gz" gives ".gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return {};
    return path.substr(dot);
}
