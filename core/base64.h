// Base64 of RFC 4648 (standard alphabet, '=' padding), used for digests and for values
// stored in settings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes 4 characters per 3 bytes, then a terminator when there is room. out_length
// (optional) receives the number of characters. Too small an output: ERR_BUFFER_LENGTH. Returns 0/1.
[[nodiscard]] int base64_encode(const void* data, size_t length, char* output, size_t output_size,
                                size_t* out_length);

// Decodes a text whose length is a multiple of 4; writes a terminator after the bytes when
// there is room; out_length (optional) receives the number of bytes. Bad length, invalid
// character or output too small: ERR_BAD_DATA. Returns 0/1.
[[nodiscard]] int base64_decode(const char* text, size_t length, void* output, size_t output_size,
                                size_t* out_length);

// Owning forms of the same.
std::string base64_encode(std::string_view data);
[[nodiscard]] int base64_decode(std::string_view text, std::string& out);
