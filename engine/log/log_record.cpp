/*
 * Computes, stamps and checks a record's check value. It is summed over the body only, so writing
 * it into the start tag's attribute leaves the summed bytes unchanged, and stamping and checking
 * must use the same offset.
 */
#include "engine/log/log_record.h"

#include <cstdio>

std::string log_record_checksum(std::uint64_t offset, std::string_view bytes) {
    std::uint32_t first = static_cast<std::uint32_t>(offset & 0xFF);
    std::uint32_t second = static_cast<std::uint32_t>(offset >> 8);
    for (const char c : bytes) {
        first += static_cast<unsigned char>(c);
        if (first >= 255) first -= 255;
        second += first;  // left to wrap: only its value modulo 255 is used, as written
    }
    // Offset 0x1234 with an empty body gives first 52 and second 18, so c0 = 255 - 70 = 185 and c1
    // = 255 - 237 = 18: "B912".
    const std::uint32_t c0 = 255 - ((first + second % 255) % 255);
    const std::uint32_t c1 = 255 - ((c0 + first) % 255);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", c0, c1);
    return text;
}

std::string_view log_record_body(std::string_view record) {
    const std::size_t open_end = record.find('>');
    const std::size_t close_start = record.rfind('<');
    if (open_end == std::string_view::npos || close_start == std::string_view::npos ||
        close_start <= open_end)
        return {};
    return record.substr(open_end + 1, close_start - open_end - 1);
}

bool log_record_stamp(std::string& record, std::uint64_t offset) {
    const std::size_t at = record.find("0000");
    if (at == std::string::npos) return false;
    record.replace(at, 4, log_record_checksum(offset, log_record_body(record)));
    return true;
}

bool log_record_is_valid(std::string_view record, std::uint64_t offset) {
    static constexpr std::string_view HEAD = "<log h=\"";
    // A text shorter than the head plus four digits fails before any sum.
    if (record.substr(0, HEAD.size()) != HEAD || record.size() < HEAD.size() + 4) return false;
    return record.substr(HEAD.size(), 4) == log_record_checksum(offset, log_record_body(record));
}
