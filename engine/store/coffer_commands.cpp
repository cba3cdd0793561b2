#include "engine/store/coffer_commands.h"

#include "codec/document_file.h"
#include "codec/key_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/containers/container_handler.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/coffer_catalog.h"
#include "engine/store/coffers.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "engine/store/store_module.h"

#include <string.h>

namespace StoreModule {
namespace {

constexpr const char* TAG = "StoreModule";

using handler_support::body_field;
using handler_support::refuse;
using handler_support::requester_coffer;
using handler_support::requester_user;
constexpr std::size_t ID_MAX = 16;
constexpr std::size_t KEY_STAMP_MAX = 28;
constexpr const char* OLD_KEY_DOCUMENT = "Cofferette-00.Conf";
constexpr const char* OLD_KEY_LOGIN_NAME = "Cofferette";

// Fetches a store file into a new temporary file; empty when it cannot be had.
std::string fetch(const std::string& store_file) {
    std::string local;
    if (make_temp_file_name(local)) return {};
    if (StoreHandler::get_store_file(local, store_file)) {
        (void)file_delete(local);
        return {};
    }
    return local;
}

// Opens the coffer for a login: its catalog is fetched and loaded, or, when no container
// holds a catalog file at all, started empty (written at its first save). A catalog that
// exists but cannot be read refuses the login: it is never replaced by an empty one. The
// fetched copy of a loaded catalog is kept in store_copy (the caller deletes it): it holds
// the catalog as it now is in memory, ready to serve as the user's view.
int open_coffer_for_login(const std::string& coffer_id, std::string& store_copy) {
    store_copy.clear();
    const std::string file_name = coffer_catalog_file_name(coffer_id);
    const std::string local = fetch(file_name);
    if (local.empty() && StoreHandler::store_file_held_anywhere(file_name)) {
        trace_error(TAG, "Can't get coffer catalog (%s)", coffer_id.c_str());
        return 1;
    }

    xml& doc = coffers();
    unsigned short list = xml::NO_CURSOR;
    if (doc.open_cursor(&list, 0, "Coffers")) {
        if (!local.empty()) (void)file_delete(local);
        return 1;
    }
    // The cursor stays on the coffer it adds.
    int result = doc.add_element(list, "Coffers/coffer");
    xml::node* coffer = result == 0 ? xml_nodes::at(doc, list, "Coffers/coffer") : nullptr;
    if (result == 0 && !local.empty()) {
        // Read straight into the new coffer: loading it into a document of its own and
        // copying it over would cost a login another pass over a catalog that grows with
        // the coffer.
        result = xml_add_from_encrypted_file(doc, list, "Coffers/coffer", local.c_str(), "coffer_catalog",
                                             nullptr);
        if (result == 0 &&
            xml_nodes::child_text(xml_nodes::child(coffer, "coffer_catalog"), "coffer_id") != coffer_id)
            result = fail(ERR_BAD_DATA);
        if (result) {
            const LastErrorGuard keep;
            xml_nodes::remove(doc, doc.root(), coffer);
            doc.close_cursor(list);
            (void)file_delete(local);
            trace_error(TAG, "Can't load coffer catalog (%s)", coffer_id.c_str());
            return 1;
        }
        store_copy = local;
        result = doc.set_text(list, "Coffers/coffer/modified", "no");
    } else if (result == 0) {
        result = doc.set_text(list, "Coffers/coffer/coffer_catalog/coffer_id", coffer_id.c_str());
        if (result == 0) result = doc.set_text(list, "Coffers/coffer/modified", "yes");
    }
    if (result == 0) result = doc.set_text(list, "Coffers/coffer/login_counter", "1");
    if (result && !local.empty() && store_copy.empty()) (void)file_delete(local);
    doc.close_cursor(list);
    return result;
}

void count_login(unsigned short coffer_cursor, int delta) {
    int counter = 0;
    (void)coffers().get_int(coffer_cursor, "coffer/login_counter", &counter);
    (void)coffers().set_int(coffer_cursor, "coffer/login_counter", counter + delta);
}

// An older installation kept the coffer key in a document of its own; it becomes the
// user's key file once.
void migrate_old_key(const std::string& user_id) {
    if (StoreHandler::store_file_exists(user_key_file_name(user_id)) ||
        !StoreHandler::store_file_exists(OLD_KEY_DOCUMENT))
        return;
    const std::string local = fetch(OLD_KEY_DOCUMENT);
    if (local.empty()) return;
    const Secret password = config().get_password();
    xml old;
    const int loaded = xml_load_from_encrypted_file(old, nullptr, local.c_str(), "Config", password.c_str());
    (void)file_delete(local);
    if (loaded == 0) {
        char key[64] = "";
        std::string key_file;
        if (old.get_text(0, "Config/coffer_key", key, sizeof key) == 0 &&
            make_temp_file_name(key_file) == 0 &&
            write_key_file(key, OLD_KEY_LOGIN_NAME, key_file, password.c_str()) == 0 &&
            StoreHandler::put_store_file(key_file, user_key_file_name(user_id)) == 0)
            (void)StoreHandler::delete_store_file(OLD_KEY_DOCUMENT);
        if (!key_file.empty()) (void)file_delete(key_file);
        explicit_bzero(key, sizeof key);
    }
}

}  // namespace

int32_t login(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = body_field(request, "login", "coffer_id", ID_MAX);
    const std::string user_id = body_field(request, "login", "user_id", ID_MAX);
    if (!is_special_coffer(coffer_id)) {
        unsigned short coffer = xml::NO_CURSOR;
        std::string store_copy;
        if (open_coffer(coffer_id, &coffer) == 0) {
            count_login(coffer, 1);
        } else if (open_coffer_for_login(coffer_id, store_copy) || open_coffer(coffer_id, &coffer)) {
            if (!store_copy.empty()) (void)file_delete(store_copy);
            trace_error(TAG, "login refused: the coffer catalog cannot be opened (%s)", coffer_id.c_str());
            return refuse(response, return_cursor, ENGINE_INTERNAL_ERROR);
        }
        // A catalog just loaded is in its store copy already: the view need not be written again.
        std::string view = store_copy;
        if (store_copy.empty() ? save_coffer_catalog(coffer, coffer_id, user_id, view)
                               : view_from_store_copy(coffer, coffer_id, user_id, view))
            trace_error(TAG, "Can't save coffer catalog (%s)", coffer_id.c_str());
        coffers().close_cursor(coffer);
        if (!view.empty()) (void)handler_support::add_attachment(response, "coffer_catalog", view);
        std::string store_catalog;
        if (StoreHandler::export_store_catalog(store_catalog) == 0)
            (void)handler_support::add_attachment(response, "store_catalog", store_catalog);
    }
    migrate_old_key(user_id);
    // The key file leads the attachments, for the client reads it before the catalog.
    const std::string key_file = fetch(user_key_file_name(user_id));
    if (!key_file.empty()) (void)handler_support::add_attachment(response, "coffer_key", key_file, true);
    return 0;
}

int32_t logout(xml& request, xml& response, unsigned short return_cursor) {
    std::string coffer_id;
    std::string user_id;
    if (is_special_coffer(requester_coffer(request))) return 0;
    unsigned short coffer = xml::NO_CURSOR;
    if (lookup_coffer(request, response, return_cursor, coffer_id, user_id, &coffer)) return 1;
    int counter = 0;
    (void)coffers().get_int(coffer, "coffer/login_counter", &counter);
    if (counter >= 2) {
        count_login(coffer, -1);
    } else if (write_coffer_catalog(coffer, coffer_id) == 0) {
        coffers().close_cursor(coffer);
        close_coffer(coffer_id);
        return 0;
    } else {
        // Kept open without sessions: the next login or the engine's stop writes it again.
        (void)coffers().set_int(coffer, "coffer/login_counter", 0);
    }
    coffers().close_cursor(coffer);
    return 0;
}

int32_t new_coffer(xml& request, xml& response, unsigned short) {
    const std::string stamp = body_field(request, "new_coffer", "coffer_key_stamp", KEY_STAMP_MAX);
    if (stamp.empty()) return 0;
    const std::string coffer_id =
        utf8_cut(xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/new_coffer_id")), ID_MAX);
    xml catalog;
    std::string local;
    if (coffer_id.empty() || catalog.create(nullptr, "coffer_catalog") ||
        xml_nodes::set_child_text(catalog, catalog.root(), "coffer_id", coffer_id) ||
        xml_nodes::set_child_text(catalog, catalog.root(), "coffer_key_stamp", stamp) ||
        make_temp_file_name(local))
        return 0;
    if (xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr) == 0 &&
        StoreHandler::put_store_file(local, coffer_catalog_file_name(coffer_id)))
        trace_error(TAG, "Can't write coffer catalog (%s)", coffer_id.c_str());
    (void)file_delete(local);
    return 0;
}

int32_t set_coffer_key(xml& request, xml& response, unsigned short return_cursor) {
    const std::string requester = requester_coffer(request);
    const std::string user_id = requester_user(request);
    if (is_special_coffer(requester)) {
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    }
    const std::string coffer_id = body_field(request, "set_coffer_key", "coffer_id", ID_MAX);
    unsigned short coffer = xml::NO_CURSOR;
    if (open_coffer(coffer_id, &coffer)) {
        trace_error(TAG, "Coffer not in Coffers table (%s)", coffer_id.c_str());
        return refuse(response, return_cursor, ENGINE_INTERNAL_ERROR);
    }
    char stamp[64] = "";
    if (coffers().get_text(coffer, "coffer/coffer_catalog/coffer_key_stamp", stamp, sizeof stamp) == 0 &&
        stamp[0]) {
        coffers().close_cursor(coffer);
        trace_error(TAG, "Coffer key error (%s)", requester.c_str());
        return refuse(response, return_cursor, ENGINE_INVALID_COFFER_KEY);
    }
    const std::string new_stamp = body_field(request, "set_coffer_key", "coffer_key_stamp", KEY_STAMP_MAX);
    (void)coffers().set_text(coffer, "coffer/coffer_catalog/coffer_key_stamp", new_stamp.c_str());
    set_modified(coffer, true);
    // A failed store write leaves the catalog modified: it is written again with the next
    // save, the last logout or the engine's stop.
    std::string view;
    const int result = save_coffer_catalog(coffer, coffer_id, user_id, view);
    if (result) (void)refuse(response, return_cursor, get_last_error());
    coffers().close_cursor(coffer);
    if (!view.empty()) (void)handler_support::add_attachment(response, "coffer_catalog", view);
    // The other sessions hold the catalog without the stamp: they get the new one.
    publish_catalog_change(coffer_id);
    return result;
}

int32_t get_coffer_catalog(xml& request, xml& response, unsigned short return_cursor) {
    std::string coffer_id;
    std::string user_id;
    unsigned short coffer = xml::NO_CURSOR;
    if (lookup_coffer(request, response, return_cursor, coffer_id, user_id, &coffer)) return 1;
    const int result = attach_catalog_view(response, coffer, coffer_id, user_id);
    coffers().close_cursor(coffer);
    if (result) (void)refuse(response, return_cursor, last_error_or(ERR_WRITE));
    return result;
}

int attach_coffer_catalog(xml& response, const std::string& type, const std::string& coffer_id,
                          const std::string& user_id) {
    if (type != "coffer_catalog") return 0;
    unsigned short coffer = xml::NO_CURSOR;
    if (open_coffer(coffer_id, &coffer)) {
        trace_error(TAG, "Coffer not in Coffers table (%s)", coffer_id.c_str());
        return 1;
    }
    const int result = attach_catalog_view(response, coffer, coffer_id, user_id);
    coffers().close_cursor(coffer);
    return result;
}

int get_pack_creator(const std::string& coffer_id, const std::string& pack_id, std::string& creator) {
    creator.clear();
    const xml::node* catalog = xml_nodes::child(find_coffer(coffer_id), "coffer_catalog");
    if (!catalog) return fail(ERR_NOT_EXIST);
    const xml::node* pack = xml_nodes::find_by_child(catalog, "pack", "pack_id", pack_id);
    creator = xml_nodes::child_text(pack, "created_by");
    return 0;
}

int get_pack_path(const std::string& coffer_id, const std::string& pack_id, std::string& path) {
    path.clear();
    const xml::node* catalog = xml_nodes::child(find_coffer(coffer_id), "coffer_catalog");
    const xml::node* pack = xml_nodes::find_by_child(catalog, "pack", "pack_id", pack_id);
    if (!pack) return fail(ERR_NOT_EXIST);
    path = xml_nodes::child_text(pack, "path");
    return 0;
}

}  // namespace StoreModule
