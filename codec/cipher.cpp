/*
 * Turns a pass phrase into 64 hexadecimal digits of key material, builds an AES-256 key in ECB
 * mode from it, and passes buffers to the padded AES operations. cipher_init must run before
 * either buffer function.
 */
#include "codec/cipher.h"

#include "codec/default_key.h"
#include "core/last_error.h"

#include <cstring>

// Only key_material is wiped here. The key and mode members are wiped by their own destructors,
// which run after this body.
Cipher::~Cipher() {
    explicit_bzero(key_material, sizeof key_material);
}

void derive_key_material(const char* pass_phrase, Cipher* cipher) {
    cipher->key_bits = 256;
    const size_t size = pass_phrase ? std::strlen(pass_phrase) : 0;
    if (size == 0) {
        default_key_material(cipher->key_material);
        return;
    }
    static const char digits[] = "0123456789abcdef";
    // Each of the 32 key bytes becomes two lowercase hex digits, cycling through the phrase.
    // Example: "ab" gives "6162" sixteen times. Phrase bytes past the 32nd are not used.
    for (int i = 0; i < 32; ++i) {
        const auto byte = static_cast<unsigned char>(pass_phrase[i % size]);
        cipher->key_material[2 * i] = digits[byte >> 4];
        cipher->key_material[2 * i + 1] = digits[byte & 0x0f];
    }
    cipher->key_material[64] = '\0';
}

int cipher_init(Cipher* cipher, int direction, const char* pass_phrase) {
    derive_key_material(pass_phrase, cipher);
    cipher->mode.mode = AES_MODE_ECB;
    // The mode and vector are reset on every init, so a reused Cipher starts from the same state.
    std::memset(cipher->mode.iv, 0, sizeof cipher->mode.iv);
    return aes_make_key(&cipher->key, direction, 256, cipher->key_material);
}

int cipher_encrypt_buffer(Cipher* cipher, const uint8_t* in, int64_t length, uint8_t* out,
                          int64_t* out_length) {
    if (!cipher) return fail(ERR_BAD_PARAMETER);
    return aes_pad_encrypt(&cipher->mode, &cipher->key, in, length, out, out_length);
}

int cipher_decrypt_buffer(Cipher* cipher, const uint8_t* in, int64_t length, uint8_t* out,
                          int64_t* out_length) {
    if (!cipher) return fail(ERR_BAD_PARAMETER);
    return aes_pad_decrypt(&cipher->mode, &cipher->key, in, length, out, out_length);
}
