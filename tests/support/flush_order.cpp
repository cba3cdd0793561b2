/*
 * Replays recorded container calls in order. It tracks which "-$" files hold data not yet flushed,
 * which file systems have pack renames waiting for a file-system flush, and which placed names are
 * not yet flushed through their folder or file system. Each breach becomes a message that starts
 * with the index of the call. expect_recorded_flush_order runs this check over the recorded calls
 * as a finished run and turns each message into a test failure.
 */
#include "tests/support/flush_order.h"

#include "engine/store/store_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace testsupport {
namespace {

bool ends_with(const std::string& text, const std::string& end) {
    // The size check comes first so that a text shorter than end never makes the start offset wrap
    // around.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<std::string> flush_order_faults(const std::vector<container_faults::Call>& calls, bool complete,
                                            int& placed) {
    std::vector<std::string> faults;
    std::set<std::string> seen;                      // "-$" files written or closed
    std::map<std::string, dev_t> not_on_disk;        // those with data not flushed yet
    std::set<dev_t> renames_waiting;                 // file systems with pack renames not flushed yet
    std::map<std::string, dev_t> names_not_on_disk;  // renamed into place -> its file system
    for (size_t i = 0; i < calls.size(); ++i) {
        const container_faults::Call& c = calls[i];
        const std::string at = "call " + std::to_string(i) + ": ";
        switch (c.step) {
            case container_faults::WRITE:  // a failed write may have written a part
                seen.insert(c.path);
                not_on_disk[c.path] = c.device;
                break;
            case container_faults::CLOSE:
                // A file closed without any recorded write is still tracked, so an empty file
                // renamed before a flush is reported too.
                if (seen.insert(c.path).second) not_on_disk[c.path] = c.device;  // an empty file
                break;
            case container_faults::FSYNC:
                if (c.ok) not_on_disk.erase(c.path);
                break;
            case container_faults::SYNCFS:
                if (!c.ok) break;
                // One successful file-system flush clears every pending file, waiting pack rename
                // and placed name on that device.
                std::erase_if(not_on_disk, [&](const auto& f) { return f.second == c.device; });
                renames_waiting.erase(c.device);
                std::erase_if(names_not_on_disk, [&](const auto& f) { return f.second == c.device; });
                break;
            case container_faults::FOLDER_FSYNC:
                if (!c.ok) break;
                std::erase_if(names_not_on_disk, [&](const auto& f) {
                    // Clears names whose part before the last '/' equals the flushed folder: a
                    // flush of "a/b" clears "a/b/x.pck" but not "a/b/c/y.pck".
                    return f.first.compare(0, f.first.rfind('/'), c.path) == 0;
                });
                break;
            case container_faults::RENAME:
                // Only a successful rename from a name ending in TEMP_SUFFIX to that same name
                // without the suffix counts as a placement. Any other rename is ignored.
                if (!c.ok || !ends_with(c.path, std::string(TEMP_SUFFIX)) ||
                    c.path.compare(0, c.path.size() - TEMP_SUFFIX.size(), c.to) != 0)
                    break;
                ++placed;
                if (not_on_disk.count(c.path))
                    faults.push_back(at + c.to + " renamed into place before it was on disk");
                // A placed pack leaves its file system waiting. A later non-pack placement is
                // reported while any file system waits, not only the one on the same device.
                if (ends_with(c.to, ".pck"))
                    renames_waiting.insert(c.device);
                else if (!renames_waiting.empty())
                    faults.push_back(at + c.to +
                                     " renamed into place before the packs renamed before it were flushed");
                seen.erase(c.path);
                not_on_disk.erase(c.path);
                // The placed name now needs a flush of its folder or its file system before the
                // run ends.
                names_not_on_disk[c.to] = c.device;
                break;
            case container_faults::UNLINK:
                if (c.ok) {
                    seen.erase(c.path);
                    not_on_disk.erase(c.path);
                }
                break;
            default:
                break;
        }
    }
    // Only a finished run is held to the final flush, because a run that was cut may stop before
    // it.
    if (complete)
        for (const auto& f : names_not_on_disk)
            faults.push_back(f.first + " renamed into place and never flushed");
    return faults;
}

int expect_recorded_flush_order() {
    int placed = 0;
    const std::vector<std::string> faults = flush_order_faults(container_faults::recorded(), true, placed);
    container_faults::record(false);
    for (const std::string& f : faults) ADD_FAILURE() << f;
    return placed;
}

}  // namespace testsupport
