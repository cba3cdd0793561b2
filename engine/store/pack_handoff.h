// A pack that "get_pack" hands to the client of this process in memory instead of as an
// attachment file. A restore run fetches thousands of small packs: writing each into a file
// that the client reads back and removes cost more system calls than the rest of the fetch.
// Only a client of this process that asks for it, for the one request it sends next, gets a
// pack so; every other answer attaches the file as before.
#pragma once

#include <cstddef>
#include <string>

namespace StoreModule {

// Packs larger than this are attached as files: the engine reads them in pieces.
constexpr std::size_t HANDED_PACK_MAX = 1024 * 1024;

// Asks that the next request, when it is the "get_pack" of this pack and the engine reads the
// pack whole from its primary container, hand the pack's bytes over here and attach no file.
// The offer ends with that request, whatever it was.
void offer_pack_handoff(const std::string& pack_id);
// The end of a request: an offer it did not take is withdrawn.
void withdraw_pack_handoff();
// "get_pack", after the rights check: whether this request was offered the pack (the offer is
// used up).
bool pack_handoff_offered(const std::string& pack_id);
// Keeps the pack's bytes for the client, until it takes them, another pack is handed or
// the engine ends: a message box the answer brings may let another request run before the
// client takes them.
void note_handed_pack(const std::string& pack_id, std::string bytes);
// Nothing is handed any more (the client before it offers, the engine's end).
void forget_handed_pack();
// The client: moves out the bytes of this pack handed with the response just answered; false
// when it was attached as a file (or nothing was handed).
bool take_handed_pack(const std::string& pack_id, std::string& bytes);

}  // namespace StoreModule
