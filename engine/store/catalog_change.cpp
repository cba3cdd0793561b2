/*
 * Carries out the steps that the store module's pack and folder commands share. It reads request
 * fields and attachments, opens the requester's coffer, finds catalog elements through the catalog
 * index and asks the authentication module for rights. It ends a change by saving the catalog and
 * attaching the user's view. Three file-scope variables hold the batch state. While a CatalogBatch
 * is open, save_and_attach only marks the catalog changed, delete_pack_file only notes file names
 * and attach_store_catalog does nothing; finish then writes the catalog once, deletes the noted
 * files and publishes the change once.
 */
#include "engine/store/catalog_change.h"

#include "codec/envelope.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/catalog_index.h"
#include "engine/store/coffer_catalog.h"
#include "engine/store/coffers.h"
#include "engine/store/store_handler.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace StoreModule {
namespace {

constexpr const char* TAG = "StoreModule";

using handler_support::add_attachment;
using handler_support::refuse;
using handler_support::request_attachment;

}  // namespace

// body_field reads at most PATH_READ_MAX bytes, and a slash is put in front when missing, so "a/b"
// becomes "/a/b" and an empty field becomes "/". The final cut allows PATH_READ_MAX + 1 bytes, one
// more byte for that added slash.
std::string request_path(xml& request, const char* command, const char* name) {
    std::string path = body_field(request, command, name, PATH_READ_MAX);
    if (path.empty() || path[0] != '/') path.insert(0, 1, '/');
    return utf8_cut(path, PATH_READ_MAX + 1);
}

int read_attachment_text(xml& request, const char* type, std::string& out) {
    // Cleared first, so every failure return leaves out empty.
    out.clear();
    std::string file;
    if (request_attachment(request, type, file)) return 1;
    if (file.empty()) return fail(ENGINE_ATTACHMENT_MISSING);
    // The text goes into the catalog: nothing longer than a pack's header may carry.
    uint64_t size = 0;
    // The size is checked before anything is read, so an oversized attachment is refused as
    // corrupted without being loaded; the read itself is also bounded by the same maximum.
    if (file_get_size(file, size)) return 1;
    if (size > ENVELOPE_HEADER_MAX) return fail(ENGINE_ATTACHMENT_CORRUPTED);
    return file_read_all(file, out, ENVELOPE_HEADER_MAX);
}

CofferCursor::~CofferCursor() {
    // Only a cursor that lookup_coffer actually set is closed; a request whose lookup failed still
    // holds NO_CURSOR, and its destructor closes nothing.
    if (cursor_ != xml::NO_CURSOR) coffers().close_cursor(cursor_);
}

xml::node* catalog_of(unsigned short coffer_cursor) {
    return xml_nodes::at(coffers(), coffer_cursor, "coffer/coffer_catalog");
}

xml::node* find_element(unsigned short coffer_cursor, const std::string& pack_id) {
    return indexed_element(coffer_cursor, pack_id);
}

xml::node* find_element(unsigned short coffer_cursor, const std::string& pack_id, const char* type) {
    xml::node* element = find_element(coffer_cursor, pack_id);
    // The type must match exactly. An id held by an element of another type gives null, just as an
    // absent id does.
    return element && xml_nodes::child_text(element, "pack_type") == type ? element : nullptr;
}

int open_coffer(xml& request, xml& response, unsigned short return_cursor, CofferRequest& out) {
    return lookup_coffer(request, response, return_cursor, out.coffer_id, out.user_id, out.coffer.out());
}

