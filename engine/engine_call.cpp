#include "engine/engine_call.h"

#include "core/file_handle.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/ui_hooks.h"
#include "engine/control/control_module.h"
#include "engine/message.h"
#include "engine/request_file.h"
#include "engine/xml_nodes.h"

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
// beyond them is refused (10701) before anything is allocated. Empty on any failure.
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
// (10104 when it set none) becomes the code the client reads.
void ensure_return_code(xml& response) {
    const int code = get_last_error() ? get_last_error() : ERR_BAD_DATA;
    if (xml_nodes::at(response, "Envelope/Body/return/code")) return;
    if (!xml_nodes::at(response, "Envelope")) response.create(nullptr, "Envelope");
    xml_nodes::node* at = response.root();
    for (const char* step : {"Body", "return"}) {
        xml_nodes::node* next = xml_nodes::child(at, step);
        if (next && xml::is_text_element(next)) {
            // An empty element such as "<Body/>" reads as an empty text; it may hold elements.
            if (next->text && *next->text) return;
            next->kind &= static_cast<uint8_t>(~xml::KIND_TEXT);
        }
        at = next ? next : xml_nodes::add(response, at, step);
        if (!at) return;
    }
    xml_nodes::set_child_text(response, at, "code", std::to_string(code));
    set_last_error(code);
}

}  // namespace

void set_message_entry(MessageEntry entry) {
    g_entry = entry;
}

int engine_call(xml& request, xml& response, ProgressCallback callback) {
    std::string request_path;
    std::string response_path;
    make_temp_file_name(request_path);
    progress_bar(0);
    progress_bar(10);

    FileHandle request_fd = INVALID_FILE_HANDLE;
    file_create(request_fd, request_path);
    progress_bar(20);
    std::string envelope;
    request.to_string(0, nullptr, envelope, 1);
    const int64_t send_total =
        static_cast<int64_t>(envelope.size()) + attachment_total(request) + HEADER_ALLOWANCE;
    progress_send(callback, PROGRESS_SEND_START, send_total);
    progress_send(callback, PROGRESS_PASS_START, send_total);
    if (request_fd != INVALID_FILE_HANDLE) {
        const std::string header = request_file::request_header(envelope.size());
        file_write(request_fd, header.data(), header.size());
        file_write(request_fd, envelope.data(), envelope.size());
    }
    std::string().swap(envelope);
    progress_bar(30);
    progress_send(callback, PROGRESS_SEND_END, PROGRESS_NO_VALUE);

    // A temporary name is only free until its file exists, so the response file is named
    // after the request file has been created: two names made together can be the same.
    make_temp_file_name(response_path);
    FileHandle response_fd = INVALID_FILE_HANDLE;
    file_create(response_fd, response_path);
    progress_bar(50);
    Message::set_files(request_fd, response_fd);
    set_last_error(0);
    current_entry()();
    const int engine_error = get_last_error();
    file_close(request_fd);
    file_delete(request_path);
    progress_bar(60);

    int read_error = 0;
    std::string text = read_response_text(response_fd, &read_error);
    progress_bar(70);
    const int64_t envelope_length = static_cast<int64_t>(text.size());
    if (!text.empty()) response.parse(nullptr, text.c_str());
    std::string().swap(text);
    set_last_error(read_error ? read_error : engine_error);
    ensure_return_code(response);
    const int64_t receive_total = envelope_length + attachment_total(response);
    progress_send(callback, PROGRESS_RECEIVE_START, receive_total);
    progress_send(callback, PROGRESS_PASS_START, receive_total);
    progress_bar(80);
    file_close(response_fd);
    file_delete(response_path);
    progress_bar(90);
    progress_send(callback, PROGRESS_RECEIVE_END, PROGRESS_NO_VALUE);
    progress_bar(100);
    progress_bar(0);
    return 0;
}
