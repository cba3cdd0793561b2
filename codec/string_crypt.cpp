#include "codec/string_crypt.h"

#include "codec/cipher.h"
#include "core/base64.h"
#include "core/last_error.h"

#include <cstring>

namespace {

// Scratch that held plain text is wiped before it is freed.
void wipe(std::string& s) {
    explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

int encrypt_string(const std::string& text, std::string& result, const char* pass_phrase) {
    result.clear();
    if (text.empty()) return 0;
    const int64_t n = static_cast<int64_t>(text.size()) + 1;  // with the NUL
    std::string encrypted(static_cast<size_t>(n / 16 * 16 + 16), '\0');
    Cipher cipher;
    cipher_init(&cipher, AES_ENCRYPT, pass_phrase);
    int64_t length = 0;
    if (cipher_encrypt_buffer(&cipher, reinterpret_cast<const uint8_t*>(text.c_str()), n,
                              reinterpret_cast<uint8_t*>(encrypted.data()), &length))
        return 1;
    result = base64_encode(std::string_view(encrypted.data(), static_cast<size_t>(length)));
    return 0;
}

int decrypt_string(const std::string& base64_text, std::string& result, const char* pass_phrase) {
    wipe(result);
    if (base64_text.empty()) return 0;
    std::string encrypted;
    if (base64_decode(base64_text, encrypted)) return fail(ERR_BAD_DATA);
    std::string plain(encrypted.size(), '\0');
    Cipher cipher;
    cipher_init(&cipher, AES_DECRYPT, pass_phrase);
    int64_t length = 0;
    if (cipher_decrypt_buffer(&cipher, reinterpret_cast<const uint8_t*>(encrypted.data()),
                              static_cast<int64_t>(encrypted.size()),
                              reinterpret_cast<uint8_t*>(plain.data()), &length)) {
        wipe(plain);
        return 1;
    }
    plain.resize(static_cast<size_t>(length));
    if (!plain.empty() && plain.back() == '\0') plain.pop_back();
    result = std::move(plain);
    return 0;
}
