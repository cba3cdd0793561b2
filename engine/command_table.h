// Sorting and searching a module's command table. Names compare byte by byte as unsigned
// bytes, a prefix before the longer name.
#pragma once

#include "engine/command_entry.h"

#include <string>

namespace command_table {

// Bubble sort by name, ascending; run once when the module starts.
void sort(CommandEntry* rows, std::size_t count);
// Binary search of a sorted table; -1 with the trace line "Unrecognized message (%s)"
// under the module's tag when the command is not there.
int find(const CommandEntry* rows, std::size_t count, const std::string& command, const char* tag);
// Reads "Envelope/Header/request/command" (at most 64 bytes).
std::string request_command(xml& request);
// The module's message step: looks the command up and runs its handler on a cursor on
// the response's "Envelope/Body/return". A miss writes 11001 and ends the chain.
int dispatch(const CommandEntry* rows, std::size_t count, xml& request, xml& response, const char* tag);

}  // namespace command_table
