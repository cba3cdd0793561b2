#include "engine/store/folder_commands.h"

#include "core/last_error.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/catalog_change.h"
#include "engine/store/catalog_index.h"
#include "engine/store/coffer_catalog.h"
#include "engine/store/coffers.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace StoreModule {
namespace {

constexpr const char* TAG = "StoreModule";

using handler_support::refuse;
using handler_support::request_attachment;

// An element of the catalog as the folder commands see it.
struct Element {
    xml::node* node;
    std::string id;
    std::string path;
    bool folder;
};

std::vector<Element> elements_of(unsigned short coffer) {
    std::vector<Element> out;
    for (xml::node* n : xml_nodes::children(catalog_of(coffer), "pack"))
        out.push_back({n, xml_nodes::child_text(n, "pack_id"), xml_nodes::child_text(n, "path"),
                       xml_nodes::child_text(n, "pack_type") == "folder"});
    return out;
}

// Whether a path lies inside the folder of that full path (at any depth).
bool inside(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              path[folder.size()] == '/');
}

// The ids named by a path, without empty components.
std::vector<std::string> ids_of(std::string_view path) {
    std::vector<std::string> ids;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (slash != 0) ids.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return ids;
}

// True when the path or one of the folders around it is in the set of full paths.
bool at_or_below(std::string_view path, const std::unordered_set<std::string>& folders) {
    if (folders.empty()) return false;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    while (!path.empty()) {
        if (folders.count(std::string(path))) return true;
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) return false;
        path = path.substr(0, slash);
    }
    return false;
}

std::string folder_path_of(const xml::node* folder) {
    const std::string path = xml_nodes::child_text(folder, "path");
    return path.empty() ? "/" : path;
}

// The path an element inside the moved folder gets (old folder path of length `old_length`).
std::string moved_path(const std::string& path, const std::string& destination, const std::string& old_path) {
    if (destination == "/") return path.substr(old_path.size());
    if (old_path == "/") return destination + path;
    return destination + path.substr(old_path.size());
}

}  // namespace

int32_t new_directory(xml& request, xml& response, unsigned short return_cursor) {
    CofferRequest on;
    std::string path = request_path(request, "new_directory");
    if (open_coffer(request, response, return_cursor, on) ||
        check_destination(response, return_cursor, on, path))
        return 1;
    if (std::count(path.begin(), path.end(), '/') > FOLDER_DEPTH_MAX) {
        set_last_error(ENGINE_INTERNAL_ERROR);
        trace_error(TAG, "Coffer path too long (%s)", path.c_str());
        return refuse(response, return_cursor, ENGINE_INTERNAL_ERROR);
    }

    // A folder without information is nameless but harmless: the attachment is optional.
    std::string info_file;
    if (request_attachment(request, "pack_info", info_file))
        return refuse(response, return_cursor, get_last_error());
    std::string info;
    {
        const LastErrorGuard keep;
        if (read_attachment_text(request, "pack_info", info)) info.clear();
    }
    std::string folder_id;
    StoreHandler::new_pack_id(folder_id);
    xml& doc = coffers();
    xml::node* folder = new_catalog_element(on.coffer.get());
    if (!folder) return refuse(response, return_cursor, last_error_or(ERR_MEMORY));
    const int filled = xml_nodes::set_child_text(doc, folder, "pack_id", folder_id) ||
                       xml_nodes::set_child_text(doc, folder, "pack_type", "folder") ||
                       xml_nodes::set_child_text(doc, folder, "path", path) ||
                       xml_nodes::set_child_text(doc, folder, "encrypted_pack_info", info) ||
                       xml_nodes::set_child_text(doc, folder, "created_on", time_format(time_now())) ||
                       xml_nodes::set_child_text(doc, folder, "created_by", on.user_id);
    index_element(on.coffer.get(), folder);
    if (filled) return refuse(response, return_cursor, last_error_or(ERR_MEMORY));
    if (save_change(response, return_cursor, on)) return 1;
    (void)response.set_text(return_cursor, "return/pack_id", folder_id.c_str());
    publish_catalog_change(on.coffer_id);
    return 0;
}

