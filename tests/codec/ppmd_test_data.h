// Inputs and in-memory plumbing shared by the PPMd tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/ppmd.h"

namespace ppmdtest {

using Bytes = std::vector<uint8_t>;

// Deterministic word salad: varied enough that the model keeps growing.
inline Bytes varied_text(size_t size, uint32_t seed) {
    static const char* const kSyllables[] = {"ka", "lo",  "min", "tre", "sa",  "vu", "der", "qui",
                                             "op", "zel", "na",  "rho", "ith", "ma", "gor", "pe"};
    Bytes out;
    out.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    while (out.size() < size) {
        unsigned syllables = 1 + (next() >> 29);
        for (unsigned i = 0; i < syllables && out.size() < size; ++i)
            for (const char* p = kSyllables[(next() >> 20) & 15]; *p && out.size() < size; ++p)
                out.push_back(static_cast<uint8_t>(*p));
        if (out.size() < size) out.push_back((next() >> 27) == 0 ? '\n' : (next() >> 26) == 0 ? ',' : ' ');
        if ((next() >> 24) == 7 && out.size() + 4 < size) {  // now and then a number
            for (int d = 0; d < 4; ++d) out.push_back(static_cast<uint8_t>('0' + (next() >> 28) % 10));
        }
    }
    return out;
}

inline Bytes random_bytes(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    return out;
}

inline Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A source that hands the bytes out in chunks of `chunk`, like the file stream does.
inline ppmd::ReadChunk chunk_reader(const Bytes& data, size_t chunk, size_t* pos) {
    return [&data, chunk, pos](const uint8_t** out) -> size_t {
        size_t n = std::min(chunk, data.size() - *pos);
        *out = data.data() + *pos;
        *pos += n;
        return n;
    };
}

inline ppmd::WriteBytes appender(Bytes* out) {
    return [out](const uint8_t* data, size_t n) { out->insert(out->end(), data, data + n); };
}

// Encodes with an already started model; returns the stream.
inline Bytes encode(const Bytes& input, int* rc = nullptr, const PpmdProgress& progress = {}) {
    Bytes stream;
    size_t pos = 0;
    int r = ppmd_encode(chunk_reader(input, 4096, &pos), appender(&stream), input.size(), progress);
    if (rc) *rc = r;
    return stream;
}

inline int decode(const Bytes& stream, uint64_t size, Bytes* out, const PpmdProgress& progress = {}) {
    size_t pos = 0;
    return ppmd_decode(chunk_reader(stream, 4096, &pos), appender(out), size, progress);
}

}  // namespace ppmdtest
