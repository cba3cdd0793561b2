// SHA-1 (FIPS 180-4): password codes, session ids and the checksums of the stored formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t SHA1_DIGEST_SIZE = 20;
constexpr size_t SHA1_BASE64_SIZE = 28;

struct Sha1Context {
    uint32_t state[5];
    uint8_t block[64];    // the block being filled, bytes in arrival order
    uint64_t byte_count;  // 64 bits, so messages of 4 GiB and more digest correctly
    uint8_t block_fill;   // bytes in block (0..63)
};

void sha1_init(Sha1Context& context);
// Feeds bytes; always returns 0.
int sha1_update(Sha1Context& context, const void* data, size_t length);
// Pads, writes the 20-byte big-endian digest and restarts the context for the next message.
void sha1_final(Sha1Context& context, uint8_t digest[SHA1_DIGEST_SIZE]);

// One-shot forms: the raw 20 bytes, and the 28-character Base64 text documents carry.
std::string sha1_digest(std::string_view data);
std::string sha1_base64(std::string_view data);

// True when the transform uses the processor's SHA instructions (for the benchmark).
bool sha1_uses_cpu_extensions();
// Forces the portable transform (tests and the benchmark compare both); false restores the best.
void sha1_select_portable(bool portable);
