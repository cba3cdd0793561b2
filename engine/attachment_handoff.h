// The bytes of a request's attachment, handed over in memory by a client of this process
// instead of being written into a file of the temporary folder and read back at once. The
// request still names the attachment by a temporary name of the folder (one no file has), so
// every check of the name stands; only the bytes come from here. One request's worth is kept:
// it is taken by that request's handler or dropped when the request ends.
#pragma once

#include <cstdint>
#include <string>

namespace attachment_handoff {

// Hands the bytes for the attachment of that name; an earlier hand-over goes.
void hand(const std::string& file_name, std::string bytes);
// Whether the name is that of the bytes handed over (taken or not) for the current request.
bool is_handed(const std::string& file_name);
// The size of the bytes handed under that name; 0 when none are.
uint64_t handed_size(const std::string& file_name);
// Moves the bytes handed under that name into bytes: false when none are (or they were
// taken already).
bool take(const std::string& file_name, std::string& bytes);
// Nothing is handed any more (the request has ended, or was never sent).
void forget();

}  // namespace attachment_handoff
