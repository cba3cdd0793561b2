/*
 * encrypt_string and decrypt_string turn text into Base64 of its cipher output and back; the text
 * is encrypted with one trailing NUL, which decryption strips. The pass-phrase form of
 * decrypt_string prepares a cipher and hands it to the form that takes one.
 */
#include "codec/string_crypt.h"

#include "codec/cipher.h"
#include "core/base64.h"
#include "core/last_error.h"
#include "core/secret.h"

#include <cstring>

int encrypt_string(const std::string& text, std::string& result, const char* pass_phrase) {
    result.clear();
    if (text.empty()) return 0;
    const int64_t n = static_cast<int64_t>(text.size()) + 1;  // with the NUL
    // The next multiple of 16 above n: 5 bytes of text give n 6 and a 16-byte buffer, 15 bytes
    // give n 16 and 32.
    std::string encrypted(static_cast<size_t>(n / 16 * 16 + 16), '\0');
    Cipher cipher;
    if (cipher_init(&cipher, AES_ENCRYPT, pass_phrase)) return 1;
    int64_t length = 0;
    if (cipher_encrypt_buffer(&cipher, reinterpret_cast<const uint8_t*>(text.c_str()), n,
                              reinterpret_cast<uint8_t*>(encrypted.data()), &length))
        return 1;
    // Only the length the cipher reports is encoded, not the whole buffer.
    result = base64_encode(std::string_view(encrypted.data(), static_cast<size_t>(length)));
    return 0;
}

int decrypt_string(const std::string& base64_text, std::string& result, const char* pass_phrase) {
    Secret().take(result);  // an old result is wiped, not just dropped
    if (base64_text.empty()) return 0;
    Cipher cipher;
    if (cipher_init(&cipher, AES_DECRYPT, pass_phrase)) return 1;
    return decrypt_string(base64_text, result, cipher);
}

int decrypt_string(const std::string& base64_text, std::string& result, Cipher& cipher) {
    Secret().take(result);  // an old result is wiped, not just dropped
    if (base64_text.empty()) return 0;
    std::string encrypted;
    if (base64_decode(base64_text, encrypted)) return fail(ERR_BAD_DATA);
    Secret plain;
    plain.resize(encrypted.size());
    int64_t length = 0;
    if (cipher_decrypt_buffer(&cipher, reinterpret_cast<const uint8_t*>(encrypted.data()),
                              static_cast<int64_t>(encrypted.size()),
                              reinterpret_cast<uint8_t*>(plain.data()), &length))
        return 1;
    size_t size = static_cast<size_t>(length);
    // Only one trailing NUL is removed; a result without one keeps every byte.
    if (size > 0 && plain.data()[size - 1] == '\0') --size;
    result.assign(plain.data(), size);
    return 0;
}
