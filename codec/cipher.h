// The cipher object through which the program encrypts: a pass phrase (or none, for the
// default key material) becomes an AES-256 key in ECB mode for one direction.
#pragma once

#include "codec/aes.h"

#include <cstdint>

// Kept on the caller's stack for one operation; wiped when destroyed.
struct Cipher {
    int32_t key_bits = 256;
    char key_material[65] = {};
    AesKey key;
    AesMode mode;

    Cipher() = default;
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    ~Cipher();
};

// 64 hex digits from the pass phrase's bytes repeated (or cut) to 32; a null or empty pass
// phrase gives the default key material.
void derive_key_material(const char* pass_phrase, Cipher* cipher);

// Derives the key material, makes the 256-bit key for the direction (AES_ENCRYPT or
// AES_DECRYPT), ECB mode with a zero initialisation vector. Fails (ERR_BAD_PARAMETER) only for another
// direction.
[[nodiscard]] int cipher_init(Cipher* cipher, int direction, const char* pass_phrase);

// aes_pad_encrypt / aes_pad_decrypt with the cipher's mode and key.
[[nodiscard]] int cipher_encrypt_buffer(Cipher* cipher, const uint8_t* in, int64_t length, uint8_t* out,
                                        int64_t* out_length);
[[nodiscard]] int cipher_decrypt_buffer(Cipher* cipher, const uint8_t* in, int64_t length, uint8_t* out,
                                        int64_t* out_length);
