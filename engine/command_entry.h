// A row of a module's command table: the command name and the module's handler for it.
#pragma once

#include "core/xml_document.h"

#include <cstddef>
#include <cstdint>

// (request, response, cursor on the response's "Envelope/Body/return") → 0 to let the
// request pass on to the next module, 1 to end the chain. A refusal writes "return/code".
using CommandHandler = int32_t (*)(xml& request, xml& response, unsigned short return_cursor);

struct CommandEntry {
    const char* name;
    CommandHandler handler;  // null: the request passes on unseen
};

// Every module's table holds these many rows, over the same names.
constexpr std::size_t COMMAND_COUNT = 58;
