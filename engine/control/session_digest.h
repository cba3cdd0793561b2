// The Base64 text of the SHA-1 digest of a session id's input (28 characters).
#pragma once

#include <string>
#include <string_view>

std::string session_digest(std::string_view input);
