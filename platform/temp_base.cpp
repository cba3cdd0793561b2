#include "platform/temp_base.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

constexpr const char* RUNTIME_NAME = "cofferette";
constexpr const char* WORK_NAME = "Work";
// The work base's folders below the cache home.
constexpr const char* WORK_BELOW_CACHE = "Quillmark/Cofferette/Work";
// mkdtemp's six characters after the usual name and a '-'.
constexpr size_t FRESH_SUFFIX = 7;

std::string env_folder(const char* name) {
    const char* value = std::getenv(name);
    std::string folder = value ? value : "";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string shared_temp() {
    std::string tmp = env_folder("TMPDIR");
    // A relative one would put decrypted files wherever the program was started from.
    return tmp.empty() || tmp.front() != '/' ? "/tmp" : tmp;
}

std::string usual_name() {
    return "cofferette-" + std::to_string(getuid());
}

// The runtime folder's own base when the runtime folder is what the system promises: ours,
// a real folder, closed to everybody else. Empty otherwise.
std::string runtime_base() {
    const std::string runtime = env_folder("XDG_RUNTIME_DIR");
    if (runtime.empty() || runtime.front() != '/') return {};
    struct stat st;
    if (lstat(runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return runtime + "/" + RUNTIME_NAME;
}

uid_t owner_of_parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
    struct stat st;
    return lstat(parent.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

bool cannot_create(const std::string& path, TempBaseRefusal& why) {
    why.fault = TempBaseFault::cannot_create;
    why.error = errno;
    why.owner = owner_of_parent(path);
    errno = why.error;
    return false;
}

// Whether the folder can be the base; with create, a missing one is made and one of ours
// that others may read is closed. strict refuses a folder of ours that others may write in
// (in a shared folder, someone may have put things inside); the folder the user named
// explicitly is only closed.
bool usable(const std::string& path, bool create, bool strict, TempBaseRefusal& why) {
    why = TempBaseRefusal{path, TempBaseFault::none, 0, 0};
    struct stat st;
    for (int attempt = 0;; ++attempt) {
        if (lstat(path.c_str(), &st) == 0) break;
        if (errno != ENOENT || attempt > 0) return cannot_create(path, why);
        if (!create) return true;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return cannot_create(path, why);
    }
    why.owner = st.st_uid;
    if (S_ISLNK(st.st_mode)) {
        why.fault = TempBaseFault::link;
        why.error = ENOTDIR;
    } else if (!S_ISDIR(st.st_mode)) {
        why.fault = TempBaseFault::not_folder;
        why.error = ENOTDIR;
    } else if (st.st_uid != getuid()) {
        why.fault = TempBaseFault::foreign;
        why.error = EPERM;
    } else if (strict && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why.fault = TempBaseFault::open_to_others;
        why.error = EPERM;
    } else if (create && (st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        why.fault = TempBaseFault::cannot_create;
        why.error = errno;
    }
    if (why.fault == TempBaseFault::none) return true;
    errno = why.error;
    return false;
}

// Fresh names made by earlier runs ("cofferette-<uid>-XXXXXX" in the shared folder) that
// are ours and safe, in name order so every run picks the same one.
std::vector<std::string> fresh_bases(const std::string& shared) {
    std::vector<std::string> out;
    const std::string prefix = usual_name() + "-";
    DIR* dir = opendir(shared.c_str());
    if (!dir) return out;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + FRESH_SUFFIX - 1 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        TempBaseRefusal ignored;
        const std::string path = shared + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && usable(path, false, true, ignored)) out.push_back(path);
    }
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

std::mutex g_mutex;
TempBaseRefusal g_refusal;
// The base temp_base_dir found last, and the settings it was found under: temp_base_path is
// asked for every file made, and needs no look at the disk while they stay the same.
std::string g_found_under;
std::string g_found;

std::string settings_key() {
    return env_folder("COFFERETTE_TMP_DIR") + '\n' + env_folder("XDG_RUNTIME_DIR") + '\n' + shared_temp();
}

// The base as the rules above find it; with create, made and closed as needed.
int resolve(bool create, std::string& out, TempBaseRefusal& why) {
    out.clear();
    why = {};
    const std::string override_dir = env_folder("COFFERETTE_TMP_DIR");
    if (!override_dir.empty()) {
        if (create && !usable(override_dir, create, false, why)) return 1;
        out = override_dir;
        return 0;
    }
    TempBaseRefusal met;
    if (const std::string runtime = runtime_base(); !runtime.empty()) {
        if (usable(runtime, create, true, met)) {
            out = runtime;
            return 0;
        }
        why = met;
    }
    const std::string shared = shared_temp();
    const std::string usual = shared + "/" + usual_name();
    if (usable(usual, create, true, met)) {
        out = usual;
        return 0;
    }
    // What stood in the usual place is what the user needs to hear of.
    why = met;
    for (const std::string& fresh : fresh_bases(shared)) {
        if (usable(fresh, create, true, met)) {
            out = fresh;
            return 0;
        }
    }
    if (!create) {
        out = usual;
        return 0;
    }
    std::string pattern = usual + "-XXXXXX";
    if (mkdtemp(pattern.data())) {
        out = pattern;
        return 0;
    }
    if (why.fault == TempBaseFault::none)
        why = {shared, TempBaseFault::cannot_create, owner_of_parent(usual), errno};
    errno = why.error ? why.error : EPERM;
    return 1;
}

}  // namespace

std::string temp_base_path() {
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        if (!g_found.empty() && g_found_under == settings_key()) return g_found;
    }
    std::string base;
    TempBaseRefusal why;
    (void)resolve(false, base, why);
    return base;
}

int temp_base_dir(std::string& out) {
    TempBaseRefusal why;
    const std::string key = settings_key();
    const int rc = resolve(true, out, why);
    const int error = errno;
    std::lock_guard<std::mutex> hold(g_mutex);
    g_found_under = key;
    g_found = out;
    if (rc == 0) return 0;
    g_refusal = why;
    errno = error;
    return 1;
}

TempBaseRefusal temp_base_refusal() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_refusal;
}

namespace {

// The folder above the work base that the user's settings name: empty when neither
// XDG_CACHE_HOME nor HOME is an absolute path.
std::string cache_home() {
    const std::string cache = env_folder("XDG_CACHE_HOME");
    if (!cache.empty() && cache.front() == '/') return cache;
    const std::string home = env_folder("HOME");
    if (!home.empty() && home.front() == '/') return home + "/.cache";
    return {};
}

TempBaseRefusal g_work_refusal;

// The cache home as the user's settings name it, made when missing: the user may have put
// it elsewhere through a link, but it must be a folder of this user's.
bool usable_cache_home(const std::string& cache, TempBaseRefusal& why) {
    why = TempBaseRefusal{cache, TempBaseFault::none, 0, 0};
    for (size_t at = cache.find('/', 1); at != std::string::npos; at = cache.find('/', at + 1))
        (void)mkdir(cache.substr(0, at).c_str(), 0700);
    (void)mkdir(cache.c_str(), 0700);
    struct stat st;
    if (stat(cache.c_str(), &st) != 0) return cannot_create(cache, why);
    why.owner = st.st_uid;
    if (!S_ISDIR(st.st_mode)) {
        why.fault = TempBaseFault::not_folder;
        why.error = ENOTDIR;
    } else if (st.st_uid != getuid()) {
        why.fault = TempBaseFault::foreign;
        why.error = EPERM;
    }
    if (why.fault == TempBaseFault::none) return true;
    errno = why.error;
    return false;
}

// Each folder from top down to path (its parts below top, "/"-separated in below) made
// where missing and checked as the base is: another user's folder or a link on the way
// would put decrypted files where someone else can swap or read them.
bool usable_chain(const std::string& top, const std::string& below, TempBaseRefusal& why) {
    std::string at = top;
    for (size_t start = 0; start < below.size();) {
        size_t slash = below.find('/', start);
        if (slash == std::string::npos) slash = below.size();
        at += "/" + below.substr(start, slash - start);
        if (!usable(at, true, false, why)) return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace

namespace {

// Where the work base lies: the folder above it that is taken as given (COFFERETTE_TMP_DIR,
// else the cache home; empty when there is none) and its path below that folder.
struct WorkBasePlace {
    std::string override_dir;
    std::string top;
    std::string below;
};

WorkBasePlace work_base_place() {
    WorkBasePlace place;
    place.override_dir = env_folder("COFFERETTE_TMP_DIR");
    place.top = place.override_dir.empty() ? cache_home() : place.override_dir;
    place.below = place.override_dir.empty() ? WORK_BELOW_CACHE : WORK_NAME;
    return place;
}

}  // namespace

bool temp_base_named() {
    return !env_folder("COFFERETTE_TMP_DIR").empty();
}

std::string work_base_path() {
    const WorkBasePlace place = work_base_place();
    return place.top.empty() ? std::string() : place.top + "/" + place.below;
}

int work_base_dir(std::string& out) {
    out.clear();
    TempBaseRefusal why;
    const WorkBasePlace place = work_base_place();
    const std::string& override_dir = place.override_dir;
    const std::string& top = place.top;
    const std::string& below = place.below;
    bool ok = false;
    if (top.empty()) {
        why.fault = TempBaseFault::cannot_create;
        why.error = ENOENT;
    } else if (override_dir.empty() ? usable_cache_home(top, why) : usable(top, true, false, why)) {
        ok = usable_chain(top, below, why);
    }
    const int error = why.error;
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        g_work_refusal = ok ? TempBaseRefusal{} : why;
    }
    if (!ok) {
        errno = error ? error : EPERM;
        return 1;
    }
    out = top + "/" + below;
    return 0;
}

TempBaseRefusal work_base_refusal() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_work_refusal;
}

std::vector<std::string> temp_base_all() {
    std::vector<std::string> out;
    std::string current;
    TempBaseRefusal why;
    if (resolve(false, current, why) == 0) {
        struct stat st;
        if (lstat(current.c_str(), &st) == 0 && usable(current, false, false, why)) out.push_back(current);
    }
    if (!env_folder("COFFERETTE_TMP_DIR").empty()) return out;
    auto add = [&](const std::string& path) {
        struct stat st;
        if (std::find(out.begin(), out.end(), path) == out.end() && lstat(path.c_str(), &st) == 0 &&
            usable(path, false, true, why))
            out.push_back(path);
    };
    if (const std::string runtime = runtime_base(); !runtime.empty()) add(runtime);
    const std::string shared = shared_temp();
    add(shared + "/" + usual_name());
    for (const std::string& fresh : fresh_bases(shared)) add(fresh);
    return out;
}
