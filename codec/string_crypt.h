// Short texts (settings values, pack_info records) encrypted into Base64 text: the text
// with its NUL, padded AES-256-ECB under the pass phrase's key, then standard Base64.
#pragma once

#include <string>

struct Cipher;

// An empty text is success with an empty result. A null or empty pass phrase means the
// default key material.
[[nodiscard]] int encrypt_string(const std::string& text, std::string& result, const char* pass_phrase);

// The decrypted bytes without the terminating NUL the encryption added (bytes that do not
// end in a NUL, under a wrong key, are returned as they are). An empty text is success with
// an empty result; text that is not Base64, or whose padding is wrong, fails with ERR_BAD_DATA.
[[nodiscard]] int decrypt_string(const std::string& base64_text, std::string& result,
                                 const char* pass_phrase);
// The same with a cipher prepared once for decryption (cipher_init with AES_DECRYPT), for a
// caller that decrypts many texts under one key: the key schedule is not made again per text.
[[nodiscard]] int decrypt_string(const std::string& base64_text, std::string& result, Cipher& cipher);
