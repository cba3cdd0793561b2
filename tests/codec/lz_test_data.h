// Deterministic inputs for the compression tests: text-like, random and repetitive bytes.
#pragma once

#include <cstdint>
#include <string>

namespace lztest {

// Words from a small vocabulary with punctuation and line breaks: compresses well.
std::string text_bytes(size_t size, uint32_t seed = 1);
// Uniform random bytes: does not compress.
std::string random_bytes(size_t size, uint32_t seed = 2);

}  // namespace lztest
