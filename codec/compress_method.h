// The compression methods of the compressed-file format: the callers' method numbers, the
// method texts written into headers, and the dispatch to each method's coder.
#pragma once

#include "codec/byte_stream.h"

#include <cstdint>
#include <string>

class PpmdCoder;

enum CompressType : int {
    COMPRESS_STORED = 0,
    COMPRESS_PPMD = 1,
    COMPRESS_LZSS = 2,
    COMPRESS_LZARI = 3,
};

enum class MethodKind { Stored, Ppmd, Lzss, Lzari };

// A method as read from a header. Order and memory only matter for PPMd.
struct MethodSpec {
    MethodKind kind = MethodKind::Stored;
    int order = 12;
    int memory_mb = 40;
};

// The PPMd options a decoder accepts; anything else would let a crafted file pick the model size.
constexpr int PPMD_ORDER_MIN = 2;
constexpr int PPMD_ORDER_MAX = 16;
constexpr int PPMD_MEMORY_MIN_MB = 1;
constexpr int PPMD_MEMORY_MAX_MB = 256;

// The method text the writer uses for a method number ("n", "d o16 m20", "lt ", "lz "); any number
// other than 1, 2 or 3 is the stored method.
const char* compress_method_text(int method);

// True when this build can encode the method itself (not just store it).
bool compress_method_available(int method);

// Reads a method text, without regard to case: exactly "n", or beginning with "d ", "lt "
// or "lz ". Unknown methods and PPMd options outside the bounds: ERR_BAD_DATA.
[[nodiscard]] int compress_method_parse(const std::string& text, MethodSpec& out);

// Runs the encoder of an available method 1, 2 or 3 over the whole source; status tells
// whether it ran to the end. Fails (ERR_MEMORY) only when the model memory cannot be had.
[[nodiscard]] int compress_method_encode(int method, ByteSource& source, ByteSink& sink, uint64_t source_size,
                                         const PositionReport& report, LzStatus& status);
// The same with a PPMd coder of the caller's own (a worker thread's). PPMd stops with status
// Outgrown once it has coded more than output_limit bytes.
[[nodiscard]] int compress_method_encode(int method, ByteSource& source, ByteSink& sink, uint64_t source_size,
                                         const PositionReport& report, LzStatus& status, PpmdCoder& coder,
                                         uint64_t output_limit = UINT64_MAX);

// Runs the decoder of a method other than stored, producing exactly size bytes; status
// Truncated means damaged data. A method this build lacks: ERR_BAD_DATA before anything is
// written; model memory that cannot be had: ERR_MEMORY.
[[nodiscard]] int compress_method_decode(const MethodSpec& method, ByteSource& source, ByteSink& sink,
                                         uint64_t size, const PositionReport& report, LzStatus& status);
// The same with a PPMd coder of the caller's own (a worker thread's).
[[nodiscard]] int compress_method_decode(const MethodSpec& method, ByteSource& source, ByteSink& sink,
                                         uint64_t size, const PositionReport& report, LzStatus& status,
                                         PpmdCoder& coder);
