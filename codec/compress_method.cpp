/*
 * Maps the callers' method numbers to header texts and back, and sends encoding and decoding to
 * the LZSS, LZARI or PPMd coder. A header text is parsed into a MethodSpec; for PPMd it also
 * carries an order and a memory size taken from " o" and " m" options. Encoding with PPMd always
 * uses order 16 and 20 MB, the values in the text "d o16 m20". Both PPMd paths go through
 * ppmd_run, which adapts the byte streams to the coder's callbacks and turns cancellation and
 * damaged data into a status instead of a failure.
 */
#include "codec/compress_method.h"

#include "codec/lzari.h"
#include "codec/lzss.h"
#include "codec/ppmd.h"
#include "core/last_error.h"

#include <cctype>

namespace {

bool starts_with_nocase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        // Only the text is lowered, so prefixes must be written in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// The number after the first occurrence of the option letter's " x" before any "/";
// -1 when the option is absent, -2 when it carries no number.
long option_value(const std::string& text, char letter) {
    // Options after a "/" are ignored; with no "/" the whole text is searched.
    std::string scope = text.substr(0, text.find('/'));
    // For "d o16 m20" with letter 'o': at i = 1 a space is followed by "o", digits start at j = 3,
    // and "16" gives 16.
    for (size_t i = 0; i + 1 < scope.size(); ++i) {
        if (scope[i] != ' ' || std::tolower(static_cast<unsigned char>(scope[i + 1])) != letter) continue;
        long value = 0;
        size_t j = i + 2;
        if (j >= scope.size() || !std::isdigit(static_cast<unsigned char>(scope[j]))) return -2;
        for (; j < scope.size() && std::isdigit(static_cast<unsigned char>(scope[j])); ++j) {
            value = value * 10 + (scope[j] - '0');
            // Stopping once the value passes one million keeps it from overflowing long; the
            // caller turns the -2 into 0, which fails the bounds check.
            if (value > 1000000) return -2;
        }
        return value;
    }
    return -1;
}

// PPMd over the codec's streams: start the model with the method's order and memory, then
// encode or decode; a refused progress event is a cancel, a damaged stream bad data.
int ppmd_run(PpmdCoder& coder, bool encode, const MethodSpec& method, ByteSource& source, ByteSink& sink,
             uint64_t size, const PositionReport& report, LzStatus& status,
             uint64_t output_limit = UINT64_MAX) {
    if (!coder.start_model(static_cast<unsigned>(method.order), static_cast<unsigned>(method.memory_mb)))
        return 1;  // ERR_MEMORY when the memory cannot be had
    // Each call hands the coder a pointer to the source's next chunk and returns that chunk's
    // length.
    ppmd::ReadChunk in = [&source](const uint8_t** data) {
        std::span<const uint8_t> chunk = source.next_chunk();
        *data = chunk.data();
        return chunk.size();
    };
    ppmd::WriteBytes out = [&sink](const uint8_t* data, size_t count) { sink.write(data, count); };
    // Only encoding receives output_limit; decoding is bounded by size.
    int result =
        encode ? coder.encode(in, out, size, report, output_limit) : coder.decode(in, out, size, report);
    if (result == 0) {
        // Outgrown can only arise when encoding, once the coder reports it passed output_limit; it
        // still counts as success.
        status = encode && coder.outgrown() ? LzStatus::Outgrown : LzStatus::Completed;
        return 0;
    }
    int code = get_last_error();
    // Cancellation and damaged data end the run with a status and a return of 0, so callers tell
    // them apart by status; any other code, such as a memory failure, goes on as a failure.
    if (code == ERR_CANCELLED || code == ERR_BAD_DATA) {
        status = code == ERR_CANCELLED ? LzStatus::Cancelled : LzStatus::Truncated;
        return 0;
    }
    return fail(code);
}

}  // namespace

const char* compress_method_text(int method) {
    switch (method) {
        case COMPRESS_PPMD:
            return "d o16 m20";
        case COMPRESS_LZSS:
            return "lt ";
        case COMPRESS_LZARI:
            return "lz ";
        default:
            return "n";
    }
}

