#include "client/backup_requests.h"

#include "client/request.h"
#include "client/request_builder.h"
#include "client/selections.h"
#include "codec/document_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/attachment_handoff.h"
#include "engine/engine_errors.h"

namespace DataMan {
namespace {

const std::vector<int> GET_DEFS_TEXTS = {ERR_CONNECTION_OPEN, ERR_COMMUNICATION, ERR_COMMUNICATION_2,
                                         ENGINE_NO_RIGHT};
const std::vector<int> PUT_TEXTS = {ERR_CANCELLED,       ERR_CONNECTION_OPEN, ERR_COMMUNICATION,
                                    ERR_COMMUNICATION_2, ENGINE_NO_RIGHT,     ENGINE_INTERNAL_ERROR,
                                    ENGINE_NO_DIRECTORY};
const std::vector<int> FILE_TEXTS = {ERR_CANCELLED,       ERR_CONNECTION_OPEN,  ERR_COMMUNICATION,
                                     ERR_COMMUNICATION_2, ENGINE_NO_RIGHT,      ENGINE_INTERNAL_ERROR,
                                     ENGINE_NO_DIRECTORY, ENGINE_QUOTA_EXCEEDED};
const std::vector<int> DONE_TEXTS = {ERR_CONNECTION_OPEN, ERR_COMMUNICATION, ERR_COMMUNICATION_2,
                                     ENGINE_INTERNAL_ERROR};

// The document saved encrypted (default key, not compressed) into a new temporary file.
// The engine removes the file once it has read it; one that never reached it stays in the
// temporary folder, which is emptied at exit.
int save_encrypted(xml& document, std::string& file) {
    if (make_temp_file_name(file)) return 1;
    if (xml_save_to_encrypted_file(document, 0, file.c_str(), DOC_ENCRYPTED, nullptr) == 0) return 0;
    const int code = last_error_or(ERR_WRITE);
    (void)file_delete(file);
    return fail(code);
}

// Loads the response's attachment of the type into the document, replacing its content;
// a failed load leaves the document as it was.
int load_attachment(xml& response, const char* type, xml& into, const char* root) {
    const xml::node* entry =
        xml_nodes::find_by_child(xml_nodes::at(response, "Envelope/Body"), "attachment", "type", type);
    const std::string file = xml_nodes::child_text(entry, "file_name");
    if (file.empty()) return fail(ERR_BAD_DATA);
    xml loaded;
    std::string text;
    if (xml_load_from_encrypted_file(loaded, nullptr, file.c_str(), root, nullptr) ||
        loaded.to_string(0, nullptr, text, xml::TEXT_COMPACT))
        return 1;
    return into.parse(nullptr, text.c_str());
}

// A request that sends one document and, when answer_type is given, loads the answer's
// document of that type back into it.
int send_document(command_names::Command command, const char* type, xml& document, const char* answer_type) {
    RequestBuilder request(command, PUT_TEXTS);
    request.show_corrupted_as_resync();
    if (!is_catalog_open()) return request.refuse(ERR_OPEN);
    std::string file;
    if (save_encrypted(document, file)) return request.refuse_last();
    if (request.attach(type, file)) {
        (void)file_delete(file);
        return request.refuse_last();
    }
    if (request.send()) return request.refuse_last();
    if (answer_type && load_attachment(request.response(), answer_type, document, nullptr))
        return request.refuse_last();
    return request.finish();
}

}  // namespace

int get_backup_defs(xml& defs) {
    RequestBuilder request("get_backup_defs", GET_DEFS_TEXTS);
    if (!is_catalog_open()) return request.refuse(ERR_OPEN);
    if (request.send() || load_attachment(request.response(), "backup_defs", defs, "backups"))
        return request.refuse_last();
    return request.finish();
}

int put_backup_defs(xml& defs) {
    // A run marks the line folders it wrote for the caller; the marks belong to this
    // session, not to the stored definitions, so a copy without them is sent.
    xml plain;
    std::string text;
    if (defs.to_string(0, nullptr, text, xml::TEXT_COMPACT) || plain.parse(nullptr, text.c_str()) ||
        plain.clear_different_marks(0)) {
        RequestBuilder request("put_backup_defs", PUT_TEXTS);
        return request.refuse_last();
    }
    return send_document("put_backup_defs", "backup_defs", plain, nullptr);
}

int backup_init(xml& plan) {
    return send_document("backup_init", "backup_init", plan, "backup_init");
}

int backup_file(const char* pack_subtype, const std::string& pack_file, const std::string& path,
                ProgressCallback progress) {
    RequestBuilder request("backup_file", FILE_TEXTS);
    request.show_corrupted_as_resync();
    if (!is_catalog_open()) return request.refuse(ERR_OPEN);
    if ((pack_subtype && request.field("pack_subtype", pack_subtype)) || request.field("path", path) ||
        request.attach("pack", pack_file) || request.send(progress))
        return request.refuse_last();
    return request.finish();
}

int backup_pack_bytes(const char* pack_subtype, std::string pack, const std::string& path,
                      ProgressCallback progress) {
    // The name is never a file: nothing on disk can be taken for the bytes.
    std::string name;
    if (make_temp_name_without_file(name)) {
        RequestBuilder request("backup_file", FILE_TEXTS);
        return request.refuse_last();
    }
    attachment_handoff::hand(name, std::move(pack));
    const int result = backup_file(pack_subtype, name, path, progress);
    // Bytes of a request that never reached the engine go too.
    attachment_handoff::forget();
    return result;
}

int backup_done() {
    RequestBuilder request("backup_done", DONE_TEXTS);
    if (!is_catalog_open()) return request.refuse(ERR_OPEN);
    if (request.send()) return request.refuse_last();
    return request.finish();
}

}  // namespace DataMan
