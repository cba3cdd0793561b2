// cofferette-tool xml pretty|compact FILE: reads a document and prints it in that text form.
#include "tools/tool_command.h"
#include "tools/tool_error.h"

#include "core/last_error.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "core/xml_document.h"

#include <cstdio>
#include <string>

namespace {

// A wrong argument count prints the usage, naming the subcommand chosen by the mode, and returns 2
// rather than the 1 of a failure.
int print_document(const std::vector<std::string>& args, int mode) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: cofferette-tool xml %s FILE\n",
                     mode == xml::TEXT_PRETTY ? "pretty" : "compact");
        return 2;
    }
    xml doc;
    std::string text;
    // If the load fails, to_string is not called. Either failure goes to report_failure with an
    // empty text.
    if (doc.load(nullptr, args[0].c_str()) || doc.to_string(0, nullptr, text, mode)) {
        return tool::report_failure("");
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A failed flush, such as a write error on standard output, makes the exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int pretty(const std::vector<std::string>& args) {
    return print_document(args, xml::TEXT_PRETTY);
}
int compact(const std::vector<std::string>& args) {
    return print_document(args, xml::TEXT_COMPACT);
}

// Both commands share the "xml" group and differ only in the text mode.
const tool::ToolCommand pretty_command("xml", "pretty", "FILE", &pretty);
const tool::ToolCommand compact_command("xml", "compact", "FILE", &compact);

}  // namespace
