// cofferette-tool xml pretty|compact FILE: reads a document and prints it in that text form.
#include "tools/tool_command.h"

#include "core/last_error.h"
#include "core/xml_document.h"

#include <cstdio>
#include <string>

namespace {

const char* error_text(int code) {
    switch (code) {
        case ERR_BAD_PARAMETER:
            return "Bad parameter";
        case ERR_BAD_DATA:
            return "Bad data";
        case ERR_SYNTAX:
            return "Syntax error";
        case ERR_MEMORY:
            return "Memory error";
        case ERR_NOT_EXIST:
            return "File does not exist";
        case ERR_OPEN:
            return "Open error";
        case ERR_READ:
            return "Read error";
        default:
            return "Failed";
    }
}

int print_document(const std::vector<std::string>& args, int mode) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: cofferette-tool xml %s FILE\n", mode == 1 ? "pretty" : "compact");
        return 2;
    }
    xml doc;
    std::string text;
    if (doc.load(nullptr, args[0].c_str()) || doc.to_string(0, nullptr, text, mode)) {
        int code = get_last_error();
        std::fprintf(stderr, "error %d: %s\n", code, error_text(code));
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int pretty(const std::vector<std::string>& args) {
    return print_document(args, 1);
}
int compact(const std::vector<std::string>& args) {
    return print_document(args, 0);
}

const tool::ToolCommand pretty_command("xml", "pretty", "FILE", &pretty);
const tool::ToolCommand compact_command("xml", "compact", "FILE", &compact);

}  // namespace
