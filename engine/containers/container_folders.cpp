/*
 * Decides whether folders may serve as containers by bringing each path to one spelling and
 * comparing it with the others. clean refuses relative paths and "." or ".." steps, and drops
 * empty steps. resolved follows links through the longest existing leading part of the path.
 * first_unusable runs both over the occupied folders first, then over each candidate in turn. Each
 * accepted candidate joins the taken set, so later candidates are checked against it as well.
 */
#include "engine/containers/container_folders.h"

#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/trace.h"

#include <limits.h>
#include <stdlib.h>

namespace container_folders {

std::string clean(const std::string& path) {
    bool usable = false;
    {
        const LastErrorGuard keep;
        usable = path_check(path) == 0;
    }
    if (!usable || path[0] != '/') return {};
    std::string out;
    size_t start = 1;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string step = path.substr(start, end - start);
        if (step == "." || step == "..") return {};
        // Empty steps from doubled or trailing slashes vanish, so "/a//b/" becomes "/a/b". A lone
        // "/" yields an empty result, so the root is refused.
        if (!step.empty()) out += "/" + step;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

std::string resolved(const std::string& folder) {
    std::string head = folder;
    std::string tail;
    while (!head.empty()) {
        char buffer[PATH_MAX];
        // realpath needs an existing path, so the last step is cut off and kept until a leading
        // part resolves. Example: "/link/new/x" with only /link existing gives realpath("/link") +
        // "/new/x".
        if (::realpath(head.c_str(), buffer)) return std::string(buffer) + tail;
        const size_t slash = head.rfind('/');
        if (slash == std::string::npos) break;
        tail = head.substr(slash) + tail;
        head.resize(slash);
    }
    // When no leading part resolves, the folder comes back as written.
    return folder;
}

bool overlap(const std::string& a, const std::string& b) {
    return a == b || path_is_inside(a, b) || path_is_inside(b, a);
}

int first_unusable(const std::vector<std::string>& candidates, const std::vector<std::string>& occupied) {
    std::vector<std::string> taken;
    for (const std::string& o : occupied) {
        const std::string folder = clean(o);
        if (!folder.empty()) taken.push_back(resolved(folder));
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string folder = clean(candidates[i]);
        if (folder.empty()) {
            trace_error("ContainerFolders", "Container path refused (%s)", candidates[i].c_str());
            return static_cast<int>(i);
        }
        const std::string place = resolved(folder);
        for (const std::string& other : taken) {
            if (overlap(place, other)) {
                trace_error("ContainerFolders", "Container path overlaps another (%s, %s)",
                            candidates[i].c_str(), other.c_str());
                return static_cast<int>(i);
            }
        }
        taken.push_back(place);
    }
    return -1;
}

}  // namespace container_folders
