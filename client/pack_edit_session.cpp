#include "client/pack_edit_session.h"

#include "client/coffer_key_holder.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/pack_file.h"
#include "core/dir_iter.h"
#include "core/error_codes.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/strings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace DataMan {
namespace {

// The plain files and folders directly in a folder, by name. Links and the like are left
// out: the pack takes what the viewer left as plain files and folders.
std::vector<std::string> top_level_names(const std::string& folder) {
    std::vector<std::string> out;
    FindHandle* handle = nullptr;
    if (find_open(handle, folder, "*", 0)) return out;
    std::string path;
    FileStat stat;
    while (find_next(handle, path, stat) == 0) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        out.push_back(path.substr(path.find_last_of('/') + 1));
    }
    find_close(handle);
    std::sort(out.begin(), out.end());
    return out;
}

std::string relative_to(const std::string& folder, const std::string& path) {
    return path.size() > folder.size() ? path.substr(folder.size() + 1) : std::string();
}

}  // namespace

int PackEditSession::begin(const char* use, WorkPlace place) {
    extracted_.clear();
    sources_.clear();
    member_path_.clear();
    member_stored_ = false;
    recorded_ = false;
    handed_on_.clear();
    if (get_cur_pack_id(pack_id_) || get_cur_pack_title(title_)) return 1;
    compress_ = 1;
    (void)get_cur_pack_compress(compress_);
    if (compress_ < 0) compress_ = 1;
    return work_.create(pack_id_, use, place);
}

int PackEditSession::take_member(const std::string& member) {
    return member_path_in(work_.path(), member, member_path_);
}

int PackEditSession::extract(ProgressCallback progress) {
    std::string fetched;
    if (get_pack(fetched, progress)) return 1;
    Secret key;
    int rc = unmask_coffer_key(key);
    if (rc == 0) {
        PackFile pack;
        rc = pack.extract(fetched, work_.path(), key.str(), progress, nullptr);
    }
    const LastErrorGuard keep;
    (void)file_delete(fetched);
    return rc;
}

int PackEditSession::extract_with(const Extractor& extractor) {
    const std::string folder = work_.path();
    if (extractor && extractor(folder) == 0) return 0;
    const int code = last_error_or(ERR_FAILED);
    // A later try starts in a fresh folder.
    work_.remove();
    return fail(code);
}

int PackEditSession::record_extracted() {
    // A viewer may change any extracted file, not only the one it was started for, and may
    // return before the change is made.
    if (marks_under(work_.path(), extracted_) == 0 && work_.record_extracted(title_) == 0) {
        recorded_ = true;
        return 0;
    }
    const int code = last_error_or(ERR_WRITE);
    extracted_.clear();
    return fail(code);
}

int PackEditSession::extract_for_edit(EditFront& front) {
    if (extract_with([&front](const std::string& folder) { return front.extract_into(folder); })) return 1;
    if (record_extracted() == 0) return 0;
    const int code = get_last_error();
    front.record_failed(work_.path(), code);
    // No viewer is given files an edit of which could not be recovered.
    work_.remove();
    return fail(code);
}

int PackEditSession::view(const std::string& member, EditFront& front) {
    // Only files whose extraction is written down go to a viewer.
    if (!recorded_) return fail(ERR_FAILED);
    std::string file;
    if (member_path_in(work_.path(), member, file) || !mark_of(file).present) {
        front.file_missing(file.empty() ? member : file);
        return fail(ERR_FILE_NOT_EXIST);
    }
    viewing_ = true;
    const int64_t ran_ms = front.run_viewer(file, member);
    viewing_ = false;
    if (ran_ms < 0) return fail(ERR_FAILED);
    (void)note_viewer_run(file, ran_ms);
    return 0;
}

