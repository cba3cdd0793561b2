#include "engine/command_table.h"

#include "core/trace.h"
#include "engine/engine_errors.h"
#include "engine/request_file.h"
#include "engine/xml_nodes.h"

#include <cstring>
#include <utility>

namespace command_table {

void sort(CommandEntry* rows, std::size_t count) {
    if (count < 2) return;
    for (std::size_t n = count - 1; n >= 1; --n)
        for (std::size_t i = 0; i < n; ++i)
            if (std::strcmp(rows[i].name, rows[i + 1].name) > 0) std::swap(rows[i], rows[i + 1]);
}

int find(const CommandEntry* rows, std::size_t count, const std::string& command, const char* tag) {
    // strcmp compares as unsigned bytes; a command with a NUL inside matches nothing.
    if (command.find('\0') == std::string::npos) {
        long lo = 0;
        long hi = static_cast<long>(count) - 1;
        while (lo <= hi) {
            const long mid = (lo + hi) / 2;
            const int order = std::strcmp(command.c_str(), rows[mid].name);
            if (order < 0)
                hi = mid - 1;
            else if (order > 0)
                lo = mid + 1;
            else
                return static_cast<int>(mid);
        }
    }
    trace_error(tag, "Unrecognized message (%s)", command.c_str());
    return -1;
}

std::string request_command(xml& request) {
    std::string command = xml_nodes::text_of(xml_nodes::at(request, "Envelope/Header/request/command"));
    if (command.size() > request_file::kCommandNameMax) command.resize(request_file::kCommandNameMax);
    return command;
}

int dispatch(const CommandEntry* rows, std::size_t count, xml& request, xml& response, const char* tag) {
    xml_nodes::node* ret = xml_nodes::at(response, "Envelope/Body/return");
    const int row = find(rows, count, request_command(request), tag);
    if (row < 0) {
        xml_nodes::set_child_text(response, ret, "code", std::to_string(ENGINE_UNRECOGNIZED_MESSAGE));
        return 1;
    }
    if (!rows[row].handler) return 0;
    unsigned short cursor = xml::NO_CURSOR;
    if (response.open_cursor(&cursor, 0, "Envelope/Body/return")) return 1;
    const int result = rows[row].handler(request, response, cursor);
    response.close_cursor(cursor);
    return result;
}

}  // namespace command_table
