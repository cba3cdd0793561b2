#include "client/restore_run.h"

#include "client/client_document.h"
#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/damaged_packs.h"
#include "client/pack_requests.h"
#include "codec/pack_file.h"
#include "codec/placement_batch.h"
#include "core/dir_ops.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr const char* TAG = "DataMan::run_restore";
// The summary's texts: packs refused as unsafe, packs left out by design.

// What stands at a local path, looked at itself (a link is never followed).
struct LocalFile {
    bool found = false;
    bool link = false;
    bool regular = false;
    bool folder = false;
    Timestamp modified = 0;
};

LocalFile look_at(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {};
    return LocalFile{true, S_ISLNK(st.st_mode), S_ISREG(st.st_mode), S_ISDIR(st.st_mode),
                     timestamp_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

// Whole seconds since 1601: stored times carry no fraction.
int64_t whole_seconds(Timestamp t) {
    return static_cast<int64_t>(t / 10000000);
}

// Whether a plain local file (a link is refused later, never followed) was written after
// the stored time, to the second. A stored time that cannot be read counts as older than
// any file.
bool local_is_newer(const LocalFile& local, Timestamp stored) {
    return local.regular && whole_seconds(local.modified) > whole_seconds(stored);
}

// The items' local files as the run found them at its start: the extraction's own check
// of each target still refuses what is no plain file when it comes to it.
using LocalFiles = std::unordered_map<std::string, LocalFile>;

// Drops the items whose local file already has the stored time (compared as stored times
// are written, to the second, so a restored file never looks changed for its fraction of a
// second), and, unless newer files are to be replaced, those whose local file is newer
// (named in kept). The others' local files go to `locals`.
void drop_unchanged(std::vector<RestoreItem>& items, bool replace_newer, std::vector<std::string>& kept,
                    LocalFiles& locals) {
    std::erase_if(items, [&](const RestoreItem& item) {
        const LocalFile local = look_at(item.fullfilename);
        locals[item.fullfilename] = local;
        if (!local.found || local.folder) return false;
        if (time_format(local.modified) == item.file_datetime) return true;
        if (replace_newer || !local_is_newer(local, time_parse(item.file_datetime))) return false;
        kept.push_back(item.fullfilename);
        return true;
    });
}

enum class FolderResult { Ready, Link, Failed };

// Opens (making it when missing) each of the item's folders below the open line folder,
// one part at a time and never through a link, so nothing planted on the way can take the
// files elsewhere; on Ready, `folder_fd` is the item's folder (the line folder's own handle
// when the item lies in it). On Failed, `failed` names the folder that could not be made.
FolderResult open_item_folders(int line_fd, const RestoreItem& item, std::string& failed, int& folder_fd) {
    folder_fd = -1;
    failed = item.line_folder;
    int dir = line_fd;  // closed here once it is not the line folder's
    auto close_own = [&] {
        if (dir != line_fd) ::close(dir);
    };
    for (const std::string& name : item.folders) {
        failed += "/" + name;
        int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0 && errno == ENOENT) {
            if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
                close_own();
                return FolderResult::Failed;
            }
            sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        struct stat st;
        const bool link =
            sub < 0 && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        close_own();
        if (sub < 0) return link ? FolderResult::Link : FolderResult::Failed;
        dir = sub;
    }
    folder_fd = dir;
    return FolderResult::Ready;
}

// Whether an open folder (its status taken when it was opened) is still the one its path
// leads to: moved away or replaced, it is not where the user looks for the files.
bool still_at_path(const struct stat& opened, const std::string& path) {
    struct stat now;
    return ::stat(path.c_str(), &now) == 0 && opened.st_dev == now.st_dev && opened.st_ino == now.st_ino;
}

bool still_at_path(int fd, const std::string& path) {
    struct stat opened;
    return ::fstat(fd, &opened) == 0 && still_at_path(opened, path);
}

// The line folders of a run, each opened once (made when missing) and kept open for the
// items below it; and the last item's folder, kept open for the next items of that folder
// (items come folder by folder), which the extraction writes into through it. A folder kept
// open is used only while it is still the one at its path.
class LineFolders {
public:
    LineFolders() = default;
    LineFolders(const LineFolders&) = delete;
    LineFolders& operator=(const LineFolders&) = delete;
    ~LineFolders() {
        close_item_folder();
        for (const auto& [path, fd] : open_) ::close(fd);
    }

    // Makes the item's folders below its line's folder; folder_fd is the item's folder, open
    // until the next call. A line folder kept open that fails the item (taken away
    // meanwhile) is opened afresh once.
    FolderResult make_item_folder(const RestoreItem& item, std::string& failed, int& folder_fd) {
        std::string key = item.line_folder;
        for (const std::string& name : item.folders) key += "/" + name;
        if (item_fd_ >= 0 && key == item_key_ && still_at_path(item_status_, key)) {
            folder_fd = item_fd_;
            return FolderResult::Ready;
        }
        close_item_folder();
        for (const bool fresh : {false, true}) {
            const int line = line_folder(item.line_folder, fresh);
            failed = item.line_folder;
            if (line < 0) return FolderResult::Failed;
            const FolderResult result = open_item_folders(line, item, failed, folder_fd);
            if (result == FolderResult::Ready) {
                if (::fstat(folder_fd, &item_status_) != 0) item_status_ = {};  // never matches
                item_fd_ = folder_fd;
                item_owned_ = folder_fd != line;
                item_key_ = std::move(key);
            }
            if (result != FolderResult::Failed) return result;
        }
        return FolderResult::Failed;
    }

private:
    void close_item_folder() {
        if (item_fd_ >= 0 && item_owned_) ::close(item_fd_);
        item_fd_ = -1;
        item_key_.clear();
    }

    int line_folder(const std::string& path, bool fresh) {
        const auto it = open_.find(path);
        if (it != open_.end()) {
            if (!fresh && still_at_path(it->second, path)) return it->second;
            if (it->second == item_fd_) close_item_folder();
            ::close(it->second);
            open_.erase(it);
        }
        if (!dir_exists(path) && dir_create(path) && !dir_exists(path)) return -1;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) open_.emplace(path, fd);
        return fd;
    }

    std::unordered_map<std::string, int> open_;
    int item_fd_ = -1;
    bool item_owned_ = false;     // the item's folder is not a line folder's handle
    struct stat item_status_ {};  // the item's folder as it was opened
    std::string item_key_;
};

