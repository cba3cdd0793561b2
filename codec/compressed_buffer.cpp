/*
 * Builds and checks the in-memory compressed format. compress_buffer writes a header followed by
 * either the method's output or the raw data, and assemble then fills the header's checksum field
 * with a SHA-1 taken over the assembled bytes. decompress_buffer parses the header and verifies
 * that checksum before it decodes the payload into out. Each failure returns 1 through fail or
 * through the call that failed.
 */
#include "codec/compressed_buffer.h"

#include "core/base64.h"
#include "core/last_error.h"
#include "core/sha1.h"

#include <cstring>

namespace {

const uint8_t* bytes_of(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Fills in the checksum of a complete compressed buffer.
void seal(std::string& file, size_t checksum_at) {
    // The digest covers the whole buffer while the checksum field still holds whatever the header
    // builder put there.
    std::string text = sha1_base64(file);
    file.replace(checksum_at, COMPRESS_CHECKSUM_LENGTH, text);
}

int assemble(std::string_view payload, const std::string& header, std::string& out) {
    size_t at = compress_checksum_offset(bytes_of(header), header.size());
    // A header without a checksum field cannot be sealed.
    if (at == std::string::npos) return fail(ERR_BAD_DATA);
    out.assign(header);
    out.append(payload);
    seal(out, at);
    return 0;
}

}  // namespace

int compress_buffer(std::string_view data, const std::string& stored_name, Timestamp datetime, int method,
                    std::string& out) {
    std::string header;
    if (method != COMPRESS_STORED && compress_method_available(method)) {
        if (compress_header_build(stored_name, compress_method_text(method), data.size(), datetime, header))
            return 1;
        MemorySource source(std::span<const uint8_t>(bytes_of(data), data.size()));
        VectorSink sink;
        LzStatus status = LzStatus::Completed;
        if (compress_method_encode(method, source, sink, data.size(), {}, status)) return 1;
        // The method's output is kept only when coding completed and the header plus payload fit
        // in data.size(). For example, with 1000 data bytes, a 60-byte header and a 950-byte
        // payload, 1010 > 1000, so the data is stored instead.
        if (status == LzStatus::Completed && data.size() >= header.size() + sink.bytes.size()) {
            return assemble(
                std::string_view(reinterpret_cast<const char*>(sink.bytes.data()), sink.bytes.size()), header,
                out);
        }
    }
    if (compress_header_build(stored_name, compress_method_text(COMPRESS_STORED), data.size(), datetime,
                              header))
        return 1;
    return assemble(data, header, out);
}

int decompress_buffer(std::string_view file, std::string& out, CompressHeader* header_out) {
    out.clear();
    CompressHeader header;
    if (compress_header_parse(bytes_of(file), file.size(), header)) return 1;
    std::string digest;
    if (compress_checksum_decode(header.checksum, digest)) return 1;
    size_t at = compress_checksum_offset(bytes_of(file), header.length);
    // The copy fills the checksum field with '0' characters, so the hash runs over the bytes as
    // they were sealed and the caller's buffer stays untouched.
    std::string zeroed(file);
    std::memset(zeroed.data() + at, '0', COMPRESS_CHECKSUM_LENGTH);
    if (sha1_digest(zeroed) != digest) return fail(ERR_CHECKSUM);

    MethodSpec method;
    if (compress_method_parse(header.method, method)) return 1;
    // The claimed size is checked before any decoded bytes are allocated.
    if (header.size > COMPRESS_BUFFER_LIMIT) return fail(ERR_BAD_DATA);
    std::string_view payload = file.substr(header.length);
    if (method.kind == MethodKind::Stored) {
        // Payload bytes beyond header.size are ignored.
        if (payload.size() < header.size) return fail(ERR_BAD_DATA);
        out.assign(payload.substr(0, header.size));
    } else {
        MemorySource source(std::span<const uint8_t>(bytes_of(payload), payload.size()));
        VectorSink sink;
        // The reserve is capped at 1 MiB, so a large claimed size does not preallocate; the sink
        // grows as it is filled.
        sink.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(header.size, 1 << 20)));
        LzStatus status = LzStatus::Completed;
        if (compress_method_decode(method, source, sink, header.size, {}, status)) return 1;
        if (status != LzStatus::Completed) return fail(ERR_BAD_DATA);
        out.assign(sink.bytes.begin(), sink.bytes.end());
    }
    // header_out is filled only on success.
    if (header_out) *header_out = std::move(header);
    return 0;
}
