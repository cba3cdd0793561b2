// The scratch ring: one process-wide 64 KB buffer for short-lived string results. A piece
// stays valid until the ring wraps over it again, so callers copy what they keep. Results
// whose length has no fixed bound are returned as std::string instead.
#pragma once

#include <cstddef>

constexpr size_t SCRATCH_RING_SIZE = 65536;

// A piece of at least n bytes (rounded up to 8). Over SCRATCH_RING_SIZE: null and 10103.
char* scratch_alloc(size_t n);
