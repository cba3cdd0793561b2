/*
 * Walks one backup line's folder on disk into plan items and collects what it leaves out.
 * walk_backup_line opens the folder and hands the descriptor to a Walker. The Walker lists each
 * folder's names, stats each entry without following links and recurses into subfolders through
 * descriptors. The first hard error is kept in the LineWalk and stops the walk. After a complete
 * walk, companion folders of saved web pages are taken out and files are filtered by the line's
 * include and exclude masks; walk_backup_lines runs this for every line and merges items, long
 * titles and reports into the planner's input.
 */
#include "client/local_walk.h"

#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/html_companion.h"
#include "core/time_format.h"
#include "core/utf.h"
#include "core/wildcard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>

namespace {

// Byte limit for a long title; walk_backup_lines cuts longer titles to this many bytes.
constexpr std::size_t LONG_TITLE_MAX = 3584;

// A name the coffer can carry: valid UTF-8 and no backslash (the long titles' separator).
bool name_is_storable(const std::string& name) {
    // The round trip through UTF-16 gives back the same bytes only for valid UTF-8, so any
    // difference marks the name as not storable.
    return name.find('\\') == std::string::npos && utf16_to_utf8(utf8_to_utf16(name)) == name;
}

// Stored times have whole seconds; the nanoseconds are cut, never rounded.
std::string datetime_text(const struct stat& st) {
    // Only tv_sec is passed, with zero nanoseconds, so the fraction is dropped: 10.9 seconds is
    // stored as 10.
    return time_format(timestamp_from_timespec(static_cast<long long>(st.st_mtim.tv_sec), 0));
}

bool is_html_name(const std::string& name) {
    // Compares the tail case-insensitively for ASCII letters only, so "Page.HTM" counts and
    // "page.xhtml" does not.
    auto ends = [&](std::string_view suffix) {
        if (name.size() < suffix.size()) return false;
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = name[name.size() - suffix.size() + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != suffix[i]) return false;
        }
        return true;
    };
    return ends(".html") || ends(".htm");
}

class Walker {
public:
    Walker(const BackupLine& line, LineWalk& out) : line_(line), out_(out) {}

    // Takes ownership of dir_fd: fdopendir adopts it and closedir closes it, and it is closed
    // directly when fdopendir fails.
    void walk(int dir_fd, const std::string& folder, const std::string& relative) {
        DIR* dir = fdopendir(dir_fd);
        if (!dir) {
            close(dir_fd);
            return line_error(folder, ERR_OPEN, "cannot be read");
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error; clearing errno before each call
        // lets the check after the loop tell the two apart.
        errno = 0;
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
            errno = 0;
        }
        if (errno != 0) {
            closedir(dir);
            return line_error(folder, ERR_READ, "cannot be read");
        }
        // Names in byte order, so reports come out the same on every run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // A failure deep in a subfolder sets line_failed, which breaks this loop and every
            // enclosing one as the recursion unwinds.
            if (out_.line_failed) break;
            entry(dirfd(dir), folder, relative, name);
        }
        closedir(dir);
    }

