#include "client/engine_call.h"

#include "core/background_close.h"
#include "core/file_handle.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/control/control_module.h"
#include "engine/message.h"
#include "engine/request_file.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Room the send total keeps for the request header.
constexpr int64_t HEADER_ALLOWANCE = 256;
// What the first read of a response takes: enough for the header and most envelopes.
constexpr uint64_t kReadAhead = 64 * 1024;

MessageEntry g_entry = nullptr;

MessageEntry current_entry() {
    return g_entry ? g_entry : &ControlModule::message;
}

void progress_bar(int percent) {
    if (ui_hooks().status_progress) ui_hooks().status_progress(percent);
}

// Sum of the "size" of every "Envelope/Body/attachment" (0 for a missing or bad size).
int64_t attachment_total(xml& doc) {
    int64_t total = 0;
    for (xml_nodes::node* a : xml_nodes::children(xml_nodes::at(doc, "Envelope/Body"), "attachment")) {
        const std::string size = xml_nodes::child_text(a, "size");
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(size.c_str(), &end, 10);
        if (!size.empty() && size[0] != '-' && errno == 0 && *end == 0 && value < (1ull << 62))
            total += static_cast<int64_t>(value);
    }
    return total;
}

// Reads the response the engine wrote: `written` bytes from the start of the file (what lies
// beyond is an earlier exchange's). The envelope length from the first 240 bytes (any letter
// case), then exactly that many envelope bytes. A length beyond the bytes written is refused
// (ERR_BAD_HTTP_HEADER) before anything is allocated. Empty on any failure.
std::string read_response_text(FileHandle fd, uint64_t written, int* error) {
    *error = 0;
    if (fd == INVALID_FILE_HANDLE || written == 0) return {};
    // One read takes the header and, for all but large answers, the whole envelope.
    std::string data(static_cast<std::size_t>(std::min<uint64_t>(written, kReadAhead)), '\0');
    std::size_t got = 0;
    if (file_read_at(fd, data.data(), data.size(), 0, got)) return {};
    data.resize(got);
    const std::string_view head_text(data.data(), std::min<std::size_t>(got, request_file::kHeaderLimit));
    const auto start = request_file::header_end(head_text);
    if (!start) return {};
    const uint32_t length = request_file::loose_header_value(head_text.substr(0, *start), "Envelope-Length");
    if (*start + static_cast<uint64_t>(length) > written) {
        *error = ERR_BAD_HTTP_HEADER;
        return {};
    }
    data.erase(0, *start);
    const std::size_t in_hand = data.size();
    if (in_hand >= length) {
        data.resize(length);
        return data;
    }
    data.resize(length);
    std::size_t rest = 0;
    if (file_read_at(fd, data.data() + in_hand, length - in_hand, *start + in_hand, rest)) rest = 0;
    data.resize(in_hand + rest);
    return data;
}

// A response without "Envelope/Body/return/code" is the engine's failure: its last error
// (ERR_COMMUNICATION_2, a failed exchange, when it set none) becomes the code the client reads.
// 0 when the engine answered with a code; else 1 with that failure's code.
int ensure_return_code(xml& response) {
    const int code = last_error_or(ERR_COMMUNICATION_2);
    if (xml_nodes::at(response, "Envelope/Body/return/code")) return 0;
    if (!xml_nodes::at(response, "Envelope") && response.create(nullptr, "Envelope")) return fail(code);
    xml_nodes::node* body = xml_nodes::child_element(response, response.root(), "Body");
    xml_nodes::node* ret = xml_nodes::child_element(response, body, "return");
    // A "Body" or "return" that holds a text cannot take the code; the document stays as it is.
    if (!ret) return fail(code);
    // A "code" that cannot be written leaves the failure's own code as the last error.
    if (xml_nodes::set_child_text(response, ret, "code", std::to_string(code)) == 0) set_last_error(code);
    return 1;
}

// The exchange files: one pair of unnamed files in the temporary folder serves exchange after
// exchange. Making and deleting two files per request cost more than the request itself where
// the file system looks for a long-free inode for every new file, and emptying them after each
// exchange cost more than the rest of a short one: each envelope is written over the last and
// read back by its own length, so an earlier, longer one's tail is never taken for part of
// it. The files have no name, so only this process reaches their bytes; they are emptied once
// they have grown past kKeptBytes, so a large envelope is not held for the whole run.
struct KeptFiles {
    FileHandle request = INVALID_FILE_HANDLE;
    FileHandle response = INVALID_FILE_HANDLE;
    std::string folder;       // the temporary folder they were made in
    uint64_t fork_count = 0;  // a child process shares them with its parent: it makes its own
    uint64_t high_water = 0;  // the most either file holds
    bool in_use = false;
};
KeptFiles g_kept;
constexpr uint64_t kKeptBytes = 1024 * 1024;

// Counts the forks this process came out of; asking the kernel for the process id at every
// exchange would cost a system call each.
uint64_t g_forks = 0;
void count_fork() {
    ++g_forks;
}
const bool g_fork_counted = pthread_atfork(nullptr, nullptr, &count_fork) == 0;

// Closes both, the last close (which frees the files) in the background.
void close_pair(FileHandle& request, FileHandle& response) {
    if (request != INVALID_FILE_HANDLE) close_in_background(request);
    if (response != INVALID_FILE_HANDLE) close_in_background(response);
    request = INVALID_FILE_HANDLE;
    response = INVALID_FILE_HANDLE;
}

int make_unnamed(FileHandle& fd) {
    if (temp_file_create_unnamed(fd) == 0) return 0;
    // A temporary folder removed meanwhile is made again by the named create; the name goes
    // at once.
    std::string name;
    if (temp_file_create(name, fd)) return 1;
    (void)file_delete(name);
    return 0;
}

