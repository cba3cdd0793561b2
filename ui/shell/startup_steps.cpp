#include "ui/shell/startup_steps.h"

#include "client/local_folders.h"
#include "codec/settings.h"
#include "core/last_error.h"
#include "core/settings_store.h"
#include "core/temp_names.h"
#include "core/utf.h"
#include "core/xml_document.h"
#include "platform/temp_base.h"
#include "ui/shell/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace {

bool all_digits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool all_alnum(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// "<pid>_<n>" from `from` to `to`.
bool is_pid_counter(const std::string& s, size_t from, size_t to) {
    const size_t underscore = s.find('_', from);
    return underscore != std::string::npos && underscore < to && all_digits(s, from, underscore) &&
           all_digits(s, underscore + 1, to);
}

// "<8 characters>-<store id>-<use>-<n>", the folders the main window extracts packs into.
bool is_work_folder_name(const std::string& s) {
    if (s.size() < 16 || !all_alnum(s, 0, 8) || s[8] != '-' || !all_alnum(s, 9, 11) || s[11] != '-')
        return false;
    const size_t last = s.rfind('-');
    if (last <= 11 || !all_digits(s, last + 1, s.size())) return false;
    for (size_t i = 12; i < last; ++i) {
        const char c = s[i];
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return last > 12;
}

// Removes one entry of the folder without following a link.
bool remove_entry(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return remove_folder_tree(path) == 0;
    return ::unlink(path.c_str()) == 0;
}

std::string private_base_child(const char* name) {
    std::string base;
    if (get_system_temp_dir(base)) return {};
    return base + "/" + PROGRAM_NAME + (name ? std::string("/") + name : std::string());
}

}  // namespace

int program_temp_folder(std::string& out) {
    out = private_base_child("Temp");
    return out.empty() ? 1 : 0;
}

int prepare_temp_folder(std::string& folder) {
    if (program_temp_folder(folder)) return 1;
    const std::string home = private_base_child(nullptr);
    for (const std::string& dir : {home, folder}) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(ERR_CREATE);
        struct stat st {};
        // Inside our own base a foreign folder or a link cannot appear without our doing;
        // still, decrypted files go here, so it must be a real folder of ours.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return fail(ERR_CREATE);
        if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail(ERR_CREATE);
    }
    return set_temp_dir(folder);
}

int instance_lock_path(std::string& out) {
    out = private_base_child(PROGRAM_NAME);
    return out.empty() ? 1 : 0;
}

bool is_program_temp_name(const std::string& name) {
    if (name == "password_file.xml") return true;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".~~~") == 0 &&
        is_pid_counter(name, 0, name.size() - 4))
        return true;
    if (name.size() > 2 && name[0] == '.' && name[1] == '~' && is_pid_counter(name, 2, name.size()))
        return true;
    const size_t suffix = std::char_traits<char>::length(EXTRACTED_SUFFIX);
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, EXTRACTED_SUFFIX) == 0)
        return is_work_folder_name(name.substr(0, name.size() - suffix));
    return is_work_folder_name(name);
}

size_t empty_program_temp_folder(const std::string& folder, const std::vector<std::string>& keep) {
    const LastErrorGuard keep_error;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (is_program_temp_name(name) && std::find(keep.begin(), keep.end(), name) == keep.end())
                names.push_back(name);
        }
        ::closedir(dir);
    }
    size_t removed = 0;
    for (const std::string& name : names)
        if (remove_entry(folder, name)) ++removed;
    return removed;
}

namespace {

struct EditedWorkFolder {
    std::string name;
    std::string title;
    std::vector<std::string> changed;
};

// The work folders in the temporary folder with files changed since their record was made.
std::vector<EditedWorkFolder> edited_work_folders(const std::string& temp_folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(temp_folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (is_work_folder_name(e->d_name)) names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<EditedWorkFolder> out;
    for (const std::string& name : names) {
        const std::string work = temp_folder + "/" + name;
        struct stat st {};
        if (::lstat(work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::map<std::string, FileMark> marks;
        EditedWorkFolder found{name, {}, {}};
        if (read_extracted_record(work + EXTRACTED_SUFFIX, marks, found.title)) continue;
        found.changed = changed_since(work, marks);
        if (!found.changed.empty()) out.push_back(std::move(found));
    }
    return out;
}

}  // namespace

WorkRecovery recover_work_folders(const std::string& temp_folder) {
    const LastErrorGuard keep_error;
    WorkRecovery out;
    for (const EditedWorkFolder& edited : edited_work_folders(temp_folder)) {
        const std::string work = temp_folder + "/" + edited.name;
        // The work folder's name begins with the pack's id ("<8>-<store id>").
        const std::string pack_id = edited.name.substr(0, 11);
        std::string recovery, made;
        if (recovery_folder(recovery) == 0 &&
            copy_edits(work, edited.changed, recovery, saved_folder_name(edited.title, pack_id), made) == 0) {
            out.saved.push_back(made);
            continue;
        }
        // Nowhere to copy them: the folder is not emptied, and the next start tries again.
        out.kept.push_back(work);
        out.kept_names.push_back(edited.name);
        out.kept_names.push_back(edited.name + EXTRACTED_SUFFIX);
    }
    return out;
}

void remove_program_temp_folder(const std::string& folder) {
    if (folder.empty()) return;
    // A work folder still holding edits is where the user was told they are (nothing else
    // could take them): it stays, with its record, for the next start to save.
    std::vector<std::string> keep;
    {
        const LastErrorGuard keep_error;
        for (const EditedWorkFolder& edited : edited_work_folders(folder)) {
            keep.push_back(edited.name);
            keep.push_back(edited.name + EXTRACTED_SUFFIX);
        }
    }
    (void)empty_program_temp_folder(folder, keep);
    ::rmdir(folder.c_str());  // only when nothing of anybody else is left in it
}

std::string existing_work_base() {
    const std::string path = work_base_path();
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
    std::string checked;
    const LastErrorGuard keep_error;
    return work_base_dir(checked) == 0 ? checked : std::string();
}
