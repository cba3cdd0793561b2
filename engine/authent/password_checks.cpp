/*
 * Validates the form of a password code, compares two codes without stopping at the first
 * difference, and tests a code against the empty-password code of each given login name, which it
 * builds with make_password_code and compares through same_password_code.
 */
#include "engine/authent/password_checks.h"

#include "codec/password_code.h"
#include "engine/authent/authent_records.h"

namespace authent {
namespace {

bool is_base64_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

bool is_password_code(std::string_view code) {
    if (code.size() != PASSWORD_CODE_LENGTH || code.back() != '=') return false;
    for (std::size_t i = 0; i + 1 < code.size(); ++i)
        if (!is_base64_letter(code[i])) return false;
    return true;
}

bool same_password_code(std::string_view a, std::string_view b) {
    // Every code has the same length, so the length tells nothing.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // XOR is zero only where two bytes match, and OR gathers any differing bit, so every byte is
    // read whatever the first difference is.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool is_empty_password_code(std::string_view code, const std::vector<std::string>& login_names) {
    for (const std::string& name : login_names)
        if (same_password_code(code, make_password_code(name, ""))) return true;
    return false;
}

}  // namespace authent
