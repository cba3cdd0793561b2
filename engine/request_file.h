// The two exchange files between client and engine keep the shape of an HTTP exchange:
// a few header lines, an empty line, then the envelope text. The request names
// "Envelope-Length" first and the response "Content-Length" first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace request_file {

// The engine reads at most this many header bytes; the client reads exactly this many.
constexpr std::size_t kHeaderLimit = 240;
// Longest command name the engine accepts in "Envelope/Header/request/command".
constexpr std::size_t kCommandNameMax = 64;

std::string request_header(std::size_t envelope_length);
std::string response_header(std::size_t envelope_length);

// Position just past the first "\r\n\r\n" of text, if any.
std::optional<std::size_t> header_end(std::string_view text);

// Engine side: the decimal value after the exact text `name` (e.g. "Content-Length: ").
// Refuses a missing name, a missing or negative number and one that overflows 32 bits.
std::optional<std::uint32_t> exact_header_value(std::string_view header, std::string_view name);

// Client side: the value after `name` found in any ASCII case, past the next ':' and
// leading blanks. A missing name, or a number that is negative or too large, gives 0.
std::uint32_t loose_header_value(std::string_view header, std::string_view name);

}  // namespace request_file
