// The free-space accounting of a store: "free_space" in whole MB and "undersize", the
// bytes written (positive) or removed (negative) that are not yet counted in it, kept
// within one MB either way. All in signed 64-bit, so no size wraps.
#pragma once

#include <cstdint>

constexpr int64_t STORE_MB = 1048576;

struct StoreSpace {
    int64_t free_mb = 0;
    int64_t undersize = 0;
};

// True when a file of size bytes fits: the MB it needs on top of the undersize, rounded
// up, are not more than the free MB.
bool store_has_room(const StoreSpace& space, int64_t size);
// The figures after a file of new_size bytes replaced one of old_size bytes (0: none).
StoreSpace account_store_write(const StoreSpace& space, int64_t new_size, int64_t old_size);
// The figures after a file of size bytes was deleted.
StoreSpace account_store_delete(const StoreSpace& space, int64_t size);
