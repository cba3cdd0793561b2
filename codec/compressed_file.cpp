#include "codec/compressed_file.h"

#include "codec/compress_stream.h"
#include "codec/ppmd.h"
#include "codec/restore_target.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/utf.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kTag = "CompressStream";

// The codec's stream and model state is per call, but a callback that starts a second
// operation inside the first would still interleave their files and events. Per thread:
// builds on other threads are no such nesting.
thread_local bool g_codec_busy = false;

// The buffers of a member's restore: every extraction worker holds two, and an eighth of a
// megabyte keeps the calls few while several workers decode big members at once.
constexpr size_t kMemberBuffer = size_t(128) << 10;

class BusyGuard {
public:
    BusyGuard() : acquired_(!g_codec_busy) { g_codec_busy = true; }
    ~BusyGuard() {
        if (acquired_) g_codec_busy = false;
    }
    bool acquired() const { return acquired_; }

private:
    bool acquired_;
};

// Sets ERR_BAD_PARAMETER when the path fails the check.
bool path_is_usable(const char* path) {
    if (path) return path_check(path) == 0;
    set_last_error(ERR_BAD_PARAMETER);
    return false;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files in the program's own temporary folder are its own to replace without asking.
bool inside_temporary_folder(const std::string& path) {
    std::string folder;
    const LastErrorGuard keep;
    return get_temp_dir(folder) == 0 && path_is_inside(path, folder);
}

PositionReport position_events(const ProgressSink& events) {
    if (!events) return {};
    return [&events](uint64_t done) {
        return progress_send(events, PROGRESS_PASS_POSITION, static_cast<int64_t>(done));
    };
}

// Closes the streams of a failed operation; the code of the failure stands.
int abandon(int code, CompressStream& a, CompressStream* b = nullptr) {
    (void)a.close();  // the first failure is the one to report
    if (b) (void)b->close();
    return fail(code);
}

struct Source {
    std::string path;
    std::string name;
};

int resolve_source(const char* source_path, const char* stored_name, Source& out) {
    if (!path_is_usable(source_path)) return 1;
    bool named = stored_name && *stored_name;
    if (named && is_folder(source_path)) {
        out.path = std::string(source_path) + "/" + stored_name;
    } else {
        out.path = source_path;
    }
    out.name = named ? stored_name : path_file_name(out.path);
    // A name the decompressor would refuse makes a file that never comes back out.
    if (!stored_name_is_safe(out.name)) return fail(ERR_BAD_PARAMETER);
    return 0;
}

// Where compressed bytes go: a file being replaced, an open file from a start position, or
// memory from a start position.
struct Output {
    RestoreTarget* target = nullptr;
    int fd = -1;
    uint64_t start = 0;
    std::string* memory = nullptr;

    // The buffer is sized for a header and the source's bytes: a small member needs no MiB.
    int open(CompressStream& stream, uint64_t source_size) const {
        const uint64_t expected =
            std::min<uint64_t>(source_size, CompressStream::MAX_CAPACITY) + COMPRESS_HEADER_MAX;
        if (target) return stream.attach(target->handle(), expected);
        if (memory) return stream.attach_memory(*memory, start, expected);
        return file_seek(fd, static_cast<int64_t>(start), FILE_SEEK_BEGIN) ? fail(ERR_SEEK)
                                                                           : stream.attach(fd, expected);
    }
    int restart() const { return target ? target->restart() : 0; }

    // A stored copy can be shorter than the method's attempt before it; the attempt's tail
    // must not stay behind as garbage at the end of the open file.
    void drop_tail(uint64_t attempt_end) const {
        if (target || memory) return;  // memory ends where the stream's last write ended
        struct stat st {};
        off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end >= 0 && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == attempt_end &&
            static_cast<uint64_t>(end) < attempt_end)
            (void)::ftruncate(fd, end);
    }
};

