// A module's handlers for the engine's commands, and the lookup that runs them. A module
// supplies one constant table, indexed like command_names::NAMES; a row without a handler
// lets the request pass on unseen.
#pragma once

#include "core/xml_document.h"
#include "engine/command_names.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// (request, response, cursor on the response's "Envelope/Body/return") → 0 to let the
// request pass on to the next module, 1 to end the chain. A refusal writes "return/code".
using CommandHandler = int32_t (*)(xml& request, xml& response, unsigned short return_cursor);

using HandlerTable = std::array<CommandHandler, command_names::COUNT>;

struct HandlerRow {
    std::string_view name;
    CommandHandler handler;
};

// Builds a module's table from its rows, in any order, when the program is compiled: a
// name that is no command, or one given twice, does not compile.
consteval HandlerTable make_handler_table(std::initializer_list<HandlerRow> rows) {
    HandlerTable table{};
    for (const HandlerRow& row : rows) {
        const std::size_t at = command_names::index_of(row.name);
        if (table[at]) throw "a command given twice";
        table[at] = row.handler;
    }
    return table;
}

namespace command_table {

// The command's index in command_names::NAMES; -1 with the trace line
// "Unrecognized message (%s)" under the module's tag when it is not there.
int find(const std::string& command, const char* tag);
// Reads "Envelope/Header/request/command" (at most 64 bytes).
std::string request_command(xml& request);
// Runs the handler of the row on a cursor on the response's "Envelope/Body/return";
// 0 for a row without one (or no row).
[[nodiscard]] int run(const HandlerTable& handlers, int row, xml& request, xml& response);
// The module's message step for the row control found (find, once per request): runs its
// handler. No row (-1) writes ENGINE_UNRECOGNIZED_MESSAGE and ends the chain.
[[nodiscard]] int dispatch(const HandlerTable& handlers, int row, xml& request, xml& response);

}  // namespace command_table
