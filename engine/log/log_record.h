// A day-log record: one "log" element in compact form, whose "h" attribute carries a check
// value over the record's body, seeded with the offset at which the record lies in its day
// file. A record moved or altered inside the file no longer checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A record text is at most this many bytes.
constexpr std::size_t LOG_RECORD_MAX = 8191;

// Fletcher check bytes modulo 255 over bytes, the sums seeded from offset (first sum: the
// low 8 bits, second sum: the offset shifted right by 8 bits); four upper-case hex digits.
std::string log_record_checksum(std::uint64_t offset, std::string_view bytes);

// The body of a record: the bytes strictly between its first '>' and its last '<' (empty
// when there are none).
std::string_view log_record_body(std::string_view record);

// Writes the check value of the record at offset over the first "0000" of its text (the
// "h" attribute's placeholder). False when the text holds no placeholder.
bool log_record_stamp(std::string& record, std::uint64_t offset);

// True when the record's "h" value equals its check value at offset.
bool log_record_is_valid(std::string_view record, std::uint64_t offset);
