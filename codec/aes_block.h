// The AES block cipher (FIPS-197): key expansion for both directions and one-block
// operations over the round-key words. Words are taken from blocks big-endian.
#pragma once

#include <cstdint>

// Round keys of the largest key size: 4 × (14 + 1) words.
constexpr int AES_MAX_ROUND_KEY_WORDS = 60;

// Expands a 16-, 24- or 32-byte key; returns the round count (10, 12, 14), or 0 for any
// other key length (nothing written then).
[[nodiscard]] int aes_key_schedule_encrypt(uint32_t* round_keys, const uint8_t* key, int key_bits);

// The schedule of the equivalent inverse cipher: the encryption schedule in reverse round
// order with InvMixColumns applied to every round key but the first and the last.
[[nodiscard]] int aes_key_schedule_decrypt(uint32_t* round_keys, const uint8_t* key, int key_bits);

// One 16-byte block; in and out may be the same buffer.
void aes_encrypt_block(const uint32_t* round_keys, int rounds, const uint8_t* in, uint8_t* out);
void aes_decrypt_block(const uint32_t* round_keys, int rounds, const uint8_t* in, uint8_t* out);
