#include "engine/engine_folders.h"

#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/trace.h"
#include "engine/config.h"
#include "platform/temp_base.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* TAG = "CofferixServer";

int refuse(const std::string& folder, const char* why) {
    set_last_error(ERR_OPEN);
    trace_error(TAG, "engine folder refused: %s (%s)", why, folder.c_str());
    return 1;
}

bool is_private_folder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int check_engine_folder(const std::string& folder) {
    std::string base;
    if (temp_base_dir(base)) return refuse(folder, "no private base");
    // The configuration builds these folders from the base itself, so they start with it.
    if (folder.size() <= base.size() + 1 || folder.compare(0, base.size(), base) != 0 ||
        folder[base.size()] != '/' || !path_is_inside(folder, base))
        return refuse(folder, "outside the private base");
    // Every step below the base, so no link anywhere on the way leads elsewhere.
    std::string at = base;
    std::string rest = folder.substr(base.size());
    for (std::size_t start = 0; start < rest.size();) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        const std::string part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return refuse(folder, "outside the private base");
        at += "/" + part;
        if (!is_private_folder(at)) return refuse(at, "not a private folder of this user");
    }
    return 0;
}

int check_engine_folders() {
    const Config& c = config();
    for (const std::string& folder : {c.get("program/home_dir"), c.get("module[name=Log]/home_dir"),
                                      c.get("module[name=Control]/home_dir")})
        if (check_engine_folder(folder)) return 1;
    return 0;
}

void remove_empty_engine_folders() {
    // rmdir takes only an empty folder, never a link, and nothing inside one.
    for (const std::string& folder : config().module_folders()) (void)::rmdir(folder.c_str());
}
