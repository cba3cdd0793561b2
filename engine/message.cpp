#include "engine/message.h"

#include "core/file_handle.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/request_dump.h"
#include "engine/request_file.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace Message {
namespace {

// What the first read of a request takes: its header and all but the largest envelopes.
constexpr std::uint64_t kReadAhead = 64 * 1024;

// The failure report: the trace gets "cannot get request" and a dump of the data held.
int report_failure(const std::optional<std::string>& data) {
    std::string_view view;
    if (data) view = *data;
    const std::string text = request_dump::failure_report(data ? &view : nullptr);
    trace_error("Message::get_request", "%s", text.c_str());
    return 1;
}

std::uint64_t file_size(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// Completes the attachment sizes and writes the header and the envelope.
int write_response(const Files& files, xml& response) {
    xml_nodes::node* body = xml_nodes::at(response, "Envelope/Body");
    for (xml_nodes::node* attachment : xml_nodes::children(body, "attachment")) {
        const std::string name = xml_nodes::child_text(attachment, "file_name");
        // A size that cannot be written leaves the entry as it is; the response still goes out.
        (void)xml_nodes::set_child_text(response, attachment, "size", std::to_string(file_size(name)));
    }

    std::string text;
    if (response.to_string(0, nullptr, text, xml::TEXT_PRETTY)) {
        trace_error("_send_response", "socket write error %d (Envelope)", get_last_error());
        return 1;
    }
    // Header and envelope go out in one write; a failure names the piece (header or envelope) it stopped in.
    const std::string header = request_file::response_header(text.size());
    const std::uint64_t start = files.response_at;
    text.insert(0, header);
    if (write(files, text.data(), text.size())) {
        // How far it got tells which part the write stopped in.
        const int code = get_last_error();
        uint64_t size = 0;
        const bool in_header = file_handle_size(files.response, size) || size < start + header.size();
        set_last_error(code);
        trace_error("_send_response",
                    in_header ? "socket write error %d (HTTP header)" : "socket write error %d (Envelope)",
                    code);
        return fail(code);
    }
    return 0;
}

}  // namespace

Files set_files(FileHandle request_file, FileHandle response_file) {
    Files files{request_file, response_file, 0};
    // A file that cannot be sized shows as empty: the reads then fail with ERR_READ.
    if (request_file != INVALID_FILE_HANDLE && file_handle_size(request_file, files.request_size))
        files.request_size = 0;
    return files;
}

Files set_files(FileHandle request_file, FileHandle response_file, std::uint64_t request_size) {
    return Files{request_file, response_file, request_size};
}

std::uint64_t request_bytes_left(const Files& files) {
    if (files.request == INVALID_FILE_HANDLE) return 0;
    return files.request_at < files.request_size ? files.request_size - files.request_at : 0;
}

int write(const Files& files, const void* bytes, std::size_t length) {
    if (file_write_at(files.response, bytes, length, files.response_at)) return 1;
    files.response_at += length;
    return 0;
}

namespace {

// Reads exactly n bytes of the request at the binding's position and moves past them.
int read_request(const Files& files, char* buffer, std::size_t n) {
    std::size_t got = 0;
    if (files.request == INVALID_FILE_HANDLE || file_read_at(files.request, buffer, n, files.request_at, got))
        return fail(ERR_READ);
    if (got != n) return fail(ERR_READ);  // the file has shrunk since it was bound
    files.request_at += n;
    return 0;
}

}  // namespace

int read_header(const Files& files, char* buffer, std::size_t size, std::size_t* out_length) {
    *out_length = 0;
    if (!buffer || size == 0) return fail(ERR_BAD_PARAMETER);
    buffer[0] = 0;
    const std::uint64_t start = files.request_at;
    const std::uint64_t left = request_bytes_left(files);
    const std::size_t n = left < size - 1 ? static_cast<std::size_t>(left) : size - 1;
    if (read_request(files, buffer, n)) return 1;
    buffer[n] = 0;
    const auto end = request_file::header_end(std::string_view(buffer, n));
    if (!end) {
        *out_length = n;
        return fail(ERR_READ);
    }
    buffer[*end] = 0;
    *out_length = *end;
    // The body starts right after the header.
    files.request_at = start + *end;
    return 0;
}

int read(const Files& files, char* buffer, std::size_t wanted, std::size_t* out_length) {
    const std::uint64_t left = request_bytes_left(files);
    const std::size_t n = left < wanted ? static_cast<std::size_t>(left) : wanted;
    *out_length = n;
    if (read_request(files, buffer, n)) {
        *out_length = 0;
        return 1;
    }
    return 0;
}

int get_request(const Files& files, xml& request) {
    // Header and envelope come in one read where the envelope is of the usual size: each call
    // into the kernel costs more than the bytes it brings.
    const std::uint64_t left = request_bytes_left(files);
    std::string data;
    try {
        data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadAhead)));
    } catch (const std::bad_alloc&) {
        fatal_error("Message", "Not enough memory");
    }
    std::size_t got = 0;
    if (read(files, data.data(), data.size(), &got)) return report_failure(std::nullopt);
    const std::size_t scanned = std::min(got, request_file::kHeaderLimit);
    const auto end = request_file::header_end(std::string_view(data.data(), scanned));
    if (!end) {
        set_last_error(ERR_READ);
        return report_failure(std::nullopt);
    }
    const std::string_view header_text(data.data(), *end);
    // The envelope length must be named; only the content length is used.
    const bool has_envelope_length = header_text.find("Envelope-Length: ") != std::string_view::npos;
    const auto content_length = request_file::exact_header_value(header_text, "Content-Length: ");
    // A length beyond the bytes present is refused before anything is allocated for it.
    const std::uint64_t present = left - *end;
    if (!has_envelope_length || !content_length || *content_length > present) {
        set_last_error(ERR_BAD_HTTP_HEADER);
        return report_failure(std::string(header_text));
    }
    data.erase(0, *end);
    const std::size_t in_hand = got - *end;
    if (*content_length > in_hand) {
        try {
            data.resize(*content_length);
        } catch (const std::bad_alloc&) {
            fatal_error("Message", "Not enough memory");
        }
        std::size_t rest = 0;
        if (read(files, data.data() + in_hand, *content_length - in_hand, &rest)) {
            data.resize(in_hand);
            return report_failure(data);
        }
    } else {
        data.resize(*content_length);
        // What lies past the envelope is not part of this request.
        files.request_at -= in_hand - *content_length;
    }

    char command[request_file::kCommandNameMax + 1];
    if (request.parse(nullptr, data.c_str()) ||
        request.get_text(0, "Envelope/Header/request/command", command, sizeof command)) {
        set_last_error(ERR_BAD_SOAP_ENVELOPE);
        return report_failure(data);
    }
    return 0;
}

int send_response(const Files& files, xml& response) {
    if (!response.root()) return fail(ERR_BAD_DATA);
    xml copy;
    if (copy.create(nullptr, "Envelope") || copy.copy_element(0, "Envelope", response, 0, "Envelope"))
        return 1;
    return write_response(files, copy);
}

}  // namespace Message
