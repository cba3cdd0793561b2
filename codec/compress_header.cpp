/*
 * Builds and reads the text header of a compressed file. Building fills a "compress" document with
 * the method, name, size, formatted time and a checksum of zeros, then renders it compactly into a
 * 1024-byte buffer. Parsing looks at no more than 1024 bytes, stops at the first NUL, extracts the
 * same fields and records where the parsed text ended. compress_checksum_offset finds the zeros
 * that a writer later overwrites, and compress_checksum_decode turns the stored Base64 into the 20
 * digest bytes.
 */
#include "codec/compress_header.h"

#include "core/base64.h"
#include "core/last_error.h"
#include "core/time_format.h"
#include "core/xml_nodes.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMethodMax = 63;

// An optional text element of the header; missing counts as empty.
std::string header_text(xml& doc, unsigned short cursor, const char* path) {
    const xml::node* n = xml_nodes::at(doc, cursor, path);
    if (!n || xml::is_attribute(n) || !n->text) return std::string();
    return std::string(n->text);
}

bool parse_size(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    // from_chars skips no leading spaces, takes no minus sign for an unsigned type and reports
    // values past uint64_t as out of range; the end check also rejects trailing characters, so
    // "12a" fails.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int compress_header_build(const std::string& name, const char* method, uint64_t size, Timestamp datetime,
                          std::string& out) {
    xml doc;
    unsigned short cursor = 0;
    if (doc.create(&cursor, "compress")) return 1;
    std::string size_text = std::to_string(size);
    std::string time_text = time_format(datetime);
    // The zeros hold the checksum's place: the digest is taken over the file with these characters
    // in it and is written over them afterwards.
    std::string zeros(COMPRESS_CHECKSUM_LENGTH, '0');
    if (doc.set_text(cursor, "compress/method", method) ||
        doc.set_text(cursor, "compress/name", name.c_str()) ||
        doc.set_text(cursor, "compress/size", size_text.c_str()) ||
        doc.set_text(cursor, "compress/datetime", time_text.c_str()) ||
        doc.set_text(cursor, "compress/checksum", zeros.c_str()))
        return 1;
    // The extra byte is for the terminator, so a 1023-byte header fits and a longer one makes
    // to_buffer fail.
    std::vector<char> buffer(COMPRESS_HEADER_MAX + 1);
    if (doc.to_buffer(cursor, nullptr, buffer.data(), buffer.size(), xml::TEXT_COMPACT))
        return 1;  // ERR_BUFFER_LENGTH when too long
    out.assign(buffer.data());
    return 0;
}

int compress_header_parse(const uint8_t* data, size_t length, CompressHeader& out) {
    // The parser wants a terminated text; the header lies within the first 1024 bytes.
    std::string text(reinterpret_cast<const char*>(data), std::min(length, COMPRESS_HEADER_MAX + 1));
    // Cutting at the first NUL keeps payload bytes after a NUL away from the parser; with no NUL
    // in the first 1024 bytes, all of them are parsed.
    text.resize(std::strlen(text.c_str()));
    xml doc;
    unsigned short cursor = 0;
    size_t end = 0;
    if (doc.parse(&cursor, text.c_str(), &end)) return 1;
    if (!doc.root() || std::strcmp(doc.root()->name ? doc.root()->name : "", "compress") != 0)
        return fail(ERR_BAD_DATA);
    out.method = header_text(doc, cursor, "compress/method");
    out.name = header_text(doc, cursor, "compress/name");
    out.checksum = header_text(doc, cursor, "compress/checksum");
    out.datetime = time_parse(header_text(doc, cursor, "compress/datetime"));
    // end, the point where the parser stopped, becomes the header length, where the payload
    // starts.
    out.length = end;
    if (out.method.size() > kMethodMax || !parse_size(header_text(doc, cursor, "compress/size"), out.size))
        return fail(ERR_BAD_DATA);
    if (compress_checksum_offset(data, end) == std::string::npos) return fail(ERR_BAD_DATA);
    return 0;
}

size_t compress_checksum_offset(const uint8_t* header, size_t header_length) {
    std::string_view text(reinterpret_cast<const char*>(header), header_length);
    size_t at = text.find(COMPRESS_CHECKSUM_TAG);
    if (at == std::string_view::npos) return at;
    at += COMPRESS_CHECKSUM_TAG.size();
    // All 28 characters must lie inside header_length; a tag too near the end gives npos.
    return at + COMPRESS_CHECKSUM_LENGTH <= header_length ? at : std::string_view::npos;
}

int compress_checksum_decode(const std::string& checksum, std::string& digest) {
    // 28 Base64 characters decode to at most 21 bytes, and only exactly 20, the size of a SHA-1
    // digest, is accepted.
    if (checksum.size() != COMPRESS_CHECKSUM_LENGTH || base64_decode(checksum, digest) || digest.size() != 20)
        return fail(ERR_BAD_DATA);
    return 0;
}
