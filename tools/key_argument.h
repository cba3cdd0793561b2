// The pass phrase of a tool command, read from a file rather than taken as an argument,
// where every local user could read it in the process list.
#pragma once

#include "core/secret.h"

#include <string>

namespace tool {

// The first line of the file, or of standard input when the name is "-". A file that
// cannot be read, or an empty pass phrase (which would silently mean the built-in default
// key), is refused with a message on standard error.
[[nodiscard]] bool read_key_file(const std::string& name, Secret& key);

// The first line of standard input, without its line end; false at the end of the input.
bool read_input_line(Secret& line);

}  // namespace tool