// The method pass: true in `store` when the file must be stored instead.
int run_method_pass(CompressStream& in, const Output& output, const Source& source,
                    const std::u16string& name16, const ProgressSink& callback, int method, PpmdCoder& coder,
                    bool& store, uint64_t& written) {
    uint64_t size = in.total_size();
    CompressStream out;
    if (output.open(out, size)) return abandon(ERR_CREATE, in);
    if (out.write_header(source.name, compress_method_text(method), in))
        return abandon(get_last_error(), out, &in);
    progress_send(callback, PROGRESS_PASS_START, static_cast<int64_t>(size), name16.c_str());
    // A payload longer than this makes the compressed file larger than the source, which is
    // then stored: the coder stops there instead of coding the rest for nothing.
    const uint64_t header = out.total_size();
    const uint64_t payload_limit = size > header ? size - header : 0;
    LzStatus status = LzStatus::Completed;
    if (compress_method_encode(method, in, out, size, position_events(callback), status, coder,
                               payload_limit))
        return abandon(get_last_error(), out, &in);
    written = out.total_size();
    if (out.close()) return abandon(get_last_error(), in);
    store = status != LzStatus::Completed || size < written;
    return 0;
}

int run_stored_pass(CompressStream& in, const Output& output, const Source& source,
                    const std::u16string& name16, const ProgressSink& callback) {
    if (output.restart()) return abandon(get_last_error(), in);
    progress_send(callback, PROGRESS_PASS_START, static_cast<int64_t>(in.total_size()), name16.c_str());
    CompressStream out;
    if (output.open(out, in.total_size())) return abandon(ERR_CREATE, in);
    if (out.write_header(source.name, compress_method_text(COMPRESS_STORED), in) || in.rewind())
        return abandon(get_last_error(), out, &in);
    uint64_t copied = 0;
    for (;;) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        in.read_chunk(&data, &length);
        if (length == 0) break;
        out.write(data, length);
        copied += length;
        if (!progress_send(callback, PROGRESS_PASS_POSITION, static_cast<int64_t>(copied)))
            return abandon(ERR_CANCELLED, out, &in);
    }
    if (!progress_send(callback, PROGRESS_PASS_END, PROGRESS_NO_VALUE))
        return abandon(ERR_CANCELLED, out, &in);
    if (out.close()) return abandon(get_last_error(), in);
    return 0;
}

// How a compression runs: with which coder, and whether its method pass is skipped
// because the user already refused its progress (the file is then stored, as after a cancel
// inside the method, with the events of the stored pass only).
struct CompressRun {
    PpmdCoder& coder;
    bool store_only = false;
};

int compress_to(const Source& source, const Output& output, const ProgressSink& callback, int method,
                const CompressRun& run) {
    CompressStream in;
    if (in.open_read(source.path)) return fail(ERR_OPEN);
    std::u16string name16 = utf8_to_utf16(source.name);
    bool store = true;
    uint64_t attempt = 0;
    if (run.store_only) {
        // The method pass has been run and cancelled already.
    } else if (method != COMPRESS_STORED && compress_method_available(method)) {
        if (run_method_pass(in, output, source, name16, callback, method, run.coder, store, attempt))
            return 1;
    } else {
        progress_send(callback, PROGRESS_PASS_START, static_cast<int64_t>(in.total_size()), name16.c_str());
    }
    if (store) {
        if (run_stored_pass(in, output, source, name16, callback)) return 1;
        output.drop_tail(output.start + attempt);
    }
    return in.close();
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Copies exactly size payload bytes; a payload that ends early is bad data.
int copy_stored(CompressStream& in, CompressStream& out, uint64_t size, const ProgressSink& events) {
    uint64_t copied = 0;
    while (copied < size) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        in.read_chunk(&data, &length);
        if (length == 0) return fail(in.has_error() ? ERR_READ : ERR_BAD_DATA);
        size_t take = static_cast<size_t>(std::min<uint64_t>(length, size - copied));
        out.write(data, take);
        copied += take;
        if (!progress_send(events, PROGRESS_PASS_POSITION, static_cast<int64_t>(copied)))
            return fail(ERR_CANCELLED);
    }
    return 0;
}

