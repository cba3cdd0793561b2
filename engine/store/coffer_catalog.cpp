#include "engine/store/coffer_catalog.h"

#include "codec/document_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/control/control_module.h"
#include "engine/handler_support.h"
#include "engine/store/catalog_handoff.h"
#include "engine/store/catalog_index.h"
#include "engine/store/coffers.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace StoreModule {
namespace {

constexpr const char* TAG = "StoreModule";
// A user's view is a copy of the catalog: grow its pool in large steps.
constexpr unsigned VIEW_POOL_GROWTH = 1 << 20;

// Folders before their contents: by full path, ASCII letter case ignored. The full paths are
// made once as sort keys, never stored; a "long_pack_id" left in a pack by an older program
// is a working element that a saved catalog never keeps.
void sort_packs(unsigned short catalog_cursor) {
    xml& doc = coffers();
    xml::node* catalog = xml_nodes::at(doc, catalog_cursor, "coffer_catalog");
    if (!catalog) return;
    for (xml::node* pack = catalog->first_child; pack; pack = pack->next)
        if (pack->name && std::strcmp(pack->name, "pack") == 0)
            if (xml::node* stale = xml_nodes::child(pack, "long_pack_id"))
                xml_nodes::remove(doc, pack, stale);
    xml_nodes::sort_children_by(doc, catalog, "pack", [](const xml::node* pack) {
        return full_path_of(xml_nodes::child_text(pack, "path"), xml_nodes::child_text(pack, "pack_id"));
    });
}

int save_catalog_to_temp(unsigned short coffer_cursor, std::string& path) {
    xml& doc = coffers();
    unsigned short catalog = xml::NO_CURSOR;
    path.clear();
    int result = doc.open_cursor(&catalog, coffer_cursor, "coffer/coffer_catalog");
    if (result == 0) {
        result = make_temp_file_name(path);
        if (result == 0)
            result = xml_save_to_encrypted_file(doc, catalog, path.c_str(), DOC_ENCRYPTED, nullptr);
        doc.close_cursor(catalog);
    }
    if (result) {
        if (!path.empty()) (void)file_delete(path);
        path.clear();
        return fail(ERR_WRITE);
    }
    return 0;
}

// Sorts a modified catalog and writes it into the store from the temporary file.
int store_modified_catalog(unsigned short coffer_cursor, const std::string& coffer_id,
                           const std::string& file) {
    const int result = StoreHandler::put_store_file(file, coffer_catalog_file_name(coffer_id));
    if (result == 0) {
        set_modified(coffer_cursor, false);
    } else {
        const LastErrorGuard keep;
        trace_error(TAG, "Can't write coffer catalog (%s)", coffer_id.c_str());
    }
    return result;
}

void sort_if_modified(unsigned short coffer_cursor) {
    if (!is_modified(coffer_cursor)) return;
    unsigned short catalog = xml::NO_CURSOR;
    if (coffers().open_cursor(&catalog, coffer_cursor, "coffer/coffer_catalog")) return;
    sort_packs(catalog);
    coffers().close_cursor(catalog);
}

// The first character of the coffer right in a rights entry; 0 without an entry.
char coffer_right_of(xml& rights) {
    if (xml_nodes::child_text(rights.root(), "coffer_id").empty()) return 0;
    const std::string right = xml_nodes::child_text(rights.root(), "coffer_right");
    return right.empty() ? 'w' : right[0];  // no value counts as 'w', as in the rights check
}

// The user's rights entry on the coffer. Without one nothing could be filtered: the
// caller refuses rather than send everything.
int rights_of(const std::string& coffer_id, const std::string& user_id, xml& rights) {
    if (AuthentModule::get_user_rights(coffer_id, user_id, rights) && rights.create(nullptr, "user_rights"))
        return 1;
    return 0;
}

// Without pack rights the coffer right alone decides: a reader keeps everything. A user
// whose coffer right is '-' is filtered like everyone else and keeps nothing.
bool sees_everything(xml& rights) {
    if (xml_nodes::child(rights.root(), "pack_right")) return false;
    const char coffer_right = coffer_right_of(rights);
    return coffer_right == 0 || coffer_right == 'r' || coffer_right == 'w';
}

// Deletes from the catalog element what the user may not read: an unreadable element, and
// everything at any depth below an unreadable folder. One pass decides each element, a
// second deletes; both are linear in the catalog's size.
void filter_catalog(xml& doc, xml::node* catalog, const std::string& coffer_id, const std::string& user_id,
                    xml& rights) {
    std::unordered_set<const xml::node*> unreadable;
    std::unordered_set<std::string> hidden_folders;
    for (const xml::node* pack : xml_nodes::children(catalog, "pack")) {
        const std::string path = xml_nodes::child_text(pack, "path");
        const std::string id = xml_nodes::child_text(pack, "pack_id");
        if (AuthentModule::check_pack_right(coffer_id, user_id, id, path, 'r', &rights)) continue;
        unreadable.insert(pack);
        if (xml_nodes::child_text(pack, "pack_type") == "folder")
            hidden_folders.insert(full_path_of(path, id));
    }
    auto below_hidden_folder = [&](std::string_view path) {
        if (hidden_folders.empty()) return false;
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        for (;;) {
            if (hidden_folders.count(std::string(path))) return true;
            const std::size_t slash = path.rfind('/');
            if (slash == std::string_view::npos || slash == 0) return false;
            path = path.substr(0, slash);
        }
    };
    xml_nodes::delete_children_if(doc, catalog, [&](const xml::node* n) {
        return std::strcmp(n->name, "pack") == 0 &&
               (unreadable.count(n) || below_hidden_folder(xml_nodes::child_text(n, "path")));
    });
}

// The user's view of the open coffer's catalog, saved into path (a new temporary file when
// empty). A user who sees everything gets the catalog as it is; anyone else a filtered copy,
// made in memory. 1 with 10310 and no file when the view cannot be made: an unfiltered
// catalog never stands in for it.
int save_view(unsigned short coffer_cursor, const std::string& coffer_id, const std::string& user_id,
              std::string& path) {
    forget_handed_view();
    xml rights;
    if (rights_of(coffer_id, user_id, rights) == 0 && sees_everything(rights)) {
        if (path.empty() && save_catalog_to_temp(coffer_cursor, path)) return 1;
        // The file holds this very element: saved from it, or the store copy it was read from.
        note_handed_view(path, xml_nodes::at(coffers(), coffer_cursor, "coffer/coffer_catalog"), nullptr);
        return 0;
    }
    auto view = std::make_unique<xml>(nullptr, VIEW_POOL_GROWTH);
    int result = rights.root() ? view->create(nullptr, "coffer_catalog") : 1;
    if (result == 0)
        result = view->copy_element(0, "coffer_catalog", coffers(), coffer_cursor, "coffer/coffer_catalog");
    if (result == 0) {
        filter_catalog(*view, view->root(), coffer_id, user_id, rights);
        if (path.empty()) result = make_temp_file_name(path);
    }
    if (result == 0) result = xml_save_to_encrypted_file(*view, 0, path.c_str(), DOC_ENCRYPTED, nullptr);
    if (result) {
        if (!path.empty()) (void)file_delete(path);
        path.clear();
        return fail(ERR_WRITE);
    }
    const xml::node* catalog = view->root();
    note_handed_view(path, catalog, std::move(view));
    return 0;
}

}  // namespace

