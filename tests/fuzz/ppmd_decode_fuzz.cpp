// libFuzzer target: the PPMd decoder of the system profile on arbitrary streams. Any
// input must end in data or in bad data, never in a crash, a hang or a touch outside the
// model memory. Built with COFFERETTE_FUZZ; see README.md here.
//
// Input: byte 0 picks the order (2..16), byte 1 the memory (1 or 2 MB) and the chunk
// size in which the stream is handed over, bytes 2-3 the size to decode (in units of 4),
// the rest is the stream.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/ppmd.h"
#include "core/last_error.h"

namespace {
unsigned g_megabytes = 0;
}  // namespace

// The sub-allocator hands its block to madvise right after allocating it (redirected
// here by the build): poison what lies past the model's bytes and its spare unit, which
// the allocator rounds up to a huge page and ASan would not see otherwise.
extern "C" int fuzz_note_block(void* base, size_t total, int) {
    size_t bytes = size_t(g_megabytes) << 20;
    size_t used = 4 - (bytes & 3) + bytes + 12;
    if (total > used) ASAN_POISON_MEMORY_REGION(static_cast<char*>(base) + used, total - used);
    return 0;
}

// Rejected streams are the normal case here: their trace lines stay off the disk.
void trace_error(const char*, const char*, ...) {}
void trace(const char*, const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    unsigned order = 2 + data[0] % 15;
    unsigned mb = 1 + (data[1] & 1);
    size_t chunk = size_t(1) << (data[1] >> 4);  // 1 .. 32768
    uint64_t want = uint64_t(data[2] | data[3] << 8) * 4;
    const uint8_t* stream = data + 4;
    size_t stream_size = size - 4;

    // A new size reallocates; the hook then needs the size being asked for.
    unsigned keep = g_megabytes;
    g_megabytes = mb;
    if (!ppmd_start_model(order, mb)) {
        g_megabytes = keep;
        std::abort();
    }
    size_t pos = 0;
    uint64_t produced = 0;
    int rc = ppmd_decode(
        [&](const uint8_t** out) -> size_t {
            size_t n = std::min(chunk, stream_size - pos);
            *out = stream + pos;
            pos += n;
            return n;
        },
        [&](const uint8_t*, size_t n) { produced += n; }, want);
    if (rc == 0 && produced != want) std::abort();
    if (rc != 0 && get_last_error() != ERR_BAD_DATA) std::abort();
    if (produced > want) std::abort();
    return 0;
}