int open_target(RestoreTarget& target, const char* target_path, const CompressHeader& header) {
    if (is_folder(target_path)) return target.open_in_folder(target_path, header.name);
    return target.open_path(target_path);
}

// Decodes the payload of a read stream whose header has been read into out_fd, which the
// caller owns. Cancelled is set (and the code is ERR_CANCELLED) when the user stopped the method.
int restore_payload(CompressStream& in, const CompressHeader& header, const MethodSpec& method, int out_fd,
                    const ProgressSink& events, PpmdCoder& coder, bool& cancelled) {
    cancelled = false;
    CompressStream out;
    // out_fd is always a new, empty file: no seek to learn where it stands.
    if (out.attach_at(out_fd, 0, std::min<uint64_t>(header.size, kMemberBuffer)))
        return abandon(ERR_CREATE, in);
    if (method.kind == MethodKind::Stored) {
        if (copy_stored(in, out, header.size, events)) return abandon(get_last_error(), out, &in);
    } else {
        LzStatus status = LzStatus::Completed;
        if (compress_method_decode(method, in, out, header.size, position_events(events), status, coder))
            return abandon(get_last_error(), out, &in);
        if (status == LzStatus::Truncated) return abandon(ERR_BAD_DATA, out, &in);
        if (status == LzStatus::Cancelled) {
            cancelled = true;
            return abandon(ERR_CANCELLED, out, &in);
        }
    }
    if (out.close()) return abandon(get_last_error(), in);
    return in.close();
}

// Asks before a file outside the program's temporary folder is replaced, then announces
// the pass. A refusal keeps the existing file: ERR_FILE_EXISTS.
int announce_restore(const ProgressSink& events, bool replaces, const std::string& final_path,
                     const CompressHeader& header) {
    std::u16string name16 = utf8_to_utf16(header.name);
    if (events && replaces && !inside_temporary_folder(final_path) &&
        !progress_send(events, PROGRESS_ASK_REPLACE, PROGRESS_NO_VALUE, name16.c_str()))
        return fail(ERR_FILE_EXISTS);
    progress_send(events, PROGRESS_PASS_START, static_cast<int64_t>(header.size), name16.c_str());
    return 0;
}

int read_header_and_method(CompressStream& in, CompressHeader& header, MethodSpec& method,
                           const ProgressSink& events) {
    if (in.read_header(header, events)) return abandon(get_last_error(), in);
    if (compress_method_parse(header.method, method)) return abandon(ERR_BAD_DATA, in);
    return 0;
}

// Restores the payload of a read stream whose header is still unread.
int decompress_from(CompressStream& in, const char* target_path, ProgressCallback callback) {
    const ProgressSink events = progress_sink(callback);
    CompressHeader header;
    MethodSpec method;
    if (read_header_and_method(in, header, method, events)) return 1;
    RestoreTarget target;
    if (open_target(target, target_path, header)) return abandon(get_last_error(), in);
    // A single file that may not be replaced has nothing else to restore: the run ends as
    // cancelled.
    if (announce_restore(events, target.final_exists(), target.final_path(), header))
        return abandon(get_last_error() == ERR_FILE_EXISTS ? ERR_CANCELLED : get_last_error(), in);
    bool cancelled = false;
    if (restore_payload(in, header, method, target.handle(), events, ppmd_process_coder(), cancelled)) {
        if (cancelled) {
            target.discard();
            progress_send(callback, PROGRESS_PASS_END, PROGRESS_NO_VALUE);
            return fail(ERR_CANCELLED);
        }
        return 1;
    }
    if (target.commit(header.datetime)) return 1;
    if (!progress_send(callback, PROGRESS_PASS_END, PROGRESS_NO_VALUE)) return fail(ERR_CANCELLED);
    return 0;
}

