#include "ui/shell/startup_steps.h"

#include "client/local_folders.h"
#include "codec/settings.h"
#include "core/last_error.h"
#include "core/settings_store.h"
#include "core/strings.h"
#include "core/temp_names.h"
#include "core/utf.h"
#include "core/xml_document.h"
#include "platform/temp_base.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

namespace {

// "<pid>_<n>" from `from` to `to`.
bool is_pid_counter(const std::string& s, size_t from, size_t to) {
    const size_t underscore = s.find('_', from);
    if (underscore == std::string::npos || underscore >= to) return false;
    const std::string_view text(s);
    return all_digits(text.substr(from, underscore - from)) &&
           all_digits(text.substr(underscore + 1, to - underscore - 1));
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

void remove_program_temp_folder(const std::string& folder) {
    if (folder.empty()) return;
    // A work folder still holding edits is where the user was told they are (nothing else
    // could take them): it stays, with its record, for the next start to save.
    std::vector<std::string> keep;
    {
        const LastErrorGuard keep_error;
        for (const std::string& name : edited_work_folder_names(folder)) {
            keep.push_back(name);
            keep.push_back(name + EXTRACTED_SUFFIX);
        }
    }
    (void)empty_program_temp_folder(folder, keep);
    ::rmdir(folder.c_str());  // only when nothing of anybody else is left in it
}

void remove_program_home_folder() {
    const std::string home = private_base_child(nullptr);
    if (home.empty()) return;
    ::rmdir(home.c_str());
    // The base the program made for itself goes too when nothing is left in it (another
    // program's files keep it); a folder named by COFFERETTE_TMP_DIR is the user's.
    if (!temp_base_named()) ::rmdir(home.substr(0, home.rfind('/')).c_str());
}

std::string existing_work_base() {
    const std::string path = work_base_path();
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
    std::string checked;
    const LastErrorGuard keep_error;
    return work_base_dir(checked) == 0 ? checked : std::string();
}
