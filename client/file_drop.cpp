#include "client/file_drop.h"

#include "client/client_document.h"
#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/local_sources.h"
#include "client/local_walk.h"
#include "client/pack_order.h"
#include "client/pack_requests.h"
#include "codec/pack_filelist.h"
#include "core/error_codes.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

namespace DataMan {
namespace {

constexpr const char* SUBTYPE_FILE = "file";

// What a packed file was when the pack was built: a move removes it only when it still is.
struct Original {
    std::string path;
    std::string root;    // the dropped path it came from
    bool plain = false;  // a plain file, not a link, with no link between it and its root
    off_t size = 0;
    timespec modified{};
};

bool lstat_plain(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// No component from the root down to the path is a link (the root included).
bool reached_without_links(const std::string& root, const std::string& path) {
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    if (path == root) return true;
    size_t at = root.size();
    while (at != std::string::npos) {
        const size_t next = path.find('/', at + 1);
        const std::string part = path.substr(0, next);
        if (::lstat(part.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
        at = next;
    }
    return true;
}

Original snapshot(const std::string& path, const std::string& root) {
    Original o{path, root};
    struct stat st;
    if (!reached_without_links(root, path) || !lstat_plain(path, st)) return o;
    o.plain = true;
    o.size = st.st_size;
    o.modified = st.st_mtim;
    return o;
}

bool unchanged(const Original& o) {
    struct stat st;
    return o.plain && reached_without_links(o.root, o.path) && lstat_plain(o.path, st) &&
           st.st_size == o.size && st.st_mtim.tv_sec == o.modified.tv_sec &&
           st.st_mtim.tv_nsec == o.modified.tv_nsec;
}

// Removes the folders between the removed files and their dropped roots that the move left
// empty, deepest first, the roots included. Folders that were empty before are not the
// move's and stay. How many were removed.
size_t remove_emptied_folders(const std::vector<const Original*>& removed) {
    std::set<std::string> folders;
    for (const Original* o : removed) {
        std::string folder = o->path;
        while (folder.size() > o->root.size()) {
            folder.resize(folder.rfind('/'));
            if (folder.size() < o->root.size()) break;
            folders.insert(folder);
        }
    }
    std::vector<std::string> deepest_first(folders.begin(), folders.end());
    std::sort(deepest_first.begin(), deepest_first.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    size_t count = 0;
    for (const std::string& folder : deepest_first) {
        struct stat st;
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::rmdir(folder.c_str()) == 0) ++count;
    }
    return count;
}

// The root of a packed file: the dropped path it is, or lies in.
std::string root_of(const std::string& path, const std::vector<std::string>& roots) {
    for (const std::string& r : roots)
        if (path == r ||
            (path.size() > r.size() && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/'))
            return r;
    return path;
}

int build_order(const std::vector<std::string>& paths, int compress_method, PackOrder& order,
                FileDropReport& report, bool& single_file, size_t& members) {
    order.owner = text_at(BM_COFFER, "coffer/coffer_id");
    order.compress = compress_method;
    LocalSources given = collect_local_sources(paths);
    report.skipped = std::move(given.skipped);
    report.left_out = std::move(given.left_out);
    auto add = [&](const LocalSource& source) {
        if (std::find(report.packed.begin(), report.packed.end(), source.path) != report.packed.end()) return;
        order.entries.push_back(PackEntry::of(source));
        report.packed.push_back(source.path);
        members += files_to_pack(source);
    };
    bool first_is_file = false;
    for (const LocalSource& source : given.sources) {
        if (report.packed.empty()) {
            first_is_file = !source.folder;
            order.title = source.name;
        }
        add(source);
        if (source.folder) continue;
        // A saved web page brings its folder, walked as any folder inside a tree.
        const std::string companion = html_companion_folder(source.path);
        LocalSource folder;
        if (!companion.empty() && collect_local_source(companion, folder, report.left_out)) add(folder);
    }
    single_file = report.packed.size() == 1 && first_is_file;
    return 0;
}

}  // namespace

int new_pack_from_files(const std::vector<std::string>& paths, const std::string& folder_id,
                        int compress_method, bool move, ProgressCallback progress,
                        FileDropReport* report_out) {
    FileDropReport report;
    PackOrder order;
    bool single_file = false;
    size_t members = 0;
    if (build_order(paths, compress_method, order, report, single_file, members)) return 1;
    if (report_out) *report_out = report;
    if (report.packed.empty()) return fail(ERR_NOT_EXIST);
    // Folders whose every entry was left out: the report says why, and nothing is built.
    if (!report.left_out.empty() && members == 0) return fail(ERR_NOT_EXIST);

    // The files as they are now, before they are read into the pack.
    std::vector<Original> originals;
    if (move) {
        std::vector<PackSource> sources;
        if (pack_order_files(order, sources)) return 1;
        for (const PackSource& s : sources)
            originals.push_back(snapshot(s.path, root_of(s.path, report.packed)));
    }

    std::string pack_file;
    if (build_pack(order, pack_file, progress)) return 1;
    const int stored = new_pack(pack_file, folder_id, single_file ? SUBTYPE_FILE : std::string(), progress);
    {
        const LastErrorGuard keep;
        (void)file_delete(pack_file);
    }
    if (stored) return 1;

    if (move) {
        std::vector<const Original*> removed;
        for (const Original& o : originals) {
            if (unchanged(o) && ::unlink(o.path.c_str()) == 0)
                removed.push_back(&o);
            else
                ++report.kept_files;
        }
        report.removed_files = removed.size();
        report.removed_folders = remove_emptied_folders(removed);
    }
    if (report_out) *report_out = report;
    return 0;
}

}  // namespace DataMan
