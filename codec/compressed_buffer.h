// The compressed-file format in memory, for documents that are saved compressed: the same
// bytes compress_file writes, without a file on the way.
#pragma once

#include "codec/compress_header.h"
#include "codec/compress_method.h"

#include <string>
#include <string_view>

// The most a compressed buffer may claim to hold; a larger "size" is refused (ERR_BAD_DATA), so a
// crafted header cannot make the reader allocate without bound.
constexpr uint64_t COMPRESS_BUFFER_LIMIT = 256ull * 1048576;

// Compresses data with `method` (stored when that is smaller or the method is
// not available). Fails with ERR_BUFFER_LENGTH when the header would be too long.
[[nodiscard]] int compress_buffer(std::string_view data, const std::string& stored_name, Timestamp datetime,
                                  int method, std::string& out);

// Verifies the checksum (ERR_CHECKSUM), then decodes. A payload shorter than the stored size, an
// unknown method or a size over the limit: ERR_BAD_DATA.
[[nodiscard]] int decompress_buffer(std::string_view file, std::string& out,
                                    CompressHeader* header_out = nullptr);