int make_pair(FileHandle& request, FileHandle& response) {
    if (make_unnamed(request) || make_unnamed(response)) {
        const int code = last_error_or(ERR_CREATE);
        close_pair(request, response);
        return fail(code);
    }
    return 0;
}

// The files of one exchange, empty: the kept pair, or a pair of its own for an exchange
// made while another is in flight (an event handled during a transfer). 0, or 1 with the
// failure's code (the temporary folder's when it cannot be made).
int open_exchange_files(FileHandle& request, FileHandle& response, bool& kept) {
    kept = false;
    std::string folder;
    if (get_temp_dir(folder)) return 1;
    if (g_kept.in_use || !g_fork_counted) return make_pair(request, response);
    if (g_kept.request != INVALID_FILE_HANDLE && (g_kept.folder != folder || g_kept.fork_count != g_forks)) {
        // Another folder was set meanwhile, or this is a child: never the parent's files. A
        // child closes its copies itself (no background thread came along with the fork).
        if (g_kept.fork_count == g_forks) {
            close_pair(g_kept.request, g_kept.response);
        } else {
            file_close(g_kept.request);
            file_close(g_kept.response);
        }
        g_kept.request = g_kept.response = INVALID_FILE_HANDLE;
    }
    if (g_kept.request == INVALID_FILE_HANDLE) {
        if (make_pair(g_kept.request, g_kept.response)) return 1;
        g_kept.folder = folder;
        g_kept.fork_count = g_forks;
        g_kept.high_water = 0;
    }
    g_kept.in_use = true;
    kept = true;
    request = g_kept.request;
    response = g_kept.response;
    return 0;
}

// Ends an exchange's use of its files (`bytes`: the most it wrote into either): the kept pair
// waits for the next exchange, emptied once it has grown large (and given up when it cannot
// be); a pair of its own is closed.
void release_exchange_files(FileHandle request, FileHandle response, bool kept, uint64_t bytes) {
    if (!kept) {
        close_pair(request, response);
        return;
    }
    g_kept.in_use = false;
    g_kept.high_water = std::max(g_kept.high_water, bytes);
    if (g_kept.high_water <= kKeptBytes) return;
    g_kept.high_water = 0;
    if (ftruncate(request, 0) != 0 || ftruncate(response, 0) != 0)
        close_pair(g_kept.request, g_kept.response);
}

// Runs the engine on the request of request_size bytes; its last error. written: the bytes
// of its answer.
int run_engine(FileHandle request_fd, FileHandle response_fd, uint64_t request_size, uint64_t& written) {
    progress_bar(50);
    const Message::Files files = Message::set_files(request_fd, response_fd, request_size);
    set_last_error(0);
    (void)current_entry()(files);  // the engine's answer is the response file and the last error
    written = files.response_at;
    return get_last_error();
}

}  // namespace

void set_message_entry(MessageEntry entry) {
    g_entry = entry;
}

int engine_call(xml& request, xml& response, ProgressCallback callback, bool* cancelled) {
    bool go_on = true;
    const auto report = [&](uint32_t event, int64_t value) {
        if (!progress_send(callback, event, value)) go_on = false;
    };
    // Any failure to write the request file whole (a full disk, say) keeps the engine from
    // reading a request cut short, and becomes the code the client reads.
    FileHandle request_fd = INVALID_FILE_HANDLE;
    FileHandle response_fd = INVALID_FILE_HANDLE;
    bool kept = false;
    const bool have_files = open_exchange_files(request_fd, response_fd, kept) == 0;
    int request_error = have_files ? 0 : get_last_error();
    progress_bar(0);
    progress_bar(10);
    progress_bar(20);
    std::string envelope;
    if (request.to_string(0, nullptr, envelope, xml::TEXT_PRETTY) && !request_error)
        request_error = get_last_error();
    const int64_t send_total =
        static_cast<int64_t>(envelope.size()) + attachment_total(request) + HEADER_ALLOWANCE;
    report(PROGRESS_SEND_START, send_total);
    report(PROGRESS_PASS_START, send_total);
    if (!request_error) {
        // Header and envelope in one write.
        envelope.insert(0, request_file::request_header(envelope.size()));
        if (file_write_at(request_fd, envelope.data(), envelope.size(), 0)) request_error = get_last_error();
    }
    const uint64_t request_size = envelope.size();
    std::string().swap(envelope);
    progress_bar(30);
    report(PROGRESS_SEND_END, PROGRESS_NO_VALUE);

    uint64_t written = 0;
    const int engine_error =
        request_error ? request_error : run_engine(request_fd, response_fd, request_size, written);
    progress_bar(60);

    int read_error = 0;
    std::string text = read_response_text(response_fd, written, &read_error);
    progress_bar(70);
    const int64_t envelope_length = static_cast<int64_t>(text.size());
    // An unparsable answer leaves the document without a code, which is filled in below.
    if (!text.empty()) (void)response.parse(nullptr, text.c_str());
    std::string().swap(text);
    set_last_error(read_error ? read_error : engine_error);
    const int unanswered = ensure_return_code(response);
    const int code = get_last_error();
    const int64_t receive_total = envelope_length + attachment_total(response);
    report(PROGRESS_RECEIVE_START, receive_total);
    report(PROGRESS_PASS_START, receive_total);
    progress_bar(80);
    if (have_files) release_exchange_files(request_fd, response_fd, kept, std::max(request_size, written));
    progress_bar(90);
    report(PROGRESS_RECEIVE_END, PROGRESS_NO_VALUE);
    progress_bar(100);
    progress_bar(0);
    if (cancelled) *cancelled = !go_on;
    if (unanswered) return fail(code);
    return 0;
}
