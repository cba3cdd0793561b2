#include "tools/key_argument.h"

#include "core/file_ops.h"
#include "tools/tool_error.h"

#include <cstdio>
#include <iostream>

namespace tool {

bool read_input_line(std::string& line) {
    line.clear();
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool read_key_file(const std::string& name, std::string& key) {
    key.clear();
    const std::string shown = name == "-" ? "standard input" : name;
    std::string text;
    if (name == "-") {
        read_input_line(text);
    } else if (file_read_all(name, text, 4096)) {
        std::fprintf(stderr, "cannot read the key file %s\n", printable(shown).c_str());
        report_failure(name);
        return false;
    }
    key = text.substr(0, text.find_first_of("\r\n"));
    if (key.empty()) {
        std::fprintf(stderr,
                     "the key file %s holds no pass phrase; an empty one would mean the built-in "
                     "default key, so it is refused\n",
                     printable(shown).c_str());
        return false;
    }
    return true;
}

}  // namespace tool
