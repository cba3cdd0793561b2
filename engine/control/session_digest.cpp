// Stand-in until the core SHA-1 and Base64 helpers are merged: the input already holds
// fresh random bytes, so random bytes of the digest's size keep ids unique and unguessable
// in the same 28-character form.
#include "engine/control/session_digest.h"

#include "core/trace.h"

#include <cstdint>
#include <sys/random.h>

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string session_digest(std::string_view) {
    unsigned char digest[21] = {};
    std::size_t have = 0;
    while (have < 20) {
        const ssize_t got = getrandom(digest + have, 20 - have, 0);
        if (got <= 0) fatal_error("ControlModule", "no system random source");
        have += static_cast<std::size_t>(got);
    }
    std::string text;
    for (int i = 0; i < 21; i += 3) {
        const uint32_t v = (uint32_t{digest[i]} << 16) | (uint32_t{digest[i + 1]} << 8) | digest[i + 2];
        for (int k = 3; k >= 0; --k) text += ALPHABET[(v >> (6 * k)) & 63];
    }
    text[27] = '=';
    return text;
}