int compress_into_handle(const Source& source, int fd, const ProgressSink& events, int method,
                         const CompressRun& run) {
    off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start < 0) return fail(ERR_BAD_PARAMETER);
    if (compress_to(source, Output{nullptr, fd, static_cast<uint64_t>(start)}, events, method, run)) return 1;
    if (!progress_send(events, PROGRESS_PASS_END, PROGRESS_NO_VALUE)) return fail(ERR_CANCELLED);
    return 0;
}

int compress_into_memory(const Source& source, std::string& out, const ProgressSink& events, int method,
                         const CompressRun& run) {
    Output output;
    output.memory = &out;
    output.start = out.size();
    if (compress_to(source, output, events, method, run)) return 1;
    if (!progress_send(events, PROGRESS_PASS_END, PROGRESS_NO_VALUE)) return fail(ERR_CANCELLED);
    return 0;
}

int set_write_time(int fd, Timestamp mtime) {
    if (mtime == 0) return 0;
    long long seconds = 0;
    long nanoseconds = 0;
    timestamp_to_timespec(mtime, seconds, nanoseconds);
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    return ::futimens(fd, times) == 0 ? 0 : fail(ERR_MODIFY);
}

int refuse_nested() {
    trace_error(kTag, "codec call refused: another compression is running");
    return fail(ERR_BAD_PARAMETER);
}

// The member restore of an extraction. The file is not flushed here: the extraction flushes
// all of its files together before it puts them in place.
int restore_member_into(const MemberBytes& member, const std::string& expected_name, int out_fd,
                        const MemberRestore& restore, const ProgressSink& events, PpmdCoder& coder,
                        bool& completed, bool& method_pass) {
    completed = false;
    method_pass = false;
    if ((member.fd < 0 && !member.memory) || out_fd < 0) return fail(ERR_BAD_PARAMETER);
    CompressStream in;
    if (member.memory ? in.open_read_memory(member.memory + member.offset, member.size)
                      : in.open_read_range(member.fd, member.offset, member.size, kMemberBuffer))
        return 1;
    CompressHeader header;
    MethodSpec method;
    if (read_header_and_method(in, header, method, events)) return 1;
    if (stored_name_normalised(header.name) != stored_name_normalised(expected_name))
        return abandon(ERR_BAD_DATA, in);
    method_pass = method.kind != MethodKind::Stored;
    if (announce_restore(events, restore.replaces, restore.final_path, header))
        return abandon(get_last_error(), in);
    bool cancelled = false;
    if (restore_payload(in, header, method, out_fd, events, coder, cancelled)) {
        if (cancelled) progress_send(events, PROGRESS_PASS_END, PROGRESS_NO_VALUE);
        return 1;
    }
    if (set_write_time(out_fd, header.datetime)) return 1;
    completed = true;
    if (!progress_send(events, PROGRESS_PASS_END, PROGRESS_NO_VALUE)) return fail(ERR_CANCELLED);
    return 0;
}

}  // namespace

std::string compress_default_output(const std::string& source_path) {
    // The file name starts after the last '/', or at 0 for a bare name; a leading dot
    // names a hidden file and is no extension.
    size_t name_at = source_path.rfind('/');
    name_at = name_at == std::string::npos ? 0 : name_at + 1;
    size_t dot = source_path.rfind('.');
    bool own_extension = dot != std::string::npos && dot > name_at;
    return (own_extension ? source_path.substr(0, dot) : source_path) + ".PCM";
}

int compress_file(const char* source_path, const char* output_path, const char* stored_name,
                  ProgressCallback callback, int method) {
    BusyGuard busy;
    if (!busy.acquired()) return refuse_nested();
    Source source;
    if (resolve_source(source_path, stored_name, source)) return 1;
    std::string output = output_path && *output_path ? output_path : compress_default_output(source.path);
    if (!path_is_usable(output.c_str()) || output == source.path || same_file(output, source.path))
        return fail(ERR_BAD_PARAMETER);
    RestoreTarget target;
    if (target.open_path(output)) return fail(ERR_CREATE);
    if (compress_to(source, Output{&target, -1, 0}, progress_sink(callback), method,
                    CompressRun{ppmd_process_coder()}))
        return 1;
    if (target.commit(0)) return 1;
    if (!progress_send(callback, PROGRESS_PASS_END, PROGRESS_NO_VALUE)) return fail(ERR_CANCELLED);
    return 0;
}

