/*
 * Reads a tool's pass phrase from standard input or a file and keeps only its first line. A failed
 * read or an empty result returns false with a message. The key is cleared on entry, so a refused
 * key is left empty.
 */
#include "tools/key_argument.h"

#include "core/file_ops.h"
#include "tools/tool_error.h"

#include <unistd.h>

#include <cstdio>

namespace tool {

// A line of standard input longer than this is cut: pass phrases and texts are far shorter.
constexpr size_t INPUT_LINE_MAX = 1 << 20;

bool read_input_line(Secret& line) {
    return read_secret_line(STDIN_FILENO, line, INPUT_LINE_MAX);
}

bool read_key_file(const std::string& name, Secret& key) {
    key.clear();
    const std::string shown = name == "-" ? "standard input" : name;
    Secret text;
    if (name == "-") {
        read_input_line(text);
    } else if (file_read_all(name, text.str(), 4096)) {
        std::fprintf(stderr, "cannot read the key file %s\n", printable(shown).c_str());
        report_failure(name);
        return false;
    }
    // Cuts at the first CR or LF: "abc\r\nxyz" gives "abc". Text with no line end is kept whole.
    key.assign(text.view().substr(0, text.view().find_first_of("\r\n")));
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
