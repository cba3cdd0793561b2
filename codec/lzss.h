// LZSS: a 4096-byte window, matches of 3 to 33 bytes, written as 9-bit codes. The code
// stream carries no end marker; the decoder is told how many bytes to produce.
#pragma once

#include "codec/byte_stream.h"

#include <cstdint>

// Encodes every byte of the source. `source_size` only decides whether positions are
// reported (every 1 MiB for sources of 1 MiB or more). Cancelled when the report refuses.
LzStatus lzss_encode(ByteSource& source, ByteSink& sink, uint64_t source_size, const PositionReport& report);

// Produces exactly `size` bytes; Truncated when the code stream ends before that.
LzStatus lzss_decode(ByteSource& source, ByteSink& sink, uint64_t size, const PositionReport& report);
