// Entropy for keys, from the kernel.
#pragma once

#include <cstddef>

// Fills buffer with random bytes from getrandom; 1 and errno when it cannot.
[[nodiscard]] int random_bytes(void* buffer, size_t length);
