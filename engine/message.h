// The engine's end of the exchange files: the two open files of one exchange travel as a
// Message::Files value from the exchange call to the control module; the engine reads and
// parses the request from one and writes the response to the other.
#pragma once

#include "core/file_handle.h"
#include "core/xml_document.h"

#include <cstddef>
#include <cstdint>

namespace Message {

// The request and response files of one exchange (descriptors the caller owns and closes)
// and the request file's size when they were bound.
struct Files {
    FileHandle request = INVALID_FILE_HANDLE;
    FileHandle response = INVALID_FILE_HANDLE;
    std::uint64_t request_size = 0;
    // Where the next read of the request and the next write of the response go: the binding
    // keeps them, so no read or write has to ask a file where it stands.
    mutable std::uint64_t request_at = 0;
    mutable std::uint64_t response_at = 0;
};

// Binds two open files for one exchange: both are read and written from their start; the
// request file's size is recorded.
Files set_files(FileHandle request_file, FileHandle response_file);
// The same for a request whose length the caller has just written: the request is those
// bytes alone, whatever the file held beyond them, and the file is not asked for its size.
Files set_files(FileHandle request_file, FileHandle response_file, std::uint64_t request_size);
// Appends to the response file. 0, or 1 with ERR_WRITE.
[[nodiscard]] int write(const Files& files, const void* bytes, std::size_t length);
// Reads the header (at most size - 1 bytes, up to and including "\r\n\r\n") from the
// request file and leaves the file just after it. 1 with ERR_READ when it does not end there.
[[nodiscard]] int read_header(const Files& files, char* buffer, std::size_t size, std::size_t* out_length);
// Reads min(wanted, bytes left) bytes; out_length holds that count. 1 with ERR_READ.
[[nodiscard]] int read(const Files& files, char* buffer, std::size_t wanted, std::size_t* out_length);
// Reads and parses the request; a failure is traced with a dump of what was read.
[[nodiscard]] int get_request(const Files& files, xml& request);
// Writes a copy of the response's "Envelope" (attachment sizes completed) to the response
// file. A failed write is traced.
[[nodiscard]] int send_response(const Files& files, xml& response);

// Bytes left in the request file from its current position.
std::uint64_t request_bytes_left(const Files& files);

}  // namespace Message
