// The trace text for a request the engine could not read: "cannot get request", and when
// bytes were read, a dump of them, three characters a byte, 25 bytes a line.
#pragma once

#include <string>
#include <string_view>

namespace request_dump {

// Longest report text, terminator included; the dump stops before the text would pass it.
constexpr std::size_t kReportLimit = 7920;
// At most this many data bytes are dumped.
constexpr std::size_t kDumpBytesMax = 7680;

// `data` null means no bytes were held. No text of an element or attribute whose name holds
// "password" or "key" shows, in any shape (text, CDATA, comments, nested elements,
// attributes): a broken request may still carry a secret.
std::string failure_report(const std::string_view* data);

// The masked copy of the data that the dump shows.
std::string mask_secrets(std::string_view data);

}  // namespace request_dump
