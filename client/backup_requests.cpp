#include "client/backup_requests.h"

#include "client/client_host.h"
#include "client/request.h"
#include "client/response_processing.h"
#include "client/selections.h"
#include "codec/document_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"

#include <initializer_list>

namespace DataMan {
namespace {

constexpr std::initializer_list<int> GET_DEFS_TEXTS = {ERR_CONNECTION_OPEN, ERR_COMMUNICATION,
                                                       ERR_COMMUNICATION_2, ENGINE_NO_RIGHT};
constexpr std::initializer_list<int> PUT_TEXTS = {
    ERR_CANCELLED,   ERR_CONNECTION_OPEN,   ERR_COMMUNICATION,  ERR_COMMUNICATION_2,
    ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_DIRECTORY};
constexpr std::initializer_list<int> FILE_TEXTS = {
    ERR_CANCELLED,   ERR_CONNECTION_OPEN,   ERR_COMMUNICATION,   ERR_COMMUNICATION_2,
    ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_DIRECTORY, ENGINE_QUOTA_EXCEEDED};
constexpr std::initializer_list<int> DONE_TEXTS = {ERR_CONNECTION_OPEN, ERR_COMMUNICATION,
                                                   ERR_COMMUNICATION_2, ENGINE_INTERNAL_ERROR};

// The message of a failed request; a corrupted attachment reads as a failed transfer for
// the requests that send one.
void show_failure(int code, std::initializer_list<int> own, bool sends_file) {
    if (sends_file && code == ENGINE_ATTACHMENT_CORRUPTED) {
        host_show_text(ERR_COMMUNICATION_3);
        set_last_error(code);
        return;
    }
    show_builder_failure(code, own);
}

// One request from start to release: preconditions, body, send, response applied. fill
// writes the body and attachments; take reads the results of a successful response.
template <typename Fill, typename Take>
int run_request(const char* command, std::initializer_list<int> own, bool sends_file,
                ProgressCallback callback, Fill fill, Take take) {
    xml request, response;
    int code = 0;
    if (!is_catalog_open()) {
        code = ERR_OPEN;
    } else if (new_request(request, command) || fill(request)) {
        code = get_last_error() ? get_last_error() : ERR_FAILED;
    } else {
        if (send_request(request, response, callback)) code = get_last_error();
        process_response(response, true);
        if (code == 0 && take(response)) code = get_last_error() ? get_last_error() : ERR_FAILED;
    }
    if (code == 0) {
        (void)release_request(request, response);
        return 0;
    }
    show_failure(code, own, sends_file);
    (void)release_request(request, response);
    return fail(code);
}

int no_fill(xml&) {
    return 0;
}
int no_take(xml&) {
    return 0;
}

// The document saved encrypted (default key, not compressed) into a new temporary file,
// attached with the type. The engine removes the file once it has read it; a request
// that never reached it leaves the file in the temporary folder, which is emptied at exit.
int attach_encrypted(xml& request, xml& document, const char* type) {
    std::string file;
    if (make_temp_file_name(file)) return 1;
    if (xml_save_to_encrypted_file(document, 0, file.c_str(), DOC_ENCRYPTED, nullptr)) {
        const int code = get_last_error();
        (void)file_delete(file);
        return fail(code ? code : ERR_WRITE);
    }
    return add_request_attachment(request, type, file);
}

// Loads the response's attachment of the type into the document, replacing its content.
int load_attachment(xml& response, const char* type, xml& into, const char* root) {
    const xml::node* entry =
        xml_nodes::find_by_child(xml_nodes::at(response, "Envelope/Body"), "attachment", "type", type);
    const std::string file = xml_nodes::child_text(entry, "file_name");
    if (file.empty()) return fail(ERR_BAD_DATA);
    // Loaded beside first: a failed load leaves the caller's document as it was.
    xml loaded;
    std::string text;
    if (xml_load_from_encrypted_file(loaded, nullptr, file.c_str(), root, nullptr) ||
        loaded.to_string(0, "", text, xml::TEXT_COMPACT))
        return 1;
    return into.parse(nullptr, text.c_str());
}

}  // namespace

int get_backup_defs(xml& defs) {
    return run_request("get_backup_defs", GET_DEFS_TEXTS, false, nullptr, no_fill, [&](xml& response) {
        return load_attachment(response, "backup_defs", defs, "backups");
    });
}

int put_backup_defs(xml& defs) {
    return run_request(
        "put_backup_defs", PUT_TEXTS, true, nullptr,
        [&](xml& request) { return attach_encrypted(request, defs, "backup_defs"); }, no_take);
}

int backup_init(xml& plan) {
    return run_request(
        "backup_init", PUT_TEXTS, true, nullptr,
        [&](xml& request) { return attach_encrypted(request, plan, "backup_init"); },
        [&](xml& response) { return load_attachment(response, "backup_init", plan, nullptr); });
}

int backup_file(const char* pack_subtype, const std::string& pack_file, const std::string& path) {
    return run_request(
        "backup_file", FILE_TEXTS, true, client_host().transfer_progress,
        [&](xml& request) {
            xml::node* body = xml_nodes::child_element(
                request, xml_nodes::child_element(request, request.root(), "Body"), "backup_file");
            if (!body) return fail(ERR_MEMORY);
            if (pack_subtype && xml_nodes::set_child_text(request, body, "pack_subtype", pack_subtype))
                return 1;
            if (xml_nodes::set_child_text(request, body, "path", path)) return 1;
            return add_request_attachment(request, "pack", pack_file);
        },
        no_take);
}

int backup_done() {
    return run_request("backup_done", DONE_TEXTS, false, nullptr, no_fill, no_take);
}

}  // namespace DataMan
