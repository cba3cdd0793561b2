// LZARI: LZSS with adaptive arithmetic coding of literals and match lengths and a fixed
// model of match distances. A 4096-byte window, matches of 4 to 16 bytes; no end marker.
#pragma once

#include "codec/byte_stream.h"

#include <cstdint>

// Encodes every byte of the source. `source_size` only decides whether positions are
// reported (every 65,536 bytes for sources of 1 MiB or more). Cancelled when refused.
LzStatus lzari_encode(ByteSource& source, ByteSink& sink, uint64_t source_size, const PositionReport& report);

// Produces exactly `size` bytes. Input past the end of the stream reads as zero bits: the
// coder looks ahead, so this is how every well-formed stream ends. Truncated when the
// stream would need far more than that lookahead.
LzStatus lzari_decode(ByteSource& source, ByteSink& sink, uint64_t size, const PositionReport& report);