std::string full_path_of(const std::string& path, const std::string& pack_id) {
    if (!path.empty() && path.back() == '/') return path + pack_id;
    return path + "/" + pack_id;
}

int save_coffer_catalog(unsigned short coffer_cursor, const std::string& coffer_id,
                        const std::string& user_id, std::string& out_path) {
    out_path.clear();
    if (!is_modified(coffer_cursor)) return save_view(coffer_cursor, coffer_id, user_id, out_path);
    sort_if_modified(coffer_cursor);
    if (save_catalog_to_temp(coffer_cursor, out_path)) return 1;
    const int result = store_modified_catalog(coffer_cursor, coffer_id, out_path);
    LastErrorGuard keep;
    // The view goes over the file the store was written from.
    if (save_view(coffer_cursor, coffer_id, user_id, out_path)) {
        keep.dismiss();
        return 1;
    }
    return result;
}

int view_from_store_copy(unsigned short coffer_cursor, const std::string& coffer_id,
                         const std::string& user_id, std::string& path) {
    if (path.empty() || is_modified(coffer_cursor)) {
        if (!path.empty()) (void)file_delete(path);
        return save_coffer_catalog(coffer_cursor, coffer_id, user_id, path);
    }
    return save_view(coffer_cursor, coffer_id, user_id, path);
}

int write_coffer_catalog(unsigned short coffer_cursor, const std::string& coffer_id) {
    if (!is_modified(coffer_cursor)) return 0;
    sort_if_modified(coffer_cursor);
    std::string file;
    if (save_catalog_to_temp(coffer_cursor, file)) return 1;
    const int result = store_modified_catalog(coffer_cursor, coffer_id, file);
    const LastErrorGuard keep;
    (void)file_delete(file);
    return result;
}

int coffer_catalog_filter(const std::string& file, const std::string& coffer_id, const std::string& user_id) {
    xml rights;
    if (rights_of(coffer_id, user_id, rights)) return 1;
    if (sees_everything(rights)) return 0;
    xml catalog;
    if (xml_load_from_encrypted_file(catalog, nullptr, file.c_str(), "coffer_catalog", nullptr)) {
        trace_error("coffer_catalog_filter", "Can't load coffer catalog file %s (error code=%d)",
                    file.c_str(), get_last_error());
        return 1;
    }
    filter_catalog(catalog, catalog.root(), coffer_id, user_id, rights);
    return xml_save_to_encrypted_file(catalog, 0, file.c_str(), DOC_ENCRYPTED, nullptr);
}

int attach_catalog_view(xml& response, unsigned short coffer_cursor, const std::string& coffer_id,
                        const std::string& user_id) {
    std::string file;
    if (save_view(coffer_cursor, coffer_id, user_id, file)) return 1;
    if (handler_support::add_attachment(response, "coffer_catalog", file)) {
        (void)file_delete(file);
        return 1;
    }
    return 0;
}

bool catalog_batch_open();  // catalog_change.h

void publish_catalog_change(const std::string& coffer_id) {
    if (catalog_batch_open()) return;  // told once when the batch finishes
    ControlModule::post_mailbox_item("coffer_catalog", coffer_id, "");
}

bool is_folder_path(const std::string& path, unsigned short coffer_cursor) {
    if (path.empty() || path == "/") return true;
    // An empty step ("//", a "/" at the end) would give elements a path no folder shows.
    if (path[0] != '/' || path.back() == '/' || path.find("//") != std::string::npos) return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view id = rest.substr(0, slash);
        if (!id.empty() && !is_indexed_folder(coffer_cursor, std::string(id))) return false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return true;
}

}  // namespace StoreModule