void PackEditSession::finish(EditFront& front) {
    // A viewer that handed its file on may still change it: the user says when it is done.
    if (!handed_on_.empty()) front.finish_in_viewers(handed_on_);
    std::vector<std::string> changed;
    // A folder that cannot be listed whole may hide edits: nothing is stored, nothing asked.
    const bool listed = changed_files(changed) == 0;
    bool one_file = false;
    if (listed) {
        if (member_path_.empty()) {
            if (changed.empty() || store_whole(front) == 0) return end();
        } else {
            // A file a viewer saved beside the member has no place in a pack of one file.
            const std::string member = relative_to(work_.path(), member_path_);
            const bool beside = std::any_of(changed.begin(), changed.end(),
                                            [&member](const std::string& rel) { return rel != member; });
            const int stored =
                member_changed() ? front.storing([this](ProgressCallback p) { return store(p); }) : 0;
            if (stored == 0 && !beside) return end();
            one_file = !beside;
        }
    }
    // The edits are never lost with the work folder: they go where the user says, else into
    // the recovery folder, else the work folder stays.
    std::string saved;
    (void)save_edits(listed ? front.choose_save_folder(one_file) : std::string(), saved);
    front.saved(saved, one_file);
    end();
}

int PackEditSession::store_whole(EditFront& front) {
    // No member is deleted: a pack built without a file that went from the work folder would
    // lose it, so the pack stays as it was and the edits are saved instead.
    const std::string gone = first_missing_file();
    if (!gone.empty()) {
        front.file_missing(gone);
        return fail(ERR_FILE_NOT_EXIST);
    }
    std::vector<LeftOut> left_out;
    if (check_storable(left_out)) {
        front.left_out(left_out);
        return 1;
    }
    return front.storing([this](ProgressCallback p) { return store(p); });
}

int PackEditSession::changed_files(std::vector<std::string>& out) const {
    out.clear();
    if (work_.path().empty()) return 0;
    return changed_since(work_.path(), extracted_, out);
}

bool PackEditSession::member_changed() const {
    if (member_path_.empty()) return false;
    const FileMark now = mark_of(member_path_);
    auto it = extracted_.find(relative_to(work_.path(), member_path_));
    return now.present && (it == extracted_.end() || !(it->second == now));
}

bool PackEditSession::note_viewer_run(const std::string& file, int64_t run_ms) {
    if (run_ms >= QUICK_VIEWER_MS) return false;
    if (std::find(handed_on_.begin(), handed_on_.end(), file) == handed_on_.end()) handed_on_.push_back(file);
    return true;
}

std::string PackEditSession::first_missing_file() const {
    for (const auto& [rel, mark] : extracted_)
        if (!mark_of(work_.path() + "/" + rel).present) return rel;
    return {};
}

int PackEditSession::check_storable(std::vector<LeftOut>& left_out) {
    sources_.clear();
    // A pack of one file takes its member back as it was given out.
    if (!member_path_.empty()) return 0;
    // Each top-level entry as it is: a file as a file, a folder as a folder, so every member
    // keeps its folders in its name.
    const size_t before = left_out.size();
    for (const std::string& name : top_level_names(work_.path())) {
        LocalSource source;
        if (collect_local_source(work_.path() + "/" + name, source, left_out))
            sources_.push_back(std::move(source));
    }
    if (left_out.size() == before) return 0;
    sources_.clear();
    return fail(ERR_BAD_PARAMETER);
}

int PackEditSession::store(ProgressCallback progress) {
    PackOrder order{title_, {}, compress_, {}};
    if (!member_path_.empty()) {
        order.entries.push_back(PackEntry::at(member_path_));
    } else {
        for (const LocalSource& source : sources_) order.entries.push_back(PackEntry::of(source));
    }
    std::string built;
    int rc = 1;
    // The pack may have gone meanwhile; the edits are then saved, not stored.
    std::string current;
    if (!is_cur_pack_open() || get_cur_pack_id(current) || current != pack_id_)
        rc = fail(ERR_OPEN);
    else
        rc = build_pack(order, built, progress) || replace_pack(built, progress);
    if (!built.empty()) {
        const LastErrorGuard keep;
        (void)file_delete(built);
    }
    member_stored_ = rc == 0 && !member_path_.empty();
    return rc;
}

