// The engine's end of the exchange files: binds the request and response files of one
// exchange, reads and parses the request, writes the response.
#pragma once

#include "core/xml_document.h"

#include <cstddef>
#include <cstdint>

namespace Message {

// Binds two open files (descriptors) for one exchange and moves both to their start.
int set_files(int request_file, int response_file);
// Appends to the response file. 0, or 1 with 10310.
int write(const void* bytes, std::size_t length);
// Reads the header (at most size - 1 bytes, up to and including "\r\n\r\n") from the
// request file and leaves the file just after it. 1 with 10308 when it does not end there.
int read_header(char* buffer, std::size_t size, std::size_t* out_length);
// Reads min(wanted, bytes left) bytes; out_length holds that count. 1 with 10308.
int read(char* buffer, std::size_t wanted, std::size_t* out_length);
// Reads and parses the request; a failure is traced with a dump of what was read.
int get_request(xml& request);
// Writes a copy of the response's "Envelope" to the response file.
int send_response(xml& response);
// Completes the attachment sizes and writes the header and the envelope.
int _send_response(xml& response);

// Bytes left in the request file from its current position.
std::uint64_t request_bytes_left();

}  // namespace Message
