#include "core/trace.h"

#include "core/day_file_name.h"
#include "core/last_error.h"
#include "core/log_file_state.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/trace_ring.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

namespace {

constexpr std::string_view STALE_TRACE_SUFFIX = "-00.trace.store";

bool g_enabled = false;
bool g_rolling = false;  // keeps the day roll from running inside itself
LogFolderProvider g_log_folder_provider = nullptr;
std::unique_ptr<TraceRing> g_ring;
// Static so that an error line (and so a fatal error) needs no allocation to be built.
char g_line[TRACE_LINE_MAX + 1];
// The line buffer, the ring and the file are shared by the worker threads of a pack build;
// recursive because a fatal error traces from inside a trace.
std::recursive_mutex g_lock;

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Formats the line into g_line: the head (with the last-error code for an error line),
// then the message, cut at TRACE_LINE_MAX bytes. Returns its length.
__attribute__((format(printf, 4, 0))) std::size_t build_line(Timestamp now, const char* tag, bool is_error,
                                                             const char* format, va_list args) {
    std::string clock = time_format(now, "hh:ii:ss.ccc");
    int thread = static_cast<int>(gettid());
    const char* shown_tag = tag ? tag : "";
    int head = is_error
                   ? std::snprintf(g_line, sizeof g_line, "%s [%s:%d] ::ERROR(%d):: ", clock.c_str(),
                                   shown_tag, thread, get_last_error())
                   : std::snprintf(g_line, sizeof g_line, "%s [%s:%d] ", clock.c_str(), shown_tag, thread);
    std::size_t length = std::min<std::size_t>(head < 0 ? 0 : static_cast<std::size_t>(head), TRACE_LINE_MAX);
    g_line[length] = '\0';
    if (!format || length == TRACE_LINE_MAX) return length;
    int body = std::vsnprintf(g_line + length, sizeof g_line - length, format, args);
    if (body > 0) length = std::min<std::size_t>(length + static_cast<std::size_t>(body), TRACE_LINE_MAX);
    return length;
}

bool same_day(Timestamp a, Timestamp b) {
    DateTime x = time_split(a);
    DateTime y = time_split(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

// An existing file is replaced by an empty one; one that cannot be deleted is kept.
void create_empty_file(const std::string& path) {
    if (path.empty()) return;
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

// A new day gets a new, empty trace file; the previous day's file is removed.
void roll_day(Timestamp now) {
    if (g_rolling) return;
    g_rolling = true;
    if (!same_day(now, trace_state_date())) {
        if (!trace_state_name().empty() && !trace_state_path().empty()) unlink(trace_state_path().c_str());
        trace_state_date() = now;
        trace_state_name() = day_file_name(now, TRACE_EXTENSION);
        std::string folder = trace_log_folder();
        trace_state_path() = folder.empty() ? std::string() : join_path(folder, trace_state_name());
        create_empty_file(trace_state_path());
    }
    g_rolling = false;
}

FILE* open_trace_file() {
    const std::string& path = trace_state_path();
    if (path.empty()) return nullptr;
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "a");
    if (!file) close(fd);
    return file;
}

// The trace file has CR LF line ends, and every line ends with one.
void write_trace_line(FILE* file, std::string_view line) {
    std::size_t start = 0;
    for (std::size_t lf; (lf = line.find('\n', start)) != std::string_view::npos; start = lf + 1) {
        std::fwrite(line.data() + start, 1, lf - start, file);
        std::fwrite("\r\n", 1, 2, file);
    }
    std::fwrite(line.data() + start, 1, line.size() - start, file);
    std::fflush(file);
    if (line.empty() || line.back() != '\n') {
        std::fwrite("\r\n", 1, 2, file);
        std::fflush(file);
    }
}

void delete_stale_trace_stores(const std::string& folder) {
    if (folder.empty()) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() >= STALE_TRACE_SUFFIX.size() &&
            name.substr(name.size() - STALE_TRACE_SUFFIX.size()) == STALE_TRACE_SUFFIX)
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

void trace(const char* tag, const char* format, ...) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_enabled) return;
    va_list args;
    va_start(args, format);
    std::size_t length = build_line(time_now(), tag, false, format, args);
    va_end(args);
    try {
        g_ring->push(std::string_view(g_line, length));
    } catch (const std::bad_alloc&) {
        fatal_error("trace", "Not enough memory");
    }
}

void trace_error(const char* tag, const char* format, ...) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_enabled) return;
    Timestamp now = time_now();
    va_list args;
    va_start(args, format);
    std::size_t length = build_line(now, tag, true, format, args);
    va_end(args);
    roll_day(now);
    FILE* file = open_trace_file();
    if (!file) return;
    // The error line goes out last, straight from the line buffer: the same file as pushing
    // it and flushing the ring, without needing memory for it.
    if (g_ring->full()) g_ring->drop_oldest();
    g_ring->drain([file](const std::string& line) { write_trace_line(file, line); });
    write_trace_line(file, std::string_view(g_line, length));
    std::fclose(file);
}

void fatal_error(const char* tag, const char* format, ...) {
    char message[2048] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    trace_error(tag, "%s", message);
    std::_Exit(FATAL_EXIT_CODE);
}

void trace_init() {
    delete_stale_trace_stores(trace_log_folder());
    if (!g_ring) g_ring = std::make_unique<TraceRing>();
    roll_day(time_now());
    g_enabled = true;
}

void trace_end(bool keep_file) {
    g_enabled = false;
    if (!trace_state_name().empty()) {
        if (!keep_file && !trace_state_path().empty()) unlink(trace_state_path().c_str());
        trace_state_name().clear();
    }
    g_ring.reset();
    log_file_state_discard();
}

bool trace_enabled() {
    return g_enabled;
}

void set_log_folder_provider(LogFolderProvider provider) {
    g_log_folder_provider = provider;
}

std::string trace_log_folder() {
    return g_log_folder_provider ? g_log_folder_provider() : std::string();
}

std::vector<std::string> trace_ring_lines() {
    return g_ring ? g_ring->lines() : std::vector<std::string>();
}
