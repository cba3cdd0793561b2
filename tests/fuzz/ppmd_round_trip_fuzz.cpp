// libFuzzer target: any input, coded with the system profile and decoded again, comes
// back unchanged, with small model memory so that restarts come early and often. Built
// with COFFERETTE_FUZZ; see README.md here.
//
// Input: byte 0 picks the order (2..16), the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/ppmd.h"
#include "core/last_error.h"

// Rejected streams are the normal case here: their trace lines stay off the disk.
void trace_error(const char*, const char*, ...) {}
void trace(const char*, const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    unsigned order = 2 + data[0] % 15;
    // Repeating the data makes it outgrow 1 MB of model memory.
    std::vector<uint8_t> input;
    for (int r = 0; r < 4; ++r) input.insert(input.end(), data + 1, data + size);

    auto reader = [](const std::vector<uint8_t>& v, bool* given) {
        return [&v, given](const uint8_t** out) -> size_t {
            if (*given) return 0;
            *given = true;
            *out = v.data();
            return v.size();
        };
    };
    std::vector<uint8_t> stream, back;
    bool given = false;
    if (!ppmd_start_model(order, 1)) std::abort();
    if (ppmd_encode(
            reader(input, &given), [&](const uint8_t* d, size_t n) { stream.insert(stream.end(), d, d + n); },
            input.size()) != 0)
        std::abort();
    given = false;
    if (!ppmd_start_model(order, 1)) std::abort();
    if (ppmd_decode(
            reader(stream, &given), [&](const uint8_t* d, size_t n) { back.insert(back.end(), d, d + n); },
            input.size()) != 0)
        std::abort();
    if (back != input) std::abort();
    return 0;
}
