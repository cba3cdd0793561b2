// AES keys and modes of operation: keys are given as hexadecimal key material, block
// operations take their length in bits, padded operations take it in bytes.
#pragma once

#include "codec/aes_block.h"

#include <cstdint>

enum AesDirection : uint8_t {
    AES_ENCRYPT = 0,
    AES_DECRYPT = 1,
};

enum AesModeKind : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CFB1 = 3,
};

// One prepared key. Wiped when destroyed.
struct AesKey {
    uint8_t direction = AES_ENCRYPT;
    int32_t key_bits = 0;
    // Hexadecimal text of the key: up to 64 digits and a NUL.
    char key_material[65] = {};
    uint32_t rounds = 0;
    // Round keys for the key's direction.
    uint32_t round_keys[AES_MAX_ROUND_KEY_WORDS] = {};
    // Encryption round keys, whatever the direction (CFB1 runs the cipher forward both ways).
    uint32_t encrypt_round_keys[AES_MAX_ROUND_KEY_WORDS] = {};

    AesKey() = default;
    AesKey(const AesKey&) = delete;
    AesKey& operator=(const AesKey&) = delete;
    ~AesKey();
};

// One mode of operation; CBC and CFB1 carry their chain in iv from one call to the next.
struct AesMode {
    uint8_t mode = AES_MODE_ECB;
    uint8_t iv[16] = {};

    ~AesMode();
};

// Prepares a key for a direction from the first key_bits / 4 hex digits of the material
// (null material keeps the text already in the key). Fails with ERR_BAD_PARAMETER for a bad direction,
// key length or digit.
[[nodiscard]] int aes_make_key(AesKey* key, int direction, int key_bits, const char* key_material);

// Whole blocks: floor(bits / 128) of them; the rest of the buffer is left alone. A null
// input or a length of 0 or less is success with nothing done. in and out may be the same.
[[nodiscard]] int aes_block_encrypt(AesMode* mode, const AesKey* key, const uint8_t* in, int64_t bits,
                                    uint8_t* out);
[[nodiscard]] int aes_block_decrypt(AesMode* mode, const AesKey* key, const uint8_t* in, int64_t bits,
                                    uint8_t* out);

// ECB or CBC with padding to whole blocks: out needs 16 × (length / 16) + 16 bytes.
// A null input or a length under 1 is success with *out_length 0.
[[nodiscard]] int aes_pad_encrypt(AesMode* mode, const AesKey* key, const uint8_t* in, int64_t length,
                                  uint8_t* out, int64_t* out_length);
// Removes the padding; ERR_BAD_DATA when the length is not a multiple of 16 or the padding is
// wrong. out needs `length` bytes.
[[nodiscard]] int aes_pad_decrypt(AesMode* mode, const AesKey* key, const uint8_t* in, int64_t length,
                                  uint8_t* out, int64_t* out_length);
