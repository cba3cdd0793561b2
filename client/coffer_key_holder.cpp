/*
 * Holds the coffer key in the session state, XORed with COFFER_KEY_MASK. set_coffer_key stores it,
 * unmask_coffer_key applies the same mask again to get it back, and clear_coffer_key or a
 * mismatched stamp drops it.
 */
#include "client/coffer_key_holder.h"

#include "client/session.h"
#include "client/session_state.h"
#include "codec/coffer_key.h"
#include "codec/key_file.h"
#include "codec/password_code.h"
#include "core/last_error.h"

#include <strings.h>
#include <cstring>

namespace {

static_assert(COFFER_KEY_MASK != 0, "a zero mask would keep the key in the clear");

}  // namespace

namespace DataMan {

int set_coffer_key(std::string_view key) {
    // An empty key means the same as clearing.
    if (key.empty()) {
        clear_coffer_key();
        return 0;
    }
    // Only keys of exactly COFFER_KEY_LENGTH bytes are taken.
    if (key.size() != static_cast<std::size_t>(COFFER_KEY_LENGTH)) return fail(ERR_BAD_PARAMETER);
    Secret masked(key);
    for (std::size_t i = 0; i < masked.size(); ++i) masked.data()[i] ^= static_cast<char>(COFFER_KEY_MASK);
    session_state().masked_key = std::move(masked);
    session_state().key_held = true;
    return 0;
}

bool has_coffer_key() {
    return session_state().key_held;
}

int unmask_coffer_key(Secret& out) {
    out.clear();
    if (!session_state().key_held) return fail(ERR_BAD_DATA);
    out = session_state().masked_key.copy();
    for (std::size_t i = 0; i < out.size(); ++i) out.data()[i] ^= static_cast<char>(COFFER_KEY_MASK);
    return 0;
}

void clear_coffer_key() {
    session_state().masked_key.clear();
    session_state().key_held = false;
}

void check_coffer_key_stamp(std::string_view stamp, std::string_view coffer_id) {
    // With no key held or an empty stamp, nothing is checked and the key stays.
    if (!session_state().key_held || stamp.empty()) return;
    Secret key;
    if (unmask_coffer_key(key)) return;
    // A key whose stamp for this coffer differs is dropped, so later decryption finds no key.
    if (make_coffer_key_stamp(key.view(), coffer_id) != stamp) clear_coffer_key();
}

int get_coffer_key(char* out, int capacity) {
    if (!is_cur_coffer_open()) return fail(ERR_OPEN);
    // One byte more than the key is needed, because the copy below includes the terminating NUL.
    if (!out || capacity < COFFER_KEY_LENGTH + 1) return fail(ERR_BUFFER_LENGTH);
    Secret key;
    if (unmask_coffer_key(key)) return 1;
    std::memcpy(out, key.c_str(), key.size() + 1);
    return 0;
}

}  // namespace DataMan
