// sha1 and base64 subcommands: digests and Base64 of files and streams, for scripts and
// for checking against the reference tools.
#include "core/base64.h"
#include "core/sha1.h"
#include "tools/tool_command.h"

#include <cstdio>
#include <string>

namespace {

// Appends the whole stream to out. fread returns 0 both at end of input and on error, so ferror
// tells the two apart, and only an error gives false.
bool read_stream(FILE* in, std::string& out) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) out.append(buf, n);
    return !std::ferror(in);
}

int sha1_file(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    // "-" hashes standard input, which is read but never closed. A named file is opened in binary
    // mode so no bytes are translated.
    FILE* in = args[0] == "-" ? stdin : std::fopen(args[0].c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", args[0].c_str());
        return 1;
    }
    Sha1Context ctx;
    sha1_init(ctx);
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) sha1_update(ctx, buf, n);
    const bool failed = std::ferror(in);
    if (in != stdin) std::fclose(in);
    if (failed) return 1;
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(ctx, digest);
    // The digest is printed as Base64 rather than hex. The 20 bytes of a SHA-1 digest give 28
    // characters, the last one padding.
    std::printf("%s\n",
                base64_encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest)).c_str());
    return 0;
}

int base64_encode_stdin(const std::vector<std::string>&) {
    std::string data;
    if (!read_stream(stdin, data)) return 1;
    std::string text = base64_encode(data);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

int base64_decode_stdin(const std::vector<std::string>&) {
    std::string text;
    if (!read_stream(stdin, text)) return 1;
    // Line breaks are layout (the base64 tool wraps at 76 characters), not data.
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    std::string data;
    // base64_decode signals failure with a nonzero result. The decoded bytes go out unchanged with
    // no newline added, since they may be binary.
    if (base64_decode(text, data)) {
        std::fprintf(stderr, "bad Base64 data\n");
        return 1;
    }
    std::fwrite(data.data(), 1, data.size(), stdout);
    return 0;
}

// main tries exact group and name matches first. So "sha1 file X" reaches this entry, while "sha1
// X" falls through to the empty-name entry below, which receives X as its only argument.
const tool::ToolCommand sha1_cmd("sha1", "file", "FILE|-  (prints the 28-character Base64 digest)",
                                 sha1_file);
// The short form: cofferette-tool sha1 FILE.
const tool::ToolCommand sha1_short_cmd("sha1", "", "FILE|-", sha1_file);
const tool::ToolCommand b64_enc("base64", "encode", "< in > out", base64_encode_stdin);
const tool::ToolCommand b64_dec("base64", "decode", "< in > out", base64_decode_stdin);

}  // namespace
