#include "engine/store/backup_commands.h"

#include "codec/document_file.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/command_table.h"
#include "engine/containers/container_handler.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/catalog_change.h"
#include "engine/store/coffer_catalog.h"
#include "engine/store/coffers.h"
#include "engine/store/folder_commands.h"
#include "engine/store/pack_commands.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <string>
#include <vector>

namespace StoreModule {
namespace {

constexpr const char* TAG = "StoreModule";

using handler_support::add_attachment;
using handler_support::refuse;
using handler_support::request_attachment;
using handler_support::requester_coffer;

// Saves the document encrypted with the default key into a new temporary file and attaches it.
int attach_document(xml& response, xml& doc, const char* type) {
    std::string file;
    if (make_temp_file_name(file)) return 1;
    if (xml_save_to_encrypted_file(doc, 0, file.c_str(), DOC_ENCRYPTED, nullptr) ||
        add_attachment(response, type, file)) {
        const int code = last_error_or(ERR_WRITE);
        (void)file_delete(file);
        return fail(code);
    }
    return 0;
}

// A request of the same requester for one of the folder and pack commands, built for the
// replay of a list item.
int replay_request(xml& request, const char* command, xml& out) {
    if (out.create(nullptr, "Envelope") ||
        out.copy_element(0, "Envelope/Header", request, 0, "Envelope/Header") ||
        out.set_text(0, "Envelope/Header/request/command", command))
        return 1;
    return 0;
}

// Runs a store module handler on the replayed request. Its result does not stop the walk;
// its own attachments are dropped. The return's "pack_id" comes back in pack_id.
void replay(CommandHandler handler, xml& request, std::string* pack_id = nullptr) {
    xml response;
    unsigned short cursor = xml::NO_CURSOR;
    const LastErrorGuard keep;
    if (response.create(nullptr, "Envelope") || response.set_text(0, "Envelope/Body/return/code", "0") ||
        response.open_cursor(&cursor, 0, "Envelope/Body/return"))
        return;
    (void)handler(request, response, cursor);
    response.close_cursor(cursor);
    if (pack_id) {
        *pack_id = xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/code")) == "0"
                       ? xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/pack_id"))
                       : std::string();
    }
    for (const xml::node* a : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment")) {
        const std::string file = xml_nodes::child_text(a, "file_name");
        if (!file.empty()) (void)file_delete(file);
    }
}

// The parent of a new folder of the list that names no path: the folder item whose long
// title is the item's own long title up to its last "\". A pack, or an element the list
// deletes, is never a parent.
const xml::node* parent_item(const std::vector<xml::node*>& items, const xml::node* item) {
    const std::string title = xml_nodes::child_text(item, "long_title");
    const std::size_t cut = title.rfind('\\');
    if (cut == std::string::npos) return nullptr;
    const std::string parent_title = title.substr(0, cut);
    for (const xml::node* other : items) {
        if (other == item || xml_nodes::child_text(other, "pack_type") != "folder" ||
            xml_nodes::child_text(other, "command") == "delete")
            continue;
        if (xml_nodes::child_text(other, "long_title") == parent_title) return other;
    }
    return nullptr;
}

void new_folder_item(xml& request, xml& list, const std::vector<xml::node*>& items, xml::node* item) {
    std::string path = xml_nodes::child_text(item, "path");
    if (path.empty()) {
        const xml::node* parent = parent_item(items, item);
        const std::string parent_path = xml_nodes::child_text(parent, "path");
        const std::string parent_id = xml_nodes::child_text(parent, "pack_id");
        if (parent && !parent_path.empty() && !parent_id.empty()) {
            path = full_path_of(parent_path, parent_id);
            (void)xml_nodes::set_child_text(list, item, "path", path);
        }
    }
    std::string info_file;
    if (make_temp_file_name(info_file) ||
        file_write_all(info_file, xml_nodes::child_text(item, "pack_info"))) {
        if (!info_file.empty()) (void)file_delete(info_file);
        (void)xml_nodes::set_child_text(list, item, "pack_id", "");
        return;
    }
    std::string made;
    xml replayed;
    if (!path.empty() && replay_request(request, "new_directory", replayed) == 0 &&
        replayed.set_text(0, "Envelope/Body/new_directory/path", path.c_str()) == 0 &&
        replayed.add_fragment(0, "Envelope/Body",
                              "<attachment><type>pack_info</type><file_name></file_name></attachment>") ==
            0 &&
        replayed.set_text(0, "Envelope/Body/attachment/file_name", info_file.c_str()) == 0)
        replay(&new_directory, replayed, &made);
    (void)xml_nodes::set_child_text(list, item, "pack_id", made);
    (void)file_delete(info_file);
}

void delete_item(xml& request, const char* command, CommandHandler handler, const xml::node* item) {
    xml replayed;
    const std::string field = std::string("Envelope/Body/") + command + "/pack_id";
    if (replay_request(request, command, replayed) == 0 &&
        replayed.set_text(0, field.c_str(), xml_nodes::child_text(item, "pack_id").c_str()) == 0)
        replay(handler, replayed);
}

}  // namespace

int32_t get_backup_defs(xml& request, xml& response, unsigned short return_cursor) {
    const std::string name = backup_definitions_file_name(requester_coffer(request));
    if (!store_file_name_is_valid(name)) return refuse(response, return_cursor, ERR_GET);
    // Only when no container holds the file do the definitions not exist: an empty answer
    // for a file that is there but unreadable would let the next save replace it. A coffer
    // without definitions is asked first, so its missing file is no failed read.
    if (StoreHandler::store_file_held_anywhere(name)) {
        std::string file;
        if (make_temp_file_name(file)) return refuse(response, return_cursor, ERR_GET);
        if (StoreHandler::get_store_file(file, name) == 0) {
            if (add_attachment(response, "backup_defs", file) == 0) return 0;
            (void)file_delete(file);
            return refuse(response, return_cursor, ERR_MEMORY);
        }
        (void)file_delete(file);
        trace_error(TAG, "get_backup_defs: definitions not read (%s)", name.c_str());
        return refuse(response, return_cursor, ERR_GET);
    }
    xml empty;
    if (empty.create(nullptr, "backups") || attach_document(response, empty, "backup_defs"))
        return refuse(response, return_cursor, ERR_GET);
    return 0;
}

int32_t put_backup_defs(xml& request, xml& response, unsigned short return_cursor) {
    std::string file;
    if (request_attachment(request, "backup_defs", file))
        return refuse(response, return_cursor, get_last_error());
    if (file.empty() || !path_exists(file)) return refuse(response, return_cursor, ERR_BAD_DATA);
    if (StoreHandler::put_store_file(file, backup_definitions_file_name(requester_coffer(request))))
        return refuse(response, return_cursor, ERR_WRITE);
    return 0;
}

int32_t backup_init(xml& request, xml& response, unsigned short return_cursor) {
    std::string file;
    if (request_attachment(request, "backup_init", file))
        return refuse(response, return_cursor, get_last_error());
    xml list;
    if (file.empty() || !path_exists(file) ||
        xml_load_from_encrypted_file(list, nullptr, file.c_str(), nullptr, nullptr))
        return refuse(response, return_cursor, ERR_BAD_DATA);

    // In list order: the client sorts by long title, so a new parent is made, and its id
    // written into its item, before its new subfolders look for it. The catalog is written
    // once for the whole list, not once per item.
    CatalogBatch batch;
    const std::vector<xml::node*> items = xml_nodes::children(list.root(), "item");
    for (xml::node* item : items) {
        const std::string command = xml_nodes::child_text(item, "command");
        const std::string type = xml_nodes::child_text(item, "pack_type");
        if (type == "folder" && command == "new")
            new_folder_item(request, list, items, item);
        else if (type == "folder" && command == "delete")
            delete_item(request, "delete_directory", &delete_directory, item);
        else if (type == "pack" && command == "delete")
            delete_item(request, "delete_pack", &delete_pack, item);
    }
    {
        xml scratch;
        unsigned short scratch_cursor = xml::NO_CURSOR;
        std::string coffer_id, user_id;
        CofferCursor coffer;
        const LastErrorGuard keep;
        if (scratch.create(nullptr, "Envelope") == 0 &&
            scratch.set_text(0, "Envelope/Body/return/code", "0") == 0 &&
            scratch.open_cursor(&scratch_cursor, 0, "Envelope/Body/return") == 0 &&
            lookup_coffer(request, scratch, scratch_cursor, coffer_id, user_id, coffer.out()) == 0)
            (void)batch.finish(coffer.get(), coffer_id);
        if (scratch_cursor != xml::NO_CURSOR) (void)scratch.close_cursor(scratch_cursor);
    }
    if (attach_document(response, list, "backup_init"))
        return refuse(response, return_cursor, last_error_or(ERR_WRITE));
    return 0;
}

int32_t backup_file(xml& request, xml& response, unsigned short return_cursor) {
    return add_pack(request, response, return_cursor, "backup_file", false);
}

int32_t backup_done(xml& request, xml& response, unsigned short return_cursor) {
    std::string coffer_id;
    std::string user_id;
    CofferCursor coffer;
    if (lookup_coffer(request, response, return_cursor, coffer_id, user_id, coffer.out())) return 1;
    if (save_and_attach(response, return_cursor, coffer.get(), coffer_id, user_id)) return 1;
    attach_store_catalog(response);
    return 0;
}

}  // namespace StoreModule
