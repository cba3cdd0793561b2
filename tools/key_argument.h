// The pass phrase of a tool command, read from a file rather than taken as an argument,
// where every local user could read it in the process list.
#pragma once

#include "core/secret.h"

#include <string>

namespace tool {

// The first line of the file, or of standard input when the name is "-". False when the
// file cannot be read.
bool read_key_file(const std::string& name, Secret& key);

}  // namespace tool
