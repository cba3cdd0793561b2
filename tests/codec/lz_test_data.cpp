/*
 * Builds the inputs for the compression tests from seeded generators, so the same size and seed
 * always give the same bytes. text_bytes draws words and separators with a linear congruential
 * step, and random_bytes fills 8 bytes at a time from splitmix64.
 */
#include "tests/codec/lz_test_data.h"

#include <array>

namespace lztest {
namespace {

uint32_t next(uint32_t& state) {
    // Only the high 24 bits are returned, because the low bits of this step repeat with short
    // periods.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

std::string text_bytes(size_t size, uint32_t seed) {
    static const std::array<const char*, 24> words = {
        "vault", "coffer", "pack",     "folder",   "the",  "of",    "a",       "container",
        "store", "key",    "password", "document", "and",  "is",    "with",    "compressed",
        "file",  "window", "match",    "length",   "user", "right", "Ünïcode", "backup"};
    std::string out;
    uint32_t state = seed;
    while (out.size() < size) {
        out += words[next(state) % words.size()];
        uint32_t p = next(state) % 16;
        // p = 0 (1 in 16) ends a sentence with a line break, p = 1 adds a comma, and anything else
        // a space.
        out += p == 0 ? ".\n" : p == 1 ? ", " : " ";
    }
    // The last word usually overshoots and is cut, possibly inside a multi-byte character.
    out.resize(size);
    return out;
}

std::string random_bytes(size_t size, uint32_t seed) {
    // splitmix64: no period a context model could find in a few megabytes
    std::string out(size, '\0');
    uint64_t state = seed;
    for (size_t i = 0; i < size; i += 8) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Bytes are taken low first; the final block fills only what is left, so size 10 takes 8
        // bytes and then 2.
        for (size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(z >> (8 * k));
    }
    return out;
}

}  // namespace lztest
