/*
 * Keeps two process-wide states: a one-shot offer of a pack id for the next request, and the bytes
 * last handed over. pack_handoff_offered uses up the offer whether or not it matches;
 * take_handed_pack moves bytes out only for the matching id, then clears them.
 */
#include "engine/store/pack_handoff.h"

namespace StoreModule {
namespace {

std::string g_offered;  // the pack id offered for the current request; empty: none

struct HandedPack {
    std::string pack_id;
    std::string bytes;
};
HandedPack g_handed;

}  // namespace

void offer_pack_handoff(const std::string& pack_id) {
    g_offered = pack_id;
}

void withdraw_pack_handoff() {
    g_offered.clear();
}

bool pack_handoff_offered(const std::string& pack_id) {
    const bool offered = !g_offered.empty() && g_offered == pack_id;
    // Cleared on every check, so one offer serves at most one request.
    g_offered.clear();
    return offered;
}

void note_handed_pack(const std::string& pack_id, std::string bytes) {
    g_handed.pack_id = pack_id;
    g_handed.bytes = std::move(bytes);
}

void forget_handed_pack() {
    g_handed.pack_id.clear();
    // Swapping with an empty string also releases the buffer's memory, which clear() would keep.
    std::string().swap(g_handed.bytes);
}

bool take_handed_pack(const std::string& pack_id, std::string& bytes) {
    if (g_handed.pack_id.empty() || g_handed.pack_id != pack_id) return false;
    bytes = std::move(g_handed.bytes);
    forget_handed_pack();
    return true;
}

}  // namespace StoreModule