int open_element(xml& request, xml& response, unsigned short return_cursor, const char* command,
                 const char* type, char wanted, CofferRequest& out) {
    if (open_coffer(request, response, return_cursor, out)) return 1;
    // An empty or missing pack_id finds nothing, because indexed_element returns null for an empty
    // id, so it is refused as missing.
    const std::string pack_id = body_field(request, command, "pack_id", PACK_ID_MAX);
    out.element =
        type ? find_element(out.coffer.get(), pack_id, type) : find_element(out.coffer.get(), pack_id);
    if (!out.element) {
        // ENGINE_NO_DIRECTORY is chosen only when the type is exactly "folder"; a null type or
        // "pack" gives ENGINE_NO_PACK.
        const bool folder = type && std::string_view(type) == "folder";
        return refuse(response, return_cursor, folder ? ENGINE_NO_DIRECTORY : ENGINE_NO_PACK);
    }
    // With wanted at 0 no right is checked here.
    if (wanted && !may(out.coffer_id, out.user_id, out.element, wanted))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

int check_destination(xml& response, unsigned short return_cursor, const CofferRequest& on,
                      std::string& path) {
    if (!is_folder_path(path, on.coffer.get()))
        return refuse_not_a_folder(response, return_cursor, on.coffer.get(), on.coffer_id, on.user_id);
    if (path != "/") {
        // The text after the last slash is the folder's id, e.g. "/x/b" gives "b". The path is
        // then rebuilt from that folder's own "path" (empty meaning the top), so whatever the
        // request wrote before the last id is replaced by the catalog's path.
        const std::string id = path.substr(path.rfind('/') + 1);
        const xml::node* folder = find_element(on.coffer.get(), id, "folder");
        if (!folder)
            return refuse_not_a_folder(response, return_cursor, on.coffer.get(), on.coffer_id, on.user_id);
        const std::string folder_path = xml_nodes::child_text(folder, "path");
        path = full_path_of(folder_path.empty() ? "/" : folder_path, id);
    }
    // The right is asked on the rebuilt path, not on the one the client sent.
    if (!may_use_folder(on.coffer_id, on.user_id, path, 'w'))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

void delete_elements(unsigned short coffer_cursor, const std::unordered_set<const xml::node*>& doomed) {
    if (doomed.empty()) return;
    // Elements leave the index before they leave the document: the index holds their node pointers
    // and counts pack sizes, which would otherwise outlive the deleted nodes.
    for (const xml::node* element : doomed) unindex_element(coffer_cursor, element);
    xml_nodes::delete_children_if(coffers(), catalog_of(coffer_cursor),
                                  [&](const xml::node* n) { return doomed.count(n) != 0; });
}

bool may(const std::string& coffer_id, const std::string& user_id, const xml::node* element, char wanted) {
    return AuthentModule::check_pack_right(coffer_id, user_id, xml_nodes::child_text(element, "pack_id"),
                                           xml_nodes::child_text(element, "path"), wanted);
}

bool may_use_folder(const std::string& coffer_id, const std::string& user_id, const std::string& path,
                    char wanted) {
    // "/" or a path without a slash asks the top (empty id at "/"). "/a/b" asks id "b" at path
    // "/a", and "/a" asks id "a" at an empty path, since the slash is at position 0.
    const std::size_t slash = path.rfind('/');
    if (path == "/" || slash == std::string::npos)
        return AuthentModule::check_pack_right(coffer_id, user_id, "", "/", wanted);
    return AuthentModule::check_pack_right(coffer_id, user_id, path.substr(slash + 1), path.substr(0, slash),
                                           wanted);
}

int refuse_not_a_folder(xml& response, unsigned short return_cursor, unsigned short coffer_cursor,
                        const std::string& coffer_id, const std::string& user_id) {
    std::string view;
    // A failed save is only traced; the refusal is sent either way, with a view only when one was
    // made.
    if (save_coffer_catalog(coffer_cursor, coffer_id, user_id, view))
        trace_error(TAG, "Can't save coffer catalog (%s)", coffer_id.c_str());
    if (!view.empty() && add_attachment(response, "coffer_catalog", view)) (void)file_delete(view);
    return refuse(response, return_cursor, ENGINE_NO_DIRECTORY);
}

namespace {

// g_batch tells whether a batch is open, g_batch_changed whether a replayed change touched the
// catalog, and g_batch_doomed names the store files waiting for the catalog write.
bool g_batch = false;
bool g_batch_changed = false;
std::vector<std::string> g_batch_doomed;

}  // namespace

CatalogBatch::CatalogBatch() {
    g_batch = true;
    g_batch_changed = false;
    g_batch_doomed.clear();
}

// Noted names are dropped without deleting anything, so a batch that is never finished, or whose
// write failed, leaves its pack files on disk.
CatalogBatch::~CatalogBatch() {
    g_batch = false;
    g_batch_doomed.clear();
}

int CatalogBatch::finish(unsigned short coffer_cursor, const std::string& coffer_id) {
    // The batch is closed before the write, so what follows, and any later command, saves and
    // deletes at once again.
    g_batch = false;
    if (!g_batch_changed) return 0;
    if (write_coffer_catalog(coffer_cursor, coffer_id)) {
        trace_error(TAG, "backup_init: catalog not saved, pack files kept (%s)", coffer_id.c_str());
        return 1;
    }
    // Deletion comes only after the catalog write succeeded, so a file is never gone while the
    // catalog on disk still names it; a failed delete is ignored.
    for (const std::string& file : g_batch_doomed) (void)StoreHandler::delete_store_file(file);
    g_batch_doomed.clear();
    publish_catalog_change(coffer_id);
    return 0;
}

bool catalog_batch_open() {
    return g_batch;
}

void delete_pack_file(const std::string& store_file_name) {
    if (g_batch)
        g_batch_doomed.push_back(store_file_name);
    else
        (void)StoreHandler::delete_store_file(store_file_name);
}

int save_and_attach(xml& response, unsigned short return_cursor, unsigned short coffer_cursor,
                    const std::string& coffer_id, const std::string& user_id) {
    if (g_batch) {
        // Written once when the batch finishes; "modified" stays set until then.
        g_batch_changed = true;
        return 0;
    }
    std::string view;
    if (save_coffer_catalog(coffer_cursor, coffer_id, user_id, view)) {
        // The refusal code is the last error, or ERR_WRITE when none is set; a partly made view
        // file is removed.
        const int code = last_error_or(ERR_WRITE);
        if (!view.empty()) (void)file_delete(view);
        return refuse(response, return_cursor, code);
    }
    // A failed attachment is traced and its file deleted, but the saved change still answers 0.
    if (add_attachment(response, "coffer_catalog", view)) {
        (void)file_delete(view);
        trace_error(TAG, "Can't attach coffer catalog (%s)", coffer_id.c_str());
    }
    return 0;
}

int save_change(xml& response, unsigned short return_cursor, const CofferRequest& on) {
    set_modified(on.coffer.get(), true);
    return save_and_attach(response, return_cursor, on.coffer.get(), on.coffer_id, on.user_id);
}

void attach_store_catalog(xml& response) {
    if (g_batch) return;
    const LastErrorGuard keep;
    std::string file;
    // Whether export or attachment failed, an exported file is deleted so no temporary file is
    // left; the failure is only traced.
    if (StoreHandler::export_store_catalog(file) || add_attachment(response, "store_catalog", file)) {
        if (!file.empty()) (void)file_delete(file);
        trace_error(TAG, "Can't attach store catalog");
    }
}

uint64_t element_size(const xml::node* element) {
    const std::string text = xml_nodes::child_text(element, "size");
    // Only text starting with a digit is parsed, so "-5" or " 7", which strtoull would negate or
    // skip past, give 0. "12abc" gives 12, and a value too large for 64 bits gives ULLONG_MAX.
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace StoreModule
