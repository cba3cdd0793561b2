/*
 * Keeps one attachment's bytes in a single process-wide record guarded by a mutex. hand replaces
 * the name and bytes and clears the taken flag. take moves the bytes out at most once for each
 * hand-over. is_handed and handed_size answer by name, and forget clears everything. An empty name
 * matches nothing, so every lookup fails before the first hand and after forget.
 */
#include "engine/attachment_handoff.h"

#include <mutex>

namespace attachment_handoff {
namespace {

struct Handed {
    std::mutex mutex;
    std::string name;  // kept once the bytes are taken, until the request ends
    std::string bytes;
    bool taken = false;
};

Handed& handed() {
    static Handed h;
    return h;
}

}  // namespace

void hand(const std::string& file_name, std::string bytes) {
    Handed& h = handed();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.name = file_name;
    h.bytes = std::move(bytes);
    h.taken = false;
}

bool is_handed(const std::string& file_name) {
    Handed& h = handed();
    std::lock_guard<std::mutex> lock(h.mutex);
    return !h.name.empty() && h.name == file_name;
}

uint64_t handed_size(const std::string& file_name) {
    Handed& h = handed();
    std::lock_guard<std::mutex> lock(h.mutex);
    return !h.name.empty() && h.name == file_name ? h.bytes.size() : 0;
}

bool take(const std::string& file_name, std::string& bytes) {
    Handed& h = handed();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.name.empty() || h.name != file_name || h.taken) return false;
    h.taken = true;
    bytes = std::move(h.bytes);
    // Swapping with an empty string releases the moved-from storage, so after a take handed_size
    // reports 0 while is_handed stays true until forget or the next hand.
    std::string().swap(h.bytes);
    return true;
}

void forget() {
    Handed& h = handed();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.name.clear();
    std::string().swap(h.bytes);
    h.taken = false;
}

}  // namespace attachment_handoff