// A member name may name a file in a sub folder (a saved page's companion folder), but
// every part of it must be a plain name.
bool member_name_is_plain(const std::string& name) {
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        if (!path_component_is_valid(std::string_view(name).substr(start, slash - start))) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// The reason a received pack's members must not be extracted, or null.
const char* unsafe_member_names(const std::vector<PackMember>& members) {
    for (const PackMember& m : members)
        if (!member_name_is_plain(m.name)) return "a file name in the pack is not a plain name";
    return nullptr;
}

// The first member whose local file in the folder is newer than the pack's copy (a saved
// page's companion files too); empty when none. Looked at now, when the pack's turn comes,
// not at the run's start: a file the user saved meanwhile is newer work too.
std::string newer_member_file(const std::vector<PackMember>& members, const std::string& folder) {
    for (const PackMember& m : members) {
        const std::string path = folder + "/" + m.name;
        if (local_is_newer(look_at(path), m.modified)) return path;
    }
    return {};
}

class RestoreRun {
public:
    RestoreRun(ProgressBar* bar, RestoreReport& report, bool replace_newer, ProgressCallback progress)
        : bar_(bar), report_(report), replace_newer_(replace_newer), progress_(progress) {
        // The files go to their places at the run's end: one the user wrote or changed
        // meanwhile is newer work too, kept unless newer files are to be replaced.
        if (!replace_newer_) placement_.keep_places_changed_meanwhile();
    }

    int run(xml& defs, unsigned short cursor) {
        const xml::node* backup = defs.cursor_base(cursor);
        std::vector<BackupLine> lines;
        std::string prefix;
        if (!backup || read_backup_lines(defs, cursor, lines) ||
            DataMan::backup_destination_prefix(xml_nodes::child_text(backup, "destination_id"), prefix))
            return fail(ERR_BAD_DATA);
        progress_set_range(bar_, 0, 100);
        progress_set_step(bar_, 1);
        progress_set_pos(bar_, 0);

        std::vector<RestoreItem> items;
        build_restore_list(DataMan::doc().cursor_base(DataMan::bookmark(DataMan::BM_CATALOG)), lines, prefix,
                           items, report_.skipped);
        progress_set_pos(bar_, 1);
        progress_set_pos(bar_, 2);
        drop_unchanged(items, replace_newer_, report_.kept_newer, locals_);

        const int result = restore_items(items);
        report_.partial = !report_.kept_newer.empty();
        show_summary();
        if (result) return 1;
        if (refused() > 0) return fail(ERR_FAILED);
        return 0;
    }

private:
    int restore_items(const std::vector<RestoreItem>& items) {
        const int n = static_cast<int>(items.size());
        if (n > 0 && DataMan::unmask_coffer_key(key_)) return stop(get_last_error());
        for (int i = 1; i <= n; ++i) {
            if (restore_item(items[i - 1])) {
                // The packs restored before the failure stay restored.
                const LastErrorGuard keep;
                (void)place_restored();
                return 1;
            }
            progress_set_pos(bar_, 2 + static_cast<int>((98LL * i) / n));
        }
        if (place_restored()) return stop(ERR_FAILED);
        progress_set_pos(bar_, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        progress_set_pos(bar_, 0);
        return 0;
    }

    // The run's files, decoded beside their places, put there together: two flushes of the
    // disk for the whole run instead of two for every pack.
    int place_restored() {
        const int result = placement_.commit();
        for (const std::string& kept : placement_.kept()) {
            trace(TAG, "%s kept: changed while the run went on", kept.c_str());
            report_.kept_newer.push_back(kept);
        }
        if (result == 0) return 0;
        trace_error(TAG, "the restored files cannot be put in place");
        return 1;
    }

    int restore_item(const RestoreItem& item) {
        DataMan::FetchedPack pack;
        if (DataMan::fetch_pack_by_id(item.pack_id, pack, progress_)) {
            // A pack file with no whole copy left in any container holds back only its pack.
            if (get_last_error() == ENGINE_NO_WHOLE_COPY)
                return skip_damaged(item, DataMan::PackDamage::file);
            return stop(ERR_FAILED);
        }
        const int result = place_item(item, pack);
        if (!pack.in_memory) {
            const LastErrorGuard keep;
            (void)file_delete(pack.file);
        }
        return result;
    }

    // Puts the fetched pack's files into the item's folder; an item refused as unsafe is
    // noted and the run goes on.
    int place_item(const RestoreItem& item, DataMan::FetchedPack& fetched) {
        std::string folder;
        int folder_fd = -1;
        switch (line_folders_.make_item_folder(item, folder, folder_fd)) {
            case FolderResult::Link:
                return refuse(item, "a link stands on the way to its folder");
            case FolderResult::Failed:
                (void)host_message_box(ERR_CANT_CREATE_DIR, tr_format(ERR_CANT_CREATE_DIR, folder), MB_OK);
                return stop(ERR_FAILED);
            case FolderResult::Ready:
                break;
        }
        if (locals_[item.fullfilename].link) return refuse(item, "a link stands where the file goes");
        path_split(item.fullfilename, &folder, nullptr, nullptr);
        // Files wait beside their places until the run's end: a run killed before it left
        // them behind, and the first run that comes back to the folder removes them.
        if (cleaned_.insert(folder).second) (void)temp_remove_stale_beside(folder);
        // The members are looked at as the extraction reads the pack's description, before
        // it writes anything: the pack is read once.
        const char* unsafe = nullptr;
        std::string newer;
        PackFile pack;
        pack.extract_into_open_folder(folder_fd);
        pack.approve_members_with([&](const std::vector<PackMember>& members) {
            unsafe = unsafe_member_names(members);
            if (!unsafe && !replace_newer_) newer = newer_member_file(members, folder);
            return !unsafe && newer.empty();
        });
        const int extracted =
            fetched.in_memory ? pack.extract_in_memory(std::move(fetched.bytes), item.pack_id, folder,
                                                       key_.str(), nullptr, nullptr, &placement_)
                              : pack.extract(fetched.file, folder, key_.str(), nullptr, nullptr, &placement_);
        if (extracted) {
            trace_error(TAG, "pack %s not extracted", item.pack_id.c_str());
            // A pack whose own description does not read holds back only itself.
            if (pack.description_unreadable()) return skip_damaged(item, DataMan::PackDamage::description);
            return stop(ERR_FAILED);
        }
        if (unsafe) return refuse(item, unsafe);
        if (!newer.empty()) {
            trace(TAG, "pack %s kept back: %s is newer", item.pack_id.c_str(), newer.c_str());
            report_.kept_newer.push_back(newer);
            return 0;
        }
        ++report_.fetched;
        return 0;
    }

    int skip_damaged(const RestoreItem& item, DataMan::PackDamage damage) {
        report_.skipped.push_back(damaged_skip(item.pack_id, damage == DataMan::PackDamage::file));
        return 0;
    }

    int refuse(const RestoreItem& item, const char* reason) {
        trace_error(TAG, "pack %s not restored: %s", item.pack_id.c_str(), reason);
        report_.skipped.push_back(RestoreSkip{item.pack_id, reason, true});
        return 0;
    }

    int stop(int code) {
        progress_set_pos(bar_, 0);
        return fail(code);
    }

    int refused() const {
        int count = 0;
        for (const RestoreSkip& s : report_.skipped) count += s.unsafe ? 1 : 0;
        return count;
    }

    // One message for everything not restored: the refused packs, those left out and the
    // newer local files kept.
    void show_summary() {
        const int unsafe = refused();
        const int damaged_packs = damaged_count(report_.skipped);
        const int left_out = static_cast<int>(report_.skipped.size()) - unsafe - damaged_packs;
        const int kept = static_cast<int>(report_.kept_newer.size());
        if (unsafe == 0 && left_out == 0 && kept == 0 && damaged_packs == 0) return;
        const LastErrorGuard keep;
        std::string text;
        auto add = [&](int id, int count) {
            if (count > 0) text += (text.empty() ? "" : "\n") + tr_format_values(id, count);
        };
        add(TEXT_RESTORE_REFUSED, unsafe);
        add(TEXT_RESTORE_LEFT_OUT, left_out);
        add(TEXT_RESTORE_KEPT_NEWER, kept);
        for (const RestoreSkip& s : report_.skipped)
            if (s.damaged) text += (text.empty() ? "" : "\n") + s.reason;
        const int id = unsafe > 0          ? TEXT_RESTORE_REFUSED
                       : left_out > 0      ? TEXT_RESTORE_LEFT_OUT
                       : damaged_packs > 0 ? TEXT_PACK_DAMAGED
                                           : TEXT_RESTORE_KEPT_NEWER;
        (void)host_message_box(id, text, MB_OK);
    }

    ProgressBar* bar_;
    RestoreReport& report_;
    bool replace_newer_;
    ProgressCallback progress_;
    Secret key_;
    PlacementBatch placement_;
    LineFolders line_folders_;
    LocalFiles locals_;                        // the items' local files as the run found them
    std::unordered_set<std::string> cleaned_;  // folders whose stale temporary files are gone
};

}  // namespace

namespace DataMan {

int run_restore(xml& defs, unsigned short cursor, ProgressBar* bar, RestoreReport* report, bool replace_newer,
                ProgressCallback progress) {
    RestoreReport own;
    RestoreReport& r = report ? *report : own;
    r = RestoreReport{};
    RestoreRun run(bar, r, replace_newer, progress);
    return run.run(defs, cursor);
}

}  // namespace DataMan