bool compress_method_available(int method) {
    return method == COMPRESS_PPMD || method == COMPRESS_LZSS || method == COMPRESS_LZARI;
}

int compress_method_parse(const std::string& text, MethodSpec& out) {
    out = MethodSpec{};
    // Stored must be exactly one character, so "n " or "none" fails with bad data.
    if (text.size() == 1 && std::tolower(static_cast<unsigned char>(text[0])) == 'n') {
        out.kind = MethodKind::Stored;
        return 0;
    }
    if (starts_with_nocase(text, "lt ")) {
        out.kind = MethodKind::Lzss;
        return 0;
    }
    if (starts_with_nocase(text, "lz ")) {
        out.kind = MethodKind::Lzari;
        return 0;
    }
    if (!starts_with_nocase(text, "d ")) return fail(ERR_BAD_DATA);
    out.kind = MethodKind::Ppmd;
    long order = option_value(text, 'o');
    long memory = option_value(text, 'm');
    // An option given without a number becomes 0, below every bound, so "d o" fails. An absent
    // option keeps the default of 12 or 40. "d o8 m300" fails because 300 is above 256.
    if (order != -1) out.order = static_cast<int>(order < 0 ? 0 : order);
    if (memory != -1) out.memory_mb = static_cast<int>(memory < 0 ? 0 : memory);
    if (out.order < PPMD_ORDER_MIN || out.order > PPMD_ORDER_MAX || out.memory_mb < PPMD_MEMORY_MIN_MB ||
        out.memory_mb > PPMD_MEMORY_MAX_MB)
        return fail(ERR_BAD_DATA);
    return 0;
}

int compress_method_encode(int method, ByteSource& source, ByteSink& sink, uint64_t source_size,
                           const PositionReport& report, LzStatus& status) {
    // The short form runs with the coder returned by ppmd_process_coder.
    return compress_method_encode(method, source, sink, source_size, report, status, ppmd_process_coder());
}

int compress_method_encode(int method, ByteSource& source, ByteSink& sink, uint64_t source_size,
                           const PositionReport& report, LzStatus& status, PpmdCoder& coder,
                           uint64_t output_limit) {
    // LZSS and LZARI always overwrite this. PPMd overwrites it unless the model cannot start. Any
    // other number returns 0 with status still Cancelled.
    status = LzStatus::Cancelled;  // no coder: the caller stores the file
    switch (method) {
        case COMPRESS_LZSS:
            status = lzss_encode(source, sink, source_size, report);
            return 0;
        case COMPRESS_LZARI:
            status = lzari_encode(source, sink, source_size, report);
            return 0;
        case COMPRESS_PPMD:
            // Encoding takes no spec from outside: PPMd always runs with order 16 and 20 MB, the
            // values compress_method_text writes for it.
            return ppmd_run(coder, true, MethodSpec{MethodKind::Ppmd, 16, 20}, source, sink, source_size,
                            report, status, output_limit);
        default:
            return 0;
    }
}

int compress_method_decode(const MethodSpec& method, ByteSource& source, ByteSink& sink, uint64_t size,
                           const PositionReport& report, LzStatus& status) {
    return compress_method_decode(method, source, sink, size, report, status, ppmd_process_coder());
}

int compress_method_decode(const MethodSpec& method, ByteSource& source, ByteSink& sink, uint64_t size,
                           const PositionReport& report, LzStatus& status, PpmdCoder& coder) {
    switch (method.kind) {
        case MethodKind::Lzss:
            status = lzss_decode(source, sink, size, report);
            return 0;
        case MethodKind::Lzari:
            status = lzari_decode(source, sink, size, report);
            return 0;
        case MethodKind::Ppmd:
            return ppmd_run(coder, false, method, source, sink, size, report, status);
        default:
            // Stored also lands here, because it has no decoder.
            return fail(ERR_BAD_DATA);
    }
}