private:
    void entry(int dir_fd, const std::string& folder, const std::string& relative, const std::string& name) {
        // Avoids a double slash under the root: "/" and "etc" give "/etc".
        const std::string full = folder == "/" ? "/" + name : folder + "/" + name;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW stats the link itself, so a link is reported below and never
        // followed.
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return;  // gone since the listing
            return line_error(full, ERR_READ, "cannot be read");
        }
        if (S_ISLNK(st.st_mode)) return skip(full, ERR_BAD_PARAMETER, "symbolic link");
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            return skip(full, ERR_BAD_PARAMETER, "not a regular file");
        if (!name_is_storable(name)) return skip(full, ERR_BAD_PARAMETER, "name not storable");
        const bool folder_entry = S_ISDIR(st.st_mode);
        // Without sub folders, a folder entry is kept only when its owner cannot write it or its
        // name starts with a dot; files pass on.
        if (!line_.subdir && folder_entry) {
            // Without sub folders only entries with one of the archive, read-only, hidden
            // and system attributes are listed; a regular file always counts as archive.
            const bool read_only = (st.st_mode & S_IWUSR) == 0;
            if (!read_only && name[0] != '.') return;
        }
        PlanItem item;
        item.pack_type = folder_entry ? "folder" : "pack";
        item.title = name;
        item.file_path = relative;
        item.file_datetime = datetime_text(st);
        item.fullfilename = full;
        // Example: folder_id "F1", relative "a/b" and name "c.txt" give "F1\a\b\c.txt"; at the top
        // level relative is empty and the result is "F1\c.txt".
        item.long_title =
            line_.folder_id + (relative.empty() ? "" : "\\" + backslashed(relative)) + "\\" + name;
        if (!folder_entry) {
            item.file_size = static_cast<uint64_t>(st.st_size);
            item.has_file_size = true;
            // BACKUP_FILE_SIZE_LIMIT is 2^32 - 1, so a file of exactly 4 GiB is already refused;
            // its long title is kept so that its coffer copy stays.
            if (item.file_size > BACKUP_FILE_SIZE_LIMIT) {
                out_.kept_long_titles.push_back(item.long_title);
                return skip(full, ERR_BUFFER_LENGTH, "4 GiB or larger");
            }
        }
        // The folder's item is pushed before its contents are walked, so a folder always comes
        // before its entries in the list.
        out_.items.push_back(std::move(item));
        if (folder_entry && line_.subdir) {
            // O_NOFOLLOW makes the open fail if the entry has become a link since the fstatat;
            // walk takes over the new descriptor.
            const int child = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) return line_error(full, ERR_OPEN, "cannot be read");
            // Relative paths use "/" and grow by one level per step: "a", then "a/b".
            walk(child, full, relative.empty() ? name : relative + "/" + name);
        }
    }

    static std::string backslashed(std::string text) {
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }

    // An entry-level problem: it is recorded and the walk goes on.
    void skip(const std::string& path, int code, const char* what) {
        out_.skipped.push_back({path, code, what});
    }

    // Only the first line problem is kept; later ones are dropped because the walk is already
    // stopping.
    void line_error(const std::string& path, int code, const char* what) {
        if (out_.line_failed) return;
        out_.line_failed = true;
        out_.line_problem = {path, code, what};
    }

    const BackupLine& line_;
    LineWalk& out_;
};

// A saved web page takes its companion folder into its own pack: the folder and what lies
// below it leave the walk.
void remove_companion_folders(std::vector<PlanItem>& items) {
    // Example: a page "/d/page.html" whose companion is "/d/page_files" removes "/d/page_files"
    // and "/d/page_files/img.png" but keeps "/d/page_files2", because a longer path must have '/'
    // right after the companion's prefix.
    std::vector<std::string> companions;
    for (const PlanItem& item : items) {
        if (item.is_folder() || !is_html_name(item.title)) continue;
        std::string companion = html_companion_folder(item.fullfilename);
        if (!companion.empty()) companions.push_back(companion);
    }
    if (companions.empty()) return;
    std::erase_if(items, [&](const PlanItem& item) {
        for (const std::string& c : companions)
            if (item.fullfilename == c ||
                (item.fullfilename.size() > c.size() && item.fullfilename.compare(0, c.size(), c) == 0 &&
                 item.fullfilename[c.size()] == '/'))
                return true;
        return false;
    });
}

bool taken_by_masks(const BackupLine& line, const std::string& name) {
    // Include masks, when the line has any, must match at least one; after that no exclude mask
    // may match. Both compare without case, so an exclude "*.TMP" also drops "a.tmp".
    if (line.has_includes) {
        const bool included = std::any_of(
            line.includes.begin(), line.includes.end(),
            [&](const std::string& mask) { return wildcard_match_utf8(name, mask, WILDCARD_NOCASE); });
        if (!included) return false;
    }
    return std::none_of(line.excludes.begin(), line.excludes.end(), [&](const std::string& mask) {
        return wildcard_match_utf8(name, mask, WILDCARD_NOCASE);
    });
}

}  // namespace

