// cofferette-tool ppmd encode|decode: the raw PPMd stream of a file, so it can be
// compared with other tools from the shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codec/ppmd.h"
#include "core/last_error.h"
#include "core/replacing_file.h"
#include "tools/tool_command.h"

namespace {

// Defaults when options are absent: order 16, memory 20 (megabytes, per the usage text), the
// system profile, and no known decoded size.
struct PpmdArgs {
    std::string in, out;
    bool published = false;
    unsigned order = 16, mem = 20;
    bool has_size = false;
    uint64_t size = 0;
};

// Options may come anywhere around the two file names. A value option given as the last word, or
// any unknown "--" word, fails the parse. Numbers are not checked here: "--order x" gives 0
// through strtoul and is left for ppmd_start_model to judge.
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

// The input read in chunks, so memory stays the same whatever the file's size. Only a
// regular file is read: opening without blocking keeps a FIFO from hanging the tool.
class ChunkedInput {
public:
    ~ChunkedInput() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open(const std::string& path) {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. A descriptor opened on
        // something that is not a regular file is still closed by the destructor.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        // The file's size at open time is the length that encode is given.
        size_ = static_cast<uint64_t>(st.st_size);
        return true;
    }
    uint64_t size() const { return size_; }
    bool failed() const { return failed_; }
    // Each call reuses the one 1 MiB buffer, so data is valid only until the next call.
    // Interrupted reads are retried. Any other error sets failed_ and returns 0, the same as end
    // of input, so run checks failed() afterwards.
    size_t next(const uint8_t** data) {
        *data = buffer_.get();
        for (;;) {
            ssize_t n = ::read(fd_, buffer_.get(), kChunk);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) {
                failed_ = true;
                return 0;
            }
        }
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool failed_ = false;
    std::unique_ptr<uint8_t[]> buffer_{new uint8_t[kChunk]};
};

int run(const std::vector<std::string>& args, bool encode) {
    PpmdArgs a;
    // Decoding needs a way to know where to stop. With --size it decodes exactly that many bytes;
    // with --published alone it decodes up to the end marker.
    if (!parse_args(args, &a) || (!encode && !a.published && !a.has_size)) {
        std::fprintf(stderr,
                     "usage: cofferette-tool ppmd %s IN OUT [--published] [--order N --mem MB] [--size N]\n",
                     encode ? "encode" : "decode");
        return 2;
    }
    // Everything that can be checked is checked before the output is touched; the output
    // replaces an existing file only once it is complete.
    if (!ppmd_start_model(a.order, a.mem, a.published ? PpmdProfile::published : PpmdProfile::system)) {
        std::fprintf(stderr, "cannot start the model: error %d\n", get_last_error());
        // A parameter the model refuses counts as a usage error with exit code 2; any other
        // failure gives exit code 1.
        return get_last_error() == ERR_BAD_PARAMETER ? 2 : 1;
    }
    ChunkedInput input;
    if (!input.open(a.in)) {
        std::fprintf(stderr, "cannot read %s (not a readable regular file)\n", a.in.c_str());
        return 1;
    }
    ReplacingFile out;
    if (out.create(a.out, ReplaceMode{0644, true})) {
        std::fprintf(stderr, "cannot create %s\n", a.out.c_str());
        return 1;
    }
    int write_error = 0;
    ppmd::ReadChunk reader = [&](const uint8_t** data) { return input.next(data); };
    ppmd::WriteBytes writer = [&](const uint8_t* data, size_t n) {
        // Only the first write error is kept and later writes are skipped, so the reported code is
        // the one that started the failure.
        if (write_error == 0 && out.write(data, n)) write_error = get_last_error();
    };
    int rc;
    if (encode) {
        rc = ppmd_encode(reader, writer, input.size());
    } else if (a.has_size) {
        rc = ppmd_decode(reader, writer, a.size);
    } else {
        uint64_t decoded = 0;
        rc = ppmd_decode_to_end_marker(reader, writer, UINT64_MAX, &decoded);
    }
    // A coder error wins, then a read failure, then a write error. Commit runs only when all three
    // are clear, so the output is committed only after a fully clean run.
    int code = rc ? get_last_error() : input.failed() ? int(ERR_READ) : write_error;
    if (code == 0 && out.commit()) code = get_last_error();
    if (code != 0) {
        std::fprintf(stderr, "ppmd %s failed: error %d\n", encode ? "encode" : "decode", code);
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
