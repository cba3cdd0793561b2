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

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Room the send total keeps for the request header.
constexpr int64_t HEADER_ALLOWANCE = 256;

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

// Reads up to length bytes at offset; the count actually read.
std::size_t read_at(FileHandle fd, char* buffer, std::size_t length, uint64_t offset) {
    uint64_t size = 0;
    if (fd == INVALID_FILE_HANDLE || file_handle_size(fd, size) || offset >= size) return 0;
    if (length > size - offset) length = static_cast<std::size_t>(size - offset);
    if (file_seek(fd, static_cast<int64_t>(offset), FILE_SEEK_BEGIN) || file_read(fd, buffer, length))
        return 0;
    return length;
}

uint64_t size_of(FileHandle fd) {
    uint64_t size = 0;
    return fd != INVALID_FILE_HANDLE && file_handle_size(fd, size) == 0 ? size : 0;
}

// Reads the response file: the envelope length from the first 240 bytes (any letter case),
// then exactly that many envelope bytes. Only bytes actually present are used; a length
// beyond them is refused (ERR_BAD_HTTP_HEADER) before anything is allocated. Empty on any failure.
std::string read_response_text(FileHandle fd, int* error) {
    *error = 0;
    char head[request_file::kHeaderLimit + 1];
    const std::size_t got = read_at(fd, head, request_file::kHeaderLimit, 0);
    head[got] = 0;
    const std::string_view head_text(head, got);
    const auto start = request_file::header_end(head_text);
    if (!start) return {};
    const uint32_t length = request_file::loose_header_value(head_text.substr(0, *start), "Envelope-Length");
    if (*start + static_cast<uint64_t>(length) > size_of(fd)) {
        *error = ERR_BAD_HTTP_HEADER;
        return {};
    }
    std::string text(length, '\0');
    const std::size_t in_head = std::min<std::size_t>(length, got - *start);
    text.replace(0, in_head, head + *start, in_head);
    const std::size_t rest = read_at(fd, text.data() + in_head, length - in_head, *start + in_head);
    text.resize(in_head + rest);
    return text;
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

// Names and creates a new exchange file. 0, or 1 with the failure's code.
int create_exchange_file(std::string& path, FileHandle& fd) {
    return temp_file_create(path, fd);
}

// Runs the engine on the two files; its last error. The response file is created only
// now: a temporary name is free only until its file exists, so two names made together
// could be the same.
int run_engine(FileHandle request_fd, std::string& response_path, FileHandle& response_fd) {
    if (create_exchange_file(response_path, response_fd)) return get_last_error();
    progress_bar(50);
    const Message::Files files = Message::set_files(request_fd, response_fd);
    set_last_error(0);
    (void)current_entry()(files);  // the engine's answer is the response file and the last error
    return get_last_error();
}

void delete_exchange_file(FileHandle& fd, const std::string& path) {
    // A file that cannot be deleted stays in the temporary folder, which goes at exit. The
    // name goes now; the last close, which frees the file's blocks, in the background.
    if (!path.empty()) (void)file_delete(path);
    if (fd != INVALID_FILE_HANDLE) close_in_background(fd);
    fd = INVALID_FILE_HANDLE;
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
    std::string request_path;
    std::string response_path;
    FileHandle request_fd = INVALID_FILE_HANDLE;
    int request_error = create_exchange_file(request_path, request_fd) ? get_last_error() : 0;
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
        const std::string header = request_file::request_header(envelope.size());
        if (file_write(request_fd, header.data(), header.size()) ||
            file_write(request_fd, envelope.data(), envelope.size()))
            request_error = get_last_error();
    }
    std::string().swap(envelope);
    progress_bar(30);
    report(PROGRESS_SEND_END, PROGRESS_NO_VALUE);

    FileHandle response_fd = INVALID_FILE_HANDLE;
    const int engine_error =
        request_error ? request_error : run_engine(request_fd, response_path, response_fd);
    delete_exchange_file(request_fd, request_path);
    progress_bar(60);

    int read_error = 0;
    std::string text = read_response_text(response_fd, &read_error);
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
    delete_exchange_file(response_fd, response_path);
    progress_bar(90);
    report(PROGRESS_RECEIVE_END, PROGRESS_NO_VALUE);
    progress_bar(100);
    progress_bar(0);
    if (cancelled) *cancelled = !go_on;
    if (unanswered) return fail(code);
    return 0;
}
