// compress / decompress: the compressed-file format from the command line.
#include "codec/compressed_file.h"
#include "core/last_error.h"
#include "tools/tool_command.h"
#include "tools/tool_error.h"

#include <cstdio>
#include <string>

namespace {

// Maps the short method names of the usage text to codec constants. Any other name gives -1, which
// compress_command turns into the usage message and exit code 2.
int method_type(const std::string& name) {
    if (name == "n") return COMPRESS_STORED;
    if (name == "d") return COMPRESS_PPMD;
    if (name == "lt") return COMPRESS_LZSS;
    if (name == "lz") return COMPRESS_LZARI;
    return -1;
}

// A zero codec result passes through as exit code 0. A nonzero one prints which step failed and
// leaves the exit code to tool::report_failure, given the input path.
int report(int result, const char* what, const std::string& subject) {
    if (result == 0) return 0;
    std::fprintf(stderr, "%s failed\n", what);
    return tool::report_failure(subject);
}

int compress_command(const std::vector<std::string>& args) {
    int method = COMPRESS_PPMD;
    // "--method" is recognised only as the third word: "IN OUT --method lz" selects LZARI. Two
    // words keep PPMd, and any other count is a usage error.
    if (args.size() == 4 && args[2] == "--method") {
        method = method_type(args[3]);
    } else if (args.size() != 2) {
        method = -1;
    }
    if (method < 0) {
        std::fprintf(stderr, "usage: cofferette-tool compress IN OUT [--method n|lt|lz|d]\n");
        return 2;
    }
    return report(compress_file(args[0].c_str(), args[1].c_str(), nullptr, nullptr, method), "compress",
                  args[0]);
}

int decompress_command(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: cofferette-tool decompress IN OUT_OR_FOLDER\n");
        return 2;
    }
    return report(decompress_file(args[0].c_str(), args[1].c_str(), nullptr), "decompress", args[0]);
}

const tool::ToolCommand compress_cmd("compress", "", "IN OUT [--method n|lt|lz|d]", &compress_command);
const tool::ToolCommand decompress_cmd("decompress", "", "IN OUT_OR_FOLDER", &decompress_command);

}  // namespace
