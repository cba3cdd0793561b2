#include "tests/codec/lz_test_data.h"

#include <array>

namespace lztest {
namespace {

uint32_t next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

std::string text_bytes(size_t size, uint32_t seed) {
    static const std::array<const char*, 24> words = {
        "vault", "coffer", "pack", "folder", "the", "of", "a", "container", "store", "key", "password",
        "document", "and", "is", "with", "compressed", "file", "window", "match", "length", "user",
        "right", "Ünïcode", "backup"};
    std::string out;
    uint32_t state = seed;
    while (out.size() < size) {
        out += words[next(state) % words.size()];
        uint32_t p = next(state) % 16;
        out += p == 0 ? ".\n" : p == 1 ? ", " : " ";
    }
    out.resize(size);
    return out;
}

std::string random_bytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t state = seed;
    for (char& c : out) c = static_cast<char>(next(state) & 0xFF);
    return out;
}

}  // namespace lztest
