// The header of a compressed file: the compact text of a "compress" document (method,
// name, size, datetime, checksum), at most 1023 bytes, in front of the payload. The
// checksum is the SHA-1 of the whole file with its own 28 characters set to "0".
#pragma once

#include "core/time_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t COMPRESS_HEADER_MAX = 1023;
constexpr size_t COMPRESS_CHECKSUM_LENGTH = 28;
inline constexpr std::string_view COMPRESS_CHECKSUM_TAG = "<checksum/>";

struct CompressHeader {
    std::string method;
    std::string name;  // UTF-8
    uint64_t size = 0;
    Timestamp datetime = 0;
    std::string checksum;  // the 28 Base64 characters as read
    size_t length = 0;     // bytes of header text; the payload starts here
};

// The header text with a checksum of 28 "0". More than 1023 bytes: ERR_BUFFER_LENGTH.
[[nodiscard]] int compress_header_build(const std::string& name, const char* method, uint64_t size,
                                        Timestamp datetime, std::string& out);

// Reads the header at the start of data (only the first 1024 bytes are looked at). A header
// that does not parse keeps the parser's code; a size that is not a decimal number, a method
// longer than 63 bytes or a missing checksum: ERR_BAD_DATA.
[[nodiscard]] int compress_header_parse(const uint8_t* data, size_t length, CompressHeader& out);

// Where the 28 checksum characters start inside the header text; npos when absent.
size_t compress_checksum_offset(const uint8_t* header, size_t header_length);

// The 20 digest bytes of a checksum text; ERR_BAD_DATA when it is not 28 characters of Base64.
[[nodiscard]] int compress_checksum_decode(const std::string& checksum, std::string& digest);
