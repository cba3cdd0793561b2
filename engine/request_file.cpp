/*
 * Builds and reads the header block of the exchange files. Both builders print one envelope length
 * into a fixed format through one helper, so they differ only in line order. On reading,
 * header_end finds the blank line, and the two value readers share one bounded decimal parser: the
 * engine's reader wants an exact name and refuses bad numbers, while the client's reader matches
 * any case and turns failures into 0.
 */
#include "engine/request_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace request_file {
namespace {

std::string header(const char* format, std::size_t envelope_length) {
    char text[128];
    const unsigned long long n = envelope_length;
    // Each format has two %llu fields, and both get the same length, so Envelope-Length and
    // Content-Length always match.
    std::snprintf(text, sizeof text, format, n, n);
    return text;
}

bool equal_ignoring_case(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Reads a run of decimal digits at pos; nothing if there is none or it exceeds 32 bits.
std::optional<std::uint32_t> read_decimal(std::string_view text, std::size_t pos) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        // The check comes after each digit, so the 64-bit value never nears overflow. For example,
        // "4294967296" is refused at its last digit.
        if (value > UINT32_MAX) return std::nullopt;
        ++pos;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string request_header(std::size_t envelope_length) {
    return header("POST * HTTP/1.1\r\nEnvelope-Length: %llu\r\nContent-Length: %llu\r\n\r\n",
                  envelope_length);
}

std::string response_header(std::size_t envelope_length) {
    return header("HTTP/1.1 200 OK\r\nContent-Length: %llu\r\nEnvelope-Length: %llu\r\n\r\n",
                  envelope_length);
}

std::optional<std::size_t> header_end(std::string_view text) {
    const std::size_t at = text.find("\r\n\r\n");
    if (at == std::string_view::npos) return std::nullopt;
    // The result counts the four separator bytes: for "A\r\n\r\nB" it is 5, where the body starts.
    return at + 4;
}

std::optional<std::uint32_t> exact_header_value(std::string_view header, std::string_view name) {
    const std::size_t at = header.find(name);
    if (at == std::string_view::npos) return std::nullopt;
    // A '-' or blank after the name is no digit, so read_decimal returns nothing.
    return read_decimal(header, at + name.size());
}

std::uint32_t loose_header_value(std::string_view header, std::string_view name) {
    const auto it = std::search(header.begin(), header.end(), name.begin(), name.end(), equal_ignoring_case);
    if (it == header.end()) return 0;
    // The ':' is looked for only past the matched name, so a colon earlier in the header does not
    // count.
    std::size_t pos = header.find(':', static_cast<std::size_t>(it - header.begin()) + name.size());
    if (pos == std::string_view::npos) return 0;
    ++pos;
    while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
    return read_decimal(header, pos).value_or(0);
}

}  // namespace request_file
