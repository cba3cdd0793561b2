/*
 * The store module's administration commands turn each request into one StoreHandler call and
 * build the response from its result. Most read their ids and names from the request body, each
 * bounded in length, or load an attached document, then pass the handler's result through answer.
 * answer either refuses with the last error code or attaches the refreshed store catalog, so a
 * client always gets back the catalog as the change left it. get_store_catalog attaches an
 * exported catalog file instead, and check_store_consistency writes the check's counts and file
 * lists into the return element.
 */
#include "engine/store/store_admin_commands.h"

#include "codec/document_file.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/catalog_change.h"
#include "engine/store/coffer_catalog.h"
#include "engine/store/store_handler.h"

#include <string>

namespace StoreModule {
namespace {

// The longest text taken from each body field, passed to body_field as that field's bound; store
// ids are two characters, as the catalog's ids are.
constexpr std::size_t STORE_ID_MAX = 2;
constexpr std::size_t CONTAINER_ID_MAX = 16;
constexpr std::size_t NAME_MAX = 64;
constexpr std::size_t FLAG_MAX = 8;

using handler_support::add_attachment;
using handler_support::refuse;

// The attached document of that type, loaded (encrypted or plain) with that root:
// ENGINE_ATTACHMENT_MISSING when it is not attached, its file is missing or is not one of the
// engine's temporary files, ENGINE_ATTACHMENT_CORRUPTED when it does not load.
int load_attached(xml& request, const char* type, xml& doc) {
    std::string file;
    // A failing lookup of the attachment keeps the error code request_attachment set.
    if (handler_support::request_attachment(request, type, file)) return 1;
    // An empty file name counts as missing, as does a named file that no longer exists.
    if (file.empty() || !path_exists(file)) return fail(ENGINE_ATTACHMENT_MISSING);
    if (xml_load_from_encrypted_file(doc, nullptr, file.c_str(), type, nullptr))
        return fail(ENGINE_ATTACHMENT_CORRUPTED);
    return 0;
}

// The end of every administration command: its failure code, or the refreshed catalog.
int32_t answer(xml& response, unsigned short return_cursor, int result) {
    // A nonzero result means the handler failed; when no error code was recorded, the client gets
    // ERR_FAILED rather than a code of zero.
    if (result) return refuse(response, return_cursor, last_error_or(ERR_FAILED));
    // Attached only on success, so the catalog the client receives already holds the change.
    attach_store_catalog(response);
    return 0;
}

std::string store_id_of(xml& request, const char* command) {
    return body_field(request, command, "store_id", STORE_ID_MAX);
}

std::string container_id_of(xml& request, const char* command) {
    return body_field(request, command, "container_id", CONTAINER_ID_MAX);
}

}  // namespace

int32_t get_store_catalog(xml&, xml& response, unsigned short return_cursor) {
    std::string file;
    // The export's failure code is passed on as it stands.
    if (StoreHandler::export_store_catalog(file)) return refuse(response, return_cursor, get_last_error());
    // An exported file that cannot be attached is deleted, so no temporary catalog copy stays
    // behind.
    if (add_attachment(response, "store_catalog", file)) {
        (void)file_delete(file);
        return refuse(response, return_cursor, ERR_MEMORY);
    }
    return 0;
}

int32_t new_store(xml& request, xml& response, unsigned short return_cursor) {
    xml store;
    // Refused with the code load_attached recorded: missing or corrupted attachment.
    if (load_attached(request, "store", store)) return refuse(response, return_cursor, get_last_error());
    return answer(response, return_cursor, StoreHandler::new_store(store));
}

int32_t modify_store(xml& request, xml& response, unsigned short return_cursor) {
    // No empty check here: an empty or unknown store id is refused by the handler with
    // ENGINE_UNDEFINED_STORE_ID.
    return answer(response, return_cursor,
                  StoreHandler::modify_store(store_id_of(request, "modify_store"),
                                             body_field(request, "modify_store", "store_name", NAME_MAX)));
}

int32_t delete_store(xml& request, xml& response, unsigned short return_cursor) {
    const std::string store_id = store_id_of(request, "delete_store");
    // Refused before the handler runs, as ENGINE_INCOMPLETE_MESSAGE rather than an undefined id.
    if (store_id.empty()) return refuse(response, return_cursor, ENGINE_INCOMPLETE_MESSAGE);
    return answer(response, return_cursor, StoreHandler::delete_store(store_id));
}

int32_t new_container(xml& request, xml& response, unsigned short return_cursor) {
    xml container;
    if (load_attached(request, "container", container))
        return refuse(response, return_cursor, get_last_error());
    return answer(response, return_cursor,
                  StoreHandler::new_container(store_id_of(request, "new_container"), container));
}

int32_t modify_container(xml& request, xml& response, unsigned short return_cursor) {
    return answer(response, return_cursor,
                  StoreHandler::modify_container(
                      store_id_of(request, "modify_container"), container_id_of(request, "modify_container"),
                      body_field(request, "modify_container", "container_name", NAME_MAX)));
}

int32_t delete_container(xml& request, xml& response, unsigned short return_cursor) {
    const std::string store_id = store_id_of(request, "delete_container");
    const std::string container_id = container_id_of(request, "delete_container");
    // Both ids are needed; either one empty ends the command before any container is touched.
    if (store_id.empty() || container_id.empty())
        return refuse(response, return_cursor, ENGINE_INCOMPLETE_MESSAGE);
    return answer(response, return_cursor, StoreHandler::delete_container(store_id, container_id));
}

int32_t set_as_primary_container(xml& request, xml& response, unsigned short return_cursor) {
    return answer(
        response, return_cursor,
        StoreHandler::set_as_primary_container(store_id_of(request, "set_as_primary_container"),
                                               container_id_of(request, "set_as_primary_container")));
}

int32_t check_store_consistency(xml& request, xml& response, unsigned short return_cursor) {
    const std::string store_id = store_id_of(request, "check_store_consistency");
    // The flag decides whether unreferenced files are removed or only listed in the report.
    const bool remove = xml::read_bool(
        body_field(request, "check_store_consistency", "remove_unreferenced", FLAG_MAX).c_str());
    // Asked for by a user: every copy is read, not only those whose listings differ.
    StoreHandler::CheckOptions options;
    options.thorough = true;
    options.unreferenced = remove ? StoreHandler::Unreferenced::remove : StoreHandler::Unreferenced::report;
    StoreHandler::ConsistencyReport report;
    // An empty store id becomes a null pointer, which asks the handler to check every store.
    if (StoreHandler::check_store_consistency(store_id.empty() ? nullptr : store_id.c_str(), &report,
                                              options))
        return refuse(response, return_cursor, last_error_or(ERR_FAILED));
    // What the check found, for the one who asked: damage it could not repair must not pass
    // for a clean store.
    xml::node* answer = xml_nodes::at(response, return_cursor, "return");
    // Without a return element the check has still run; the command succeeds with nothing written
    // back.
    if (!answer) return 0;
    (void)xml_nodes::set_child_text(response, answer, "verified", std::to_string(report.verified));
    (void)xml_nodes::set_child_text(response, answer, "repaired", std::to_string(report.repaired));
    (void)xml_nodes::set_child_text(response, answer, "unrepairable", std::to_string(report.unrepairable));
    if (!report.unread_catalog.empty())
        (void)xml_nodes::set_child_text(response, answer, "unread_catalog", report.unread_catalog);
    // Each unreferenced name becomes a file element with a name child; a file element that cannot
    // be added is skipped, not refused.
    xml::node* list = xml_nodes::child_element(response, answer, "unreferenced");
    for (const std::string& name : report.unreferenced) {
        xml::node* file = xml_nodes::add(response, list, "file");
        if (file) (void)xml_nodes::set_child_text(response, file, "name", name);
    }
    // The kept, missing and set_aside lists are written in the same shape, each under an element
    // of its own name.
    for (const auto& [element, names] :
         {std::pair{"kept", &report.kept}, std::pair{"missing", &report.missing},
          std::pair{"set_aside", &report.set_aside}}) {
        xml::node* files = xml_nodes::child_element(response, answer, element);
        for (const std::string& name : *names) {
            xml::node* file = xml_nodes::add(response, files, "file");
            if (file) (void)xml_nodes::set_child_text(response, file, "name", name);
        }
    }
    (void)xml_nodes::set_child_text(response, answer, "removed", std::to_string(report.removed));
    // The files the check was unable to remove are listed apart from the removed count, so a
    // partial removal is visible.
    xml::node* kept = xml_nodes::child_element(response, answer, "not_removed");
    for (const std::string& name : report.not_removed) {
        xml::node* file = xml_nodes::add(response, kept, "file");
        if (file) (void)xml_nodes::set_child_text(response, file, "name", name);
    }
    return 0;
}

}  // namespace StoreModule