std::string html_companion_folder(const std::string& page) {
    std::string companion = page;
    // find_html_companion_dir rewrites the page path in place into its companion's path; a nonzero
    // result means there is none, and empty is returned.
    if (find_html_companion_dir(companion)) return {};
    struct stat st;
    // Only a real folder travels with the page; a link is never followed.
    if (lstat(companion.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return companion;
}

LineWalk walk_backup_line(const BackupLine& line) {
    LineWalk out;
    // A folder not on this system fails the line before anything is opened.
    if (!is_local_line_folder(line.dirname)) {
        out.line_failed = true;
        out.line_problem = {line.dirname, ERR_BAD_PARAMETER, "not a folder of this system"};
        return out;
    }
    // Trailing slashes are stripped, but a lone "/" stays: "/data//" becomes "/data".
    std::string folder = line.dirname;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        out.line_failed = true;
        // ENOTDIR reads as a bad parameter, ENOENT as missing, and any other errno as unreadable;
        // the last two share ERR_NOT_EXIST.
        out.line_problem = {folder, errno == ENOTDIR ? ERR_BAD_PARAMETER : ERR_NOT_EXIST,
                            errno == ENOTDIR  ? "not a folder"
                            : errno == ENOENT ? "missing"
                                              : "cannot be read"};
        return out;
    }
    Walker(line, out).walk(fd, folder, "");
    // A failed line returns no items, so an incomplete list never reaches the planner.
    if (out.line_failed) {
        out.items.clear();
        return out;
    }
    // Companions are removed before the masks, so a page that a mask then excludes has still taken
    // its companion folder out of the list.
    if (line.subdir) remove_companion_folders(out.items);
    std::erase_if(out.items, [&](const PlanItem& item) {
        // The masks test only file titles; folder items always stay.
        return !item.is_folder() && !taken_by_masks(line, item.title);
    });
    return out;
}

std::string local_file_datetime(const std::string& path) {
    struct stat st;
    // lstat reads the link's own time, not its target's; any failure gives an empty text.
    if (lstat(path.c_str(), &st) != 0) return {};
    return datetime_text(st);
}

void walk_backup_lines(const std::vector<BackupLine>& lines, const std::string& prefix, PlanInput& input,
                       std::vector<std::string>& skipped_lines, std::vector<std::string>& skipped_entries) {
    for (const BackupLine& line : lines) {
        if (line.folder_id.empty()) {
            // A line of another system that never had a folder.
            skipped_lines.push_back(line.dirname + ": not a folder of this system");
            continue;
        }
        // The prefix is recorded for every line with a folder id, including lines whose walk then
        // fails.
        input.line_folder_paths[line.folder_id] = prefix;
        LineWalk walk = walk_backup_line(line);
        // Entry reports are taken even from a line that failed.
        for (const WalkProblem& p : walk.skipped) skipped_entries.push_back(p.path + ": " + p.what);
        if (walk.line_failed) {
            // A failed line's folder is marked frozen, and none of its items are added.
            input.frozen_line_folders.insert(line.folder_id);
            std::string why = line.dirname + ": " + walk.line_problem.what;
            // The inner path is added only when the problem lies elsewhere than the line's folder,
            // e.g. "/data: cannot be read (/data/sub)".
            if (walk.line_problem.path != line.dirname) why += " (" + walk.line_problem.path + ")";
            skipped_lines.push_back(why);
            continue;
        }
        // Kept titles go in through fold_long_title, so the set holds them in that form.
        for (const std::string& t : walk.kept_long_titles) input.kept_long_titles.insert(fold_long_title(t));
        for (PlanItem& item : walk.items) {
            // Titles over 3584 bytes are cut to that many bytes before the item moves into the
            // local list.
            if (item.long_title.size() > LONG_TITLE_MAX) item.long_title.resize(LONG_TITLE_MAX);
            input.local.push_back(std::move(item));
        }
    }
}