bool PackEditSession::save_edits(const std::string& chosen, std::string& saved) {
    const LastErrorGuard keep;
    saved.clear();
    std::vector<std::string> changed;
    // What cannot be listed cannot be copied: the work folder is the only whole copy.
    const bool listed = changed_files(changed) == 0;
    const std::string member = relative_to(work_.path(), member_path_);
    if (member_stored_) std::erase(changed, member);
    // The member alone is saved as a file; with files beside it, all go into one folder.
    const bool member_alone = !member_path_.empty() && changed == std::vector<std::string>{member};
    const std::string name = saved_folder_name(title_, pack_id_);
    const auto save_into = [&](const std::string& folder) {
        return member_alone ? save_copy_into(member_path_, folder, saved)
                            : copy_edits(work_.path(), changed, folder, name, saved);
    };
    int rc = !listed || chosen.empty() ? 1 : save_into(chosen);
    if (rc && listed) {
        std::string folder;
        if (recovery_folder(folder) == 0) rc = save_into(folder);
    }
    if (rc == 0) return false;
    // Nowhere else to put them: the work folder stays as it is.
    work_.keep();
    saved = member_alone ? member_path_ : work_.path();
    return true;
}

void PackEditSession::end() {
    if (!work_.kept()) work_.remove();
    recorded_ = false;
    extracted_.clear();
    sources_.clear();
    handed_on_.clear();
}

}  // namespace DataMan

namespace {

bool all_alnum(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

struct EditedWorkFolder {
    std::string name;
    std::string title;
    std::vector<std::string> changed;
    bool listed = true;  // false: a folder in it could not be listed, so anything may have changed
};

std::vector<EditedWorkFolder> edited_work_folders(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (is_work_folder_name(e->d_name)) names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<EditedWorkFolder> out;
    for (const std::string& name : names) {
        const std::string work = folder + "/" + name;
        struct stat st {};
        if (::lstat(work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::map<std::string, FileMark> marks;
        EditedWorkFolder found{name, {}, {}, true};
        if (read_extracted_record(work + EXTRACTED_SUFFIX, marks, found.title)) continue;
        found.listed = changed_since(work, marks, found.changed) == 0;
        if (!found.listed || !found.changed.empty()) out.push_back(std::move(found));
    }
    return out;
}

}  // namespace

bool is_work_folder_name(const std::string& s) {
    if (s.size() < 16 || !all_alnum(s, 0, 8) || s[8] != '-' || !all_alnum(s, 9, 11) || s[11] != '-')
        return false;
    const size_t last = s.rfind('-');
    if (last <= 11 || !all_digits(std::string_view(s).substr(last + 1))) return false;
    for (size_t i = 12; i < last; ++i) {
        const char c = s[i];
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return last > 12;
}

std::vector<std::string> edited_work_folder_names(const std::string& folder) {
    const LastErrorGuard keep_error;
    std::vector<std::string> out;
    for (const EditedWorkFolder& edited : edited_work_folders(folder)) out.push_back(edited.name);
    return out;
}

WorkRecovery recover_work_folders(const std::string& folder) {
    const LastErrorGuard keep_error;
    WorkRecovery out;
    for (const EditedWorkFolder& edited : edited_work_folders(folder)) {
        const std::string work = folder + "/" + edited.name;
        // The work folder's name begins with the pack's id ("<8>-<store id>").
        const std::string pack_id = edited.name.substr(0, 11);
        std::string recovery, made;
        if (edited.listed && recovery_folder(recovery) == 0 &&
            copy_edits(work, edited.changed, recovery, saved_folder_name(edited.title, pack_id), made) == 0) {
            out.saved.push_back(made);
            continue;
        }
        // Nowhere to copy them, or not all of them can be seen: the folder is not emptied,
        // and the next start tries again.
        out.kept.push_back(work);
        out.kept_names.push_back(edited.name);
        out.kept_names.push_back(edited.name + EXTRACTED_SUFFIX);
    }
    return out;
}