int compress_file_to_handle(const char* source_path, int fd, const char* stored_name,
                            ProgressCallback callback, int method) {
    BusyGuard busy;
    if (!busy.acquired()) return refuse_nested();
    Source source;
    if (resolve_source(source_path, stored_name, source)) return 1;
    return compress_into_handle(source, fd, progress_sink(callback), method,
                                CompressRun{ppmd_process_coder()});
}

int compress_member_to_handle(const std::string& source_path, int fd, const std::string& stored_name,
                              const ProgressSink& events, int method, PpmdCoder& coder, bool store_only) {
    Source source;
    if (resolve_source(source_path.c_str(), stored_name.c_str(), source)) return 1;
    return compress_into_handle(source, fd, events, method, CompressRun{coder, store_only});
}

int compress_member_to_memory(const std::string& source_path, std::string& out,
                              const std::string& stored_name, const ProgressSink& events, int method,
                              PpmdCoder& coder, bool store_only) {
    Source source;
    if (resolve_source(source_path.c_str(), stored_name.c_str(), source)) return 1;
    return compress_into_memory(source, out, events, method, CompressRun{coder, store_only});
}

int decompress_file(const char* compressed_path, const char* target_path, ProgressCallback callback) {
    BusyGuard busy;
    if (!busy.acquired()) return refuse_nested();
    if (!path_is_usable(compressed_path) || !path_is_usable(target_path)) return fail(ERR_BAD_PARAMETER);
    CompressStream in;
    if (in.open_read(compressed_path)) return 1;
    return decompress_from(in, target_path, callback);
}

int decompress_from_handle(int fd, uint64_t offset, uint64_t size, const char* target_path,
                           ProgressCallback callback) {
    BusyGuard busy;
    if (!busy.acquired()) return refuse_nested();
    if (fd < 0 || !path_is_usable(target_path)) return fail(ERR_BAD_PARAMETER);
    CompressStream in;
    if (in.open_read_range(fd, offset, size)) return 1;
    return decompress_from(in, target_path, callback);
}

int decompress_member_into(const MemberBytes& member, const std::string& expected_name, int out_fd,
                           const MemberRestore& restore, ProgressCallback callback, bool& completed) {
    completed = false;
    BusyGuard busy;
    if (!busy.acquired()) return refuse_nested();
    bool method_pass = false;
    return restore_member_into(member, expected_name, out_fd, restore, progress_sink(callback),
                               ppmd_process_coder(), completed, method_pass);
}

int decompress_member_to_handle(const MemberBytes& member, const std::string& expected_name, int out_fd,
                                const MemberRestore& restore, const ProgressSink& events, PpmdCoder& coder,
                                bool& completed, bool& method_pass) {
    return restore_member_into(member, expected_name, out_fd, restore, events, coder, completed, method_pass);
}

int compress_file_to_memory(const char* source_path, std::string& out, const char* stored_name,
                            ProgressCallback callback, int method) {
    BusyGuard busy;
    if (!busy.acquired()) return refuse_nested();
    // The source is a file its caller has looked at already, so no second look asks whether
    // it is a folder: one that has become one since is refused when it is opened.
    if (!path_is_usable(source_path)) return 1;
    const Source source{source_path, stored_name && *stored_name ? stored_name : path_file_name(source_path)};
    if (!stored_name_is_safe(source.name)) return fail(ERR_BAD_PARAMETER);
    return compress_into_memory(source, out, progress_sink(callback), method,
                                CompressRun{ppmd_process_coder()});
}
