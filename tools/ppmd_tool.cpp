// cofferette-tool ppmd encode|decode: the raw PPMd stream of a file, so it can be
// compared with other tools from the shell.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/ppmd.h"
#include "core/last_error.h"
#include "tools/tool_command.h"

namespace {

struct PpmdArgs {
    std::string in, out;
    bool published = false;
    unsigned order = 16, mem = 20;
    bool has_size = false;
    uint64_t size = 0;
};

bool parse_args(const std::vector<std::string>& args, PpmdArgs* a) {
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool has_value = i + 1 < args.size();
        if (arg == "--published")
            a->published = true;
        else if (arg == "--order" && has_value)
            a->order = unsigned(std::strtoul(args[++i].c_str(), nullptr, 10));
        else if (arg == "--mem" && has_value)
            a->mem = unsigned(std::strtoul(args[++i].c_str(), nullptr, 10));
        else if (arg == "--size" && has_value) {
            a->has_size = true;
            a->size = std::strtoull(args[++i].c_str(), nullptr, 10);
        } else if (arg.rfind("--", 0) == 0)
            return false;
        else
            files.push_back(arg);
    }
    if (files.size() != 2) return false;
    a->in = files[0];
    a->out = files[1];
    return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>* data) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    data->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

int run(const std::vector<std::string>& args, bool encode) {
    PpmdArgs a;
    if (!parse_args(args, &a) || (!encode && !a.published && !a.has_size)) {
        std::fprintf(stderr,
                     "usage: cofferette-tool ppmd %s IN OUT [--published] [--order N --mem MB] [--size N]\n",
                     encode ? "encode" : "decode");
        return 2;
    }
    std::vector<uint8_t> input;
    if (!read_file(a.in, &input)) {
        std::fprintf(stderr, "cannot read %s\n", a.in.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(a.out.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot create %s\n", a.out.c_str());
        return 1;
    }
    if (!ppmd_start_model(a.order, a.mem, a.published ? PpmdProfile::published : PpmdProfile::system)) {
        std::fclose(out);
        std::fprintf(stderr, "cannot start the model: error %d\n", get_last_error());
        return 1;
    }
    bool given = false;
    ppmd::ReadChunk reader = [&](const uint8_t** data) -> size_t {
        if (given) return 0;
        given = true;
        *data = input.data();
        return input.size();
    };
    ppmd::WriteBytes writer = [&](const uint8_t* data, size_t n) { std::fwrite(data, 1, n, out); };
    int rc;
    if (encode) {
        rc = ppmd_encode(reader, writer, input.size());
    } else if (a.has_size) {
        rc = ppmd_decode(reader, writer, a.size);
    } else {
        uint64_t decoded = 0;
        rc = ppmd_decode_to_end_marker(reader, writer, UINT64_MAX, &decoded);
    }
    bool write_failed = std::ferror(out) != 0;
    write_failed |= std::fclose(out) != 0;
    if (rc != 0 || write_failed) {
        std::fprintf(stderr, "ppmd %s failed: error %d\n", encode ? "encode" : "decode",
                     rc ? get_last_error() : int(ERR_WRITE));
        return 1;
    }
    return 0;
}

int encode_command(const std::vector<std::string>& args) {
    return run(args, true);
}
int decode_command(const std::vector<std::string>& args) {
    return run(args, false);
}

const tool::ToolCommand kEncode("ppmd", "encode", "IN OUT [--published] [--order N --mem MB]",
                                encode_command);
const tool::ToolCommand kDecode("ppmd", "decode", "IN OUT [--published] [--order N --mem MB] [--size N]",
                                decode_command);

}  // namespace
