// Digests that stand for secrets: password codes, the coffer key stamp, and the digest of
// a document value. Each is the 28-character Base64 text of a SHA-1 digest.
#pragma once

#include <string>
#include <string_view>

class xml;

// SHA-1 of the login name, "/" and the password (UTF-8), in Base64.
std::string make_password_code(std::string_view login_name, std::string_view password);

// The same construction over the 32 key characters, "/" and the coffer id.
std::string make_coffer_key_stamp(std::string_view coffer_key, std::string_view coffer_id);

// SHA-1 of the text at the path (a missing text counts as empty), in Base64.
std::string digest_xml_value(const char* path, xml& document, unsigned short cursor = 0);