int32_t move_directory(xml& request, xml& response, unsigned short return_cursor) {
    CofferRequest on;
    if (open_element(request, response, return_cursor, "move_directory", "folder", 0, on)) return 1;
    xml::node* folder = on.element;
    const std::string folder_id = xml_nodes::child_text(folder, "pack_id");
    std::string destination = request_path(request, "move_directory");
    if (check_destination(response, return_cursor, on, destination)) return 1;
    if (!may(on.coffer_id, on.user_id, folder, 'w')) return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    const std::string old_path = folder_path_of(folder);
    const std::string full = full_path_of(old_path, folder_id);
    // Into itself or below itself the folder would be cut off from the top.
    if (inside(destination, full)) {
        trace_error(TAG, "move_directory: destination inside the folder (%s)", folder_id.c_str());
        return refuse(response, return_cursor, ENGINE_INVALID_DESTINATION);
    }

    int result = 0;
    if (destination != old_path) {
        // Every new path is worked out first: a folder whose contents would get paths longer
        // than a request can name stays where it is.
        std::vector<std::pair<xml::node*, std::string>> moves;
        for (const Element& e : elements_of(on.coffer.get())) {
            std::string path;
            if (e.node == folder)
                path = destination;
            else if (inside(e.path, full))
                path = moved_path(e.path, destination, old_path);
            else
                continue;
            if (full_path_of(path, e.id).size() > PATH_READ_MAX) {
                trace_error(TAG, "move_directory: paths would be too long (%s)", folder_id.c_str());
                return refuse(response, return_cursor, ENGINE_INVALID_DESTINATION);
            }
            moves.emplace_back(e.node, std::move(path));
        }
        for (const auto& [node, path] : moves)
            if (xml_nodes::set_child_text(coffers(), node, "path", path))
                return refuse(response, return_cursor, last_error_or(ERR_MEMORY));
        result = save_change(response, return_cursor, on);
    }
    publish_catalog_change(on.coffer_id);
    return result;
}

int32_t delete_directory(xml& request, xml& response, unsigned short return_cursor) {
    CofferRequest on;
    if (open_element(request, response, return_cursor, "delete_directory", "folder", 'w', on)) return 1;
    const xml::node* folder = on.element;
    const std::string folder_id = xml_nodes::child_text(folder, "pack_id");
    const std::string full = full_path_of(folder_path_of(folder), folder_id);
    const std::size_t skip = xml_nodes::child_text(folder, "path").size();

    // The folder and everything in it is marked; what the user may not write is kept, with
    // the chain of folders from the deleted folder down to it.
    const std::vector<Element> elements = elements_of(on.coffer.get());
    std::vector<bool> marked(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        marked[i] = elements[i].node == folder || inside(elements[i].path, full);
    std::unordered_set<std::string> kept_folders;  // full paths: they and all inside them stay
    std::unordered_set<std::string> kept_ids;      // the folders of the chains
    auto keep_chain = [&](const std::string& path) {
        for (std::string& id : ids_of(path.size() > skip ? std::string_view(path).substr(skip) : ""))
            kept_ids.insert(std::move(id));
    };
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        if (!marked[i] || may(on.coffer_id, on.user_id, e.node, 'w')) continue;
        if (e.folder) {
            const std::string e_full = full_path_of(e.path.empty() ? "/" : e.path, e.id);
            kept_folders.insert(e_full);
            keep_chain(e_full);
        } else {
            marked[i] = false;
            keep_chain(e.path);
        }
    }

    std::unordered_set<const xml::node*> doomed;
    std::vector<std::string> pack_files;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        if (!marked[i] || (e.folder && kept_ids.count(e.id)) || at_or_below(e.path, kept_folders)) continue;
        doomed.insert(e.node);
        if (!e.folder) pack_files.push_back(pack_file_name(e.id));
    }

    // The elements go and the catalog is saved before any file: a failed save leaves files
    // without elements (wasted space), never elements without their files.
    delete_elements(on.coffer.get(), doomed);
    if (save_change(response, return_cursor, on)) {
        trace_error(TAG, "delete_directory: catalog not saved, pack files kept (%s)", folder_id.c_str());
        return 1;
    }
    for (const std::string& file : pack_files) delete_pack_file(file);
    publish_catalog_change(on.coffer_id);
    return 0;
}

}  // namespace StoreModule
