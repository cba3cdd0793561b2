/*
 * Produces coffer keys. make_random_key fills 32 positions, each value drawn from the system
 * random source by rejection sampling and mapped through the alphabet; positions 3, 6, ..., 30 are
 * limited to the ten digits. generate_coffer_key widens that result to UTF-16. random_key_symbol
 * is a separate seedable generator whose state lives in one process-wide object, and neither key
 * function calls it.
 */
#include "codec/coffer_key.h"

#include "core/last_error.h"
#include "core/trace.h"
#include "platform/random.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int ALPHABET_SIZE = 34;
// The alphabet literal carries its NUL, so its size is 35 for 34 symbols.
static_assert(sizeof COFFER_KEY_ALPHABET == ALPHABET_SIZE + 1);

struct GeneratorState {
    uint32_t x = 123456789;  // congruential word
    uint32_t y = 362436069;  // shift-register word
    uint32_t a = 521288629;  // lag words
    uint32_t b = 916191069;
    uint32_t c = 0;  // carry
};

GeneratorState g_generator;

bool is_digit_position(int i) {
    // Position 0 is excluded, so in a 32-symbol key i = 3, 6, ..., 30 gives ten digit positions.
    return i > 0 && i % 3 == 0;
}

// A uniform value below `limit` (at most 256): bytes at or above the largest multiple of
// the limit are drawn again, so no symbol is favoured.
bool uniform_below(int limit, int& value) {
    // For limit 34, 256 % 34 = 18, so bytes 238..255 are drawn again and 0..237 give each value
    // exactly seven times; for limit 10, bytes 250..255 are drawn again.
    const int accept_below = 256 - 256 % limit;
    unsigned char byte = 0;
    do {
        if (random_bytes(&byte, 1)) return false;
    } while (byte >= accept_below);
    value = byte % limit;
    explicit_bzero(&byte, sizeof byte);
    return true;
}

}  // namespace

int random_key_symbol(uint32_t seed) {
    GeneratorState& g = g_generator;
    // A zero seed continues the current sequence. The ORs keep x odd and y nonzero, and y must be
    // nonzero because a xorshift of zero stays zero.
    if (seed != 0) {
        g.x = seed | 1;
        g.y = seed | 2;
        g.b = seed | 4;
        g.a = seed | 8;
        g.c = 0;
    }
    g.y ^= g.y << 13;
    g.y ^= g.y >> 17;
    g.y ^= g.y << 5;
    const uint32_t t = (g.c >> 2) + (g.a >> 3) + (g.b >> 2);
    const uint32_t z = g.c + 2 * g.a + g.b;
    g.c = t >> 30;
    g.b = g.a;
    g.a = z;
    g.x = 69069 * g.x + 1;
    return static_cast<int>((g.y + z + g.x) % ALPHABET_SIZE);
}

int make_random_key(char* out, int capacity) {
    if (!out || capacity < COFFER_KEY_LENGTH + 1) return fail(ERR_BAD_PARAMETER);
    char key[COFFER_KEY_LENGTH];
    for (int i = 0; i < COFFER_KEY_LENGTH; ++i) {
        int value = 0;
        if (!uniform_below(is_digit_position(i) ? 10 : ALPHABET_SIZE, value)) {
            explicit_bzero(key, sizeof key);
            trace_error("make_random_key", "random source failed (errno=%d)", errno);
            return fail(ERR_FAILED);
        }
        key[i] = COFFER_KEY_ALPHABET[value];
    }
    // The key reaches out only after every symbol was drawn, so a failure leaves out untouched.
    for (int i = 0; i < COFFER_KEY_LENGTH; ++i) out[i] = key[i];
    out[COFFER_KEY_LENGTH] = '\0';
    explicit_bzero(key, sizeof key);
    return 0;
}

int generate_coffer_key(char16_t* out, int capacity) {
    if (!out || capacity < COFFER_KEY_LENGTH + 1) return fail(ERR_BAD_PARAMETER);
    char key[COFFER_KEY_LENGTH + 1];
    if (make_random_key(key, sizeof key) != 0) return 1;
    // The loop includes COFFER_KEY_LENGTH, so the NUL is copied too.
    for (int i = 0; i <= COFFER_KEY_LENGTH; ++i) out[i] = static_cast<char16_t>(key[i]);
    explicit_bzero(key, sizeof key);
    return 0;
}
