// Checks on the password codes a request carries. The engine never sees a password, only
// its code: the Base64 text of the SHA-1 digest of the login name, "/" and the password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace authent {

// 27 Base64 characters and the one "=" of a 20-byte digest.
bool is_password_code(std::string_view code);
// Compares two codes in time that does not depend on where they differ.
bool same_password_code(std::string_view a, std::string_view b);
// True when the code is that of the empty password under one of the login names: a key
// file under an empty pass phrase would be encrypted with the default key.
bool is_empty_password_code(std::string_view code, const std::vector<std::string>& login_names);

}  // namespace authent
