// The key file: the coffer key kept for one user, encrypted under the user's password.
// Its document "KeyFile" holds created_on, coffer_login_name and the key, each character
// XORed with COFFER_KEY_MASK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The mask of the stored key characters; the client keeps its in-memory copy of the key
// under the same mask. It keeps the stored characters printable and unescaped.
constexpr uint8_t COFFER_KEY_MASK = 0xE9;

// The extension of a key file named after its login name.
constexpr const char* KEY_FILE_EXTENSION = ".CofferetteKey";

// The file name for a login name; ERR_BAD_PARAMETER when the login name cannot be one path component
// (empty, "/", "\", NUL, "..").
[[nodiscard]] int key_file_name(const std::string& login_name, std::string& name);

// Saves the key file at the path (replacing any old one) and marks it read-only. The key
// must be exactly 32 characters and the login name not empty (ERR_BAD_PARAMETER).
[[nodiscard]] int write_key_file(const char* key, const std::string& login_name, const std::string& path,
                                 const char* password);

// Reads the key: `path` is the key file or the folder that holds the login name's key file.
// The buffer must hold more than 32 bytes; the stored login name must equal the given one
// exactly (ERR_BAD_PARAMETER). A wrong password fails with the document's code and returns no key.
[[nodiscard]] int read_key_file(const std::string& login_name, const std::string& path, const char* password,
                                char* key, size_t key_size);
