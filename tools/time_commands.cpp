// time parse TEXT / time format [VALUE]: the document time form from the command line.
#include "core/time_format.h"
#include "core/time_value.h"
#include "tools/tool_command.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// Prints the parsed value both as the raw number and formatted back into text, so the line shows
// how the text was read; anything but exactly one argument exits with 2.
int time_parse_command(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: cofferette-tool time parse TEXT\n");
        return 2;
    }
    Timestamp t = time_parse(args[0]);
    std::printf("%" PRIu64 " %s\n", t, time_format(t).c_str());
    return 0;
}

// Only decimal digits are accepted, so an empty text, a sign or a space fails before strtoull is
// called.
bool read_timestamp(const std::string& text, Timestamp& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull does not clear errno on success, so a stale ERANGE would otherwise reject a good
    // value.
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    value = parsed;
    return true;
}

// Formats the current time when no value is given; two values or a non-numeric one give the usage
// text and exit 2.
int time_format_command(const std::vector<std::string>& args) {
    Timestamp t = 0;
    if (args.empty()) {
        t = time_now();
    } else if (args.size() > 1 || !read_timestamp(args[0], t)) {
        std::fprintf(stderr,
                     "usage: cofferette-tool time format [VALUE]  (VALUE: 100 ns units since 1601)\n");
        return 2;
    }
    std::printf("%s\n", time_format(t).c_str());
    return 0;
}

const tool::ToolCommand parse_command("time", "parse", "TEXT", &time_parse_command);
const tool::ToolCommand format_command("time", "format", "[VALUE]", &time_format_command);

}  // namespace
