// The copies' progress by their store files' stamps.
#include "engine/store/copy_progress.h"

#include "core/last_error.h"
#include "core/time_value.h"
#include "engine/containers/container_handler.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_layout.h"

#include <algorithm>
#include <map>
#include <vector>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

// The stamps of the container's store files by name; false when it cannot be listed.
bool stamps_of(xml& doc, int store, int container, std::map<std::string, uint64_t>& out) {
    ContainerCursor c(doc, store, container);
    std::vector<TreeEntry> files;
    if (!c.ok() || !ContainerHandler::container_exists(doc, c.get()) ||
        ContainerHandler::list_container_files(doc, c.get(), files))
        return false;
    // The store's own files only: not the record, the probe or another store's files.
    const std::string own_store = "-" + text(doc, store_path(store) + "/store_id") + ".";
    for (const TreeEntry& f : files)
        if (store_file_name_is_valid(f.name) && !is_temp_store_file_name(f.name) &&
            f.name.find(own_store) != std::string::npos)
            out[f.name] = f.modified;
    return true;
}

// The finest step the stamp can be a whole number of: a disk that keeps coarse times (FAT:
// 2 seconds, exFAT: 10 ms) cuts every stamp given to it down to its step.
uint64_t step_of(uint64_t stamp) {
    for (const uint64_t step : {2 * TICKS_PER_SECOND, TICKS_PER_SECOND, 10 * TICKS_PER_MS, TICKS_PER_MS})
        if (stamp % step == 0) return step;
    return 1;
}

// Two stamps compared in the coarser of their steps: -1, 0 or 1.
int compare_stamps(uint64_t a, uint64_t b) {
    const uint64_t step = std::max(step_of(a), step_of(b));
    a -= a % step;
    b -= b % step;
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

int copy_with_newer_files(xml& doc, int store, int reference, std::string& file,
                          bool (*only)(const std::string& name)) {
    const LastErrorGuard keep;
    file.clear();
    const uint64_t now = time_now();
    std::map<std::string, uint64_t> own;
    if (!stamps_of(doc, store, reference, own)) return -1;
    for (int j = 0; j < container_count(doc, store); ++j) {
        std::map<std::string, uint64_t> other;
        if (j == reference || !stamps_of(doc, store, j, other)) continue;
        // A file the reference lacks may be one a later write deleted: only files both hold
        // are compared. A stamp past this machine's clock is no evidence: another machine
        // whose clock runs ahead may have written it before the reference's copy.
        bool shared = false;
        std::string later;
        for (const auto& [name, stamp] : other) {
            const auto at = own.find(name);
            if (at == own.end() || stamp > now) continue;
            const int order = compare_stamps(stamp, at->second);
            shared = shared || order == 0;
            if (order > 0 && later.empty() && (!only || only(name))) later = name;
        }
        // Only a copy that shares stamps with the reference has taken the same writes up to
        // some point; one whose every file was stamped anew (copied back with `cp -r`, or
        // a disk that keeps no times) tells nothing of the order.
        if (shared && !later.empty()) {
            file = later;
            return j;
        }
    }
    return -1;
}

}  // namespace StoreHandler
