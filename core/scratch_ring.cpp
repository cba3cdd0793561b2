/*
 * Cuts pieces from a static 64 KB ring by bumping an offset, restarting at zero when a piece would
 * pass the end.
 */
#include "core/scratch_ring.h"

#include "core/last_error.h"

namespace {
alignas(8) char g_ring[SCRATCH_RING_SIZE];
size_t g_offset = 0;
}  // namespace

char* scratch_alloc(size_t n) {
    if (n > SCRATCH_RING_SIZE) {
        set_last_error(ERR_BUFFER_LENGTH);
        return nullptr;
    }
    size_t rounded = n == 0 ? 8 : (n + 7) & ~size_t{7};
    if (g_offset + rounded > SCRATCH_RING_SIZE) g_offset = 0;
    char* piece = g_ring + g_offset;
    g_offset += rounded;
    return piece;
}
