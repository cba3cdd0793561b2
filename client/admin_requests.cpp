#include "client/admin_requests.h"

#include "client/client_document.h"
#include "client/client_host.h"
#include "client/request.h"
#include "client/response_processing.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/document_file.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/store/store_layout.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace DataMan {
namespace {

constexpr std::size_t COFFER_ID_MAX = 16;

struct Field {
    const char* name;
    std::string value;
};

// One administration request: what it needs, what it sends beside its fields, and what
// it reads from the answer.
struct AdminCall {
    command_names::Command command;
    bool changes_store = true;
    xml* container = nullptr;         // sent as the "container" attachment
    xml* catalog_out = nullptr;       // receives the answer's store catalog
    StoreCheck* check_out = nullptr;  // receives what the consistency check found
    // Codes the caller tells the user about itself: nothing is shown for them here.
    bool (*callers_code)(int code) = nullptr;
};

// The engine's answers for a new container's folder that is there already.
constexpr int FOLDER_FOUND_CODES[] = {TEXT_CONTAINER_LEFT_REUSE, TEXT_FOLDER_HOLDS_OTHER_CONTAINER,
                                      TEXT_FOLDER_HOLDS_FILES, TEXT_FOLDER_EXISTS_EMPTY};

bool folder_found(int code) {
    return std::find(std::begin(FOLDER_FOUND_CODES), std::end(FOLDER_FOUND_CODES), code) !=
           std::end(FOLDER_FOUND_CODES);
}

int number_of(const xml::node* answer, const char* name) {
    return std::atoi(xml_nodes::child_text(answer, name).c_str());
}

void read_check(xml& response, StoreCheck& out) {
    const xml::node* answer = xml_nodes::at(response, "Envelope/Body/return");
    out.verified = number_of(answer, "verified");
    out.repaired = number_of(answer, "repaired");
    out.unrepairable = number_of(answer, "unrepairable");
    out.removed = number_of(answer, "removed");
    out.unread_catalog = xml_nodes::child_text(answer, "unread_catalog");
    for (const xml::node* file : xml_nodes::children(xml_nodes::child(answer, "unreferenced"), "file"))
        out.unreferenced.push_back(xml_nodes::child_text(file, "name"));
    for (const xml::node* file : xml_nodes::children(xml_nodes::child(answer, "not_removed"), "file"))
        out.not_removed.push_back(xml_nodes::child_text(file, "name"));
    for (const xml::node* file : xml_nodes::children(xml_nodes::child(answer, "kept"), "file"))
        out.kept.push_back(xml_nodes::child_text(file, "name"));
    for (const xml::node* file : xml_nodes::children(xml_nodes::child(answer, "missing"), "file"))
        out.missing.push_back(xml_nodes::child_text(file, "name"));
    for (const xml::node* file : xml_nodes::children(xml_nodes::child(answer, "set_aside"), "file"))
        out.set_aside.push_back(xml_nodes::child_text(file, "name"));
}

bool contains(std::initializer_list<int> codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

int write_body(xml& request, command_names::Command command, std::initializer_list<Field> fields) {
    xml::node* body = xml_nodes::child_element(
        request, xml_nodes::child_element(request, request.root(), "Body"), command.c_str());
    if (!body) return 1;
    for (const Field& f : fields)
        if (xml_nodes::set_child_text(request, body, f.name, f.value)) return 1;
    return 0;
}

// The container document, encrypted but not compressed, in a new temporary file.
int save_container(xml& container, std::string& file) {
    if (!container.root()) return fail(ERR_BAD_PARAMETER);
    return make_temp_file_name(file) ||
           xml_save_to_encrypted_file(container, 0, file.c_str(), DOC_ENCRYPTED, nullptr);
}

// The store catalog the answer attached, loaded into the caller's document.
int load_answered_catalog(xml& response, xml& target) {
    const xml::node* entry = xml_nodes::find_by_child(xml_nodes::at(response, "Envelope/Body"), "attachment",
                                                      "type", "store_catalog");
    const std::string file = xml_nodes::child_text(entry, "file_name");
    if (file.empty()) return fail(ENGINE_ATTACHMENT_MISSING);
    return xml_load_from_encrypted_file(target, nullptr, file.c_str(), "store_catalog", nullptr);
}

// Builds, sends and answers one request. A failure shows the builder's message: the code's
// own text for own_texts, "Communication failed." for resync_codes, else "Operation failed".
int run(const AdminCall& call, std::initializer_list<Field> fields, std::initializer_list<int> own_texts,
        std::initializer_list<int> resync_codes = {}) {
    xml request, response;
    std::string container_file;
    int code = 0;
    if (!is_object_cache_open()) {
        code = ERR_OPEN;
    } else if (call.changes_store && !may_administer_store()) {
        // The engine refuses it too; nothing is sent that it would only refuse.
        code = ENGINE_NO_RIGHT;
    } else {
        if (new_request(request, call.command) || write_body(request, call.command, fields) ||
            (call.container && (save_container(*call.container, container_file) ||
                                add_request_attachment(request, "container", container_file))))
            code = last_error_or(ERR_FAILED);
        else if (send_request(request, response, nullptr))
            code = get_last_error();
        // The engine has read the container by now; the temporary copy is ours to remove.
        if (!container_file.empty() && path_exists(container_file)) (void)file_delete(container_file);
        process_response(response, true);
        if (code == 0 && call.catalog_out && load_answered_catalog(response, *call.catalog_out))
            code = last_error_or(ERR_FAILED);
        if (code == 0 && call.check_out) read_check(response, *call.check_out);
    }
    if (code == 0) {
        (void)release_request(request, response);
        return 0;
    }
    if (call.callers_code && call.callers_code(code)) {
        set_last_error(code);
    } else if (contains(resync_codes, code)) {
        host_show_text(ERR_COMMUNICATION_3);
        set_last_error(code);
    } else {
        show_builder_failure(code, own_texts);
    }
    (void)release_request(request, response);
    return fail(code);
}

}  // namespace

bool may_administer_store() {
    // The stored ids outlive a logout; the right does not.
    if (!is_logged_in()) return false;
    // The coffer the session logged into, as the engine reads it from the request header.
    const std::string coffer_id = request_state().coffer_id.substr(0, COFFER_ID_MAX);
    if (coffer_id == "manager" || coffer_id == "support") return true;
    if (coffer_id.empty() || coffer_id == "operator") return false;
    const xml::node* entry = xml_nodes::find_by_child(xml_nodes::at(doc(), "DataMan/cur_user/rights"),
                                                      "user_rights", "coffer_id", coffer_id);
    return entry && xml::read_bool(xml_nodes::child_text(entry, "admin_right").c_str());
}

int get_store_catalog(xml& target) {
    // Reading the catalog changes nothing; the engine lets every member read it.
    AdminCall call{"get_store_catalog"};
    call.changes_store = false;
    call.catalog_out = &target;
    return run(call, {}, {ENGINE_NO_RIGHT, ENGINE_UNDEFINED_STORE_ID, ENGINE_UNDEFINED_CONTAINER_ID});
}

int get_main_store(xml& store) {
    xml catalog;
    if (get_store_catalog(catalog)) return 1;
    if (!xml_nodes::find_by_child(catalog.root(), "store", "store_id", MAIN_STORE_ID))
        return fail(ENGINE_UNDEFINED_STORE_ID);
    if (store.create(nullptr, "store") ||
        store.copy_element(0, "store", catalog, 0, "store_catalog/store[store_id=00]"))
        return 1;
    return 0;
}

int modify_store(const std::string& store_id, const std::string& store_name) {
    return run({"modify_store"}, {{"store_id", store_id}, {"store_name", store_name}},
               {ENGINE_NO_RIGHT, ENGINE_UNDEFINED_STORE_ID});
}

int new_container(const std::string& store_id, xml& container) {
    const std::string path = xml_nodes::text_of(xml_nodes::at(container, "container/path"));
    // An empty document is refused by the call itself and never leaves the client.
    xml sent;
    xml* doc = &container;
    if (container.root()) {
        if (sent.create(nullptr, "container") || sent.copy_element(0, "container", container, 0, "container"))
            return 1;
        doc = &sent;
    }
    for (;;) {
        AdminCall call{"new_container"};
        call.container = doc;
        call.callers_code = &folder_found;
        if (run(call, {{"store_id", store_id}},
                {ENGINE_INCOMPLETE_MESSAGE, ENGINE_NO_RIGHT, ENGINE_UNDEFINED_STORE_ID,
                 ENGINE_FOLDER_UNUSABLE},
                {ENGINE_ATTACHMENT_MISSING, ENGINE_ATTACHMENT_CORRUPTED}) == 0)
            return 0;
        const int code = get_last_error();
        if (!folder_found(code)) return 1;
        // A folder that left this store is taken back only when the user says so; what any
        // other folder holds is named, and it is left as it is.
        const bool asked = code == TEXT_CONTAINER_LEFT_REUSE;
        const bool again =
            asked && xml_nodes::text_of(xml_nodes::at(*doc, "container/reuse")).empty() &&
            host_message_box(code, tr_format(code, path), MB_YESNO | MB_ICONQUESTION) == ID_YES;
        if (!again) {
            if (!asked) (void)host_message_box(code, tr_format(code, path), MB_OK | MB_ICONWARNING);
            return fail(code);
        }
        if (doc->set_text(0, "container/reuse", "yes")) return 1;
    }
}

int modify_container(const std::string& store_id, const std::string& container_id,
                     const std::string& container_name) {
    return run({"modify_container"},
               {{"store_id", store_id}, {"container_id", container_id}, {"container_name", container_name}},
               {ENGINE_NO_RIGHT, ENGINE_UNDEFINED_STORE_ID, ENGINE_UNDEFINED_CONTAINER_ID});
}

int delete_container(const std::string& store_id, const std::string& container_id) {
    return run({"delete_container"}, {{"store_id", store_id}, {"container_id", container_id}},
               {ENGINE_INCOMPLETE_MESSAGE, ENGINE_NO_RIGHT, ENGINE_UNDEFINED_STORE_ID,
                ENGINE_UNDEFINED_CONTAINER_ID, ENGINE_CONTAINER_NEEDED});
}

int set_as_primary_container(const std::string& store_id, const std::string& container_id) {
    return run({"set_as_primary_container"}, {{"store_id", store_id}, {"container_id", container_id}},
               {ENGINE_NO_RIGHT, ENGINE_UNDEFINED_STORE_ID, ENGINE_UNDEFINED_CONTAINER_ID});
}

int check_store_consistency(const std::string& store_id, bool remove_unreferenced, StoreCheck& out) {
    out = StoreCheck{};
    AdminCall call{"check_store_consistency"};
    call.check_out = &out;
    return run(call, {{"store_id", store_id}, {"remove_unreferenced", remove_unreferenced ? "yes" : "no"}},
               {ENGINE_NO_RIGHT, ENGINE_UNDEFINED_STORE_ID});
}

}  // namespace DataMan
