/*
 * Maps a request's command text to a row of the shared name list and runs a module's handler for
 * that row. Control reads the name with request_command and finds its row once. Each module then
 * calls dispatch with that row: an unknown name ends the chain, and any other row goes to run. run
 * gives the handler a cursor on the response's return element and closes that cursor afterwards.
 */
#include "engine/command_table.h"

#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/request_file.h"

namespace command_table {

int find(const std::string& command, const char* tag) {
    const int row = command_names::find(command);
    if (row < 0) trace_error(tag, "Unrecognized message (%s)", command.c_str());
    return row;
}

std::string request_command(xml& request) {
    std::string command = xml_nodes::text_of(xml_nodes::at(request, "Envelope/Header/request/command"));
    if (command.size() > request_file::kCommandNameMax) command.resize(request_file::kCommandNameMax);
    return command;
}

int run(const HandlerTable& handlers, int row, xml& request, xml& response) {
    if (row < 0 || !handlers[static_cast<std::size_t>(row)]) return 0;
    unsigned short cursor = xml::NO_CURSOR;
    // A cursor that cannot be opened ends the chain at once, so no later module gets a request
    // whose return element could not be reached.
    if (response.open_cursor(&cursor, 0, "Envelope/Body/return")) return 1;
    const int result = handlers[static_cast<std::size_t>(row)](request, response, cursor);
    (void)response.close_cursor(cursor);
    return result;
}

int dispatch(const HandlerTable& handlers, int row, xml& request, xml& response) {
    xml_nodes::node* ret = xml_nodes::at(response, "Envelope/Body/return");
    if (row < 0) {
        // The chain ends here whether or not the code could be written.
        (void)xml_nodes::set_child_text(response, ret, "code", std::to_string(ENGINE_UNRECOGNIZED_MESSAGE));
        return 1;
    }
    return run(handlers, row, request, response);
}

}  // namespace command_table
