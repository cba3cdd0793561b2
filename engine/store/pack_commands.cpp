#include "engine/store/pack_commands.h"

#include "codec/pack_header.h"
#include "core/file_handle.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/attachment_handoff.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/catalog_change.h"
#include "engine/store/catalog_index.h"
#include "engine/store/coffer_catalog.h"
#include "engine/store/coffer_quota.h"
#include "engine/store/coffers.h"
#include "engine/store/pack_handoff.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

namespace StoreModule {
namespace {

constexpr const char* TAG = "StoreModule";

using handler_support::add_attachment;
using handler_support::refuse;
using handler_support::request_attachment;
using handler_support::requester_coffer;
constexpr std::size_t SUBTYPE_MAX = 20;

// The attached pack file, opened once: its header checked, then its bytes written into the
// store from what the check read (a small pack is read once in all).
struct AttachedPack {
    FileHandle fd = INVALID_FILE_HANDLE;
    uint64_t size = 0;
    std::string head;  // the bytes read from its start
    AttachedPack() = default;
    AttachedPack(const AttachedPack&) = delete;
    AttachedPack& operator=(const AttachedPack&) = delete;
    ~AttachedPack() {
        const LastErrorGuard keep;
        if (fd != INVALID_FILE_HANDLE) file_close(fd);
    }
    StoreHandler::StoreSource source() const { return {fd, size, head}; }
};

// Opens the attached pack and reads its clear header: its owner must be the requester's
// coffer. The header's own pack information comes back in header_info.
bool pack_belongs_to(const std::string& pack_file, const std::string& coffer_id, AttachedPack& pack,
                     std::string* header_info) {
    if (pack_file.empty()) return false;
    PackHeader header;
    const LastErrorGuard keep;
    // A pack handed over in memory is checked as one read from its file, and written from there.
    if (attachment_handoff::take(pack_file, pack.head)) {
        pack.size = pack.head.size();
        if (pack_read_header_in_memory(pack.head, header)) return false;
    } else if (file_open_sized(pack.fd, pack_file, FILE_OPEN_READ, pack.size) ||
               pack_read_header(pack.fd, pack.size, header, pack.head)) {
        return false;
    }
    if (coffer_id.empty() || header.owner != coffer_id) return false;
    if (header_info) *header_info = header.pack_info.value_or("");
    return true;
}

int refuse_attachment(xml& response, unsigned short return_cursor, const char* command) {
    set_last_error(ENGINE_ATTACHMENT_CORRUPTED);
    trace_error(TAG, "%s: error in attached file", command);
    return refuse(response, return_cursor, ENGINE_ATTACHMENT_CORRUPTED);
}

int set_fields(xml::node* element, std::initializer_list<std::pair<const char*, std::string>> fields) {
    for (const auto& [name, value] : fields)
        if (xml_nodes::set_child_text(coffers(), element, name, value)) return 1;
    return 0;
}

// Adds the pack's element to the catalog.
int append_pack(unsigned short coffer, const std::string& pack_id, const std::string& subtype,
                const std::string& path, uint64_t size, const std::string& info, const std::string& user_id) {
    xml::node* pack = new_catalog_element(coffer);
    if (!pack) return 1;
    int result = set_fields(pack, {{"pack_id", pack_id}, {"pack_type", "pack"}});
    if (result == 0 && !subtype.empty()) result = set_fields(pack, {{"pack_subtype", subtype}});
    if (result == 0)
        result = set_fields(pack, {{"path", path},
                                   {"size", std::to_string(size)},
                                   {"encrypted_pack_info", info},
                                   {"created_on", time_format(time_now())},
                                   {"created_by", user_id}});
    index_element(coffer, pack);
    return result;
}

// The end of a change of the catalog that also changed the store: save, the user's view,
// the store catalog, the other sessions told.
int publish_pack_change(xml& response, unsigned short return_cursor, unsigned short coffer,
                        const std::string& coffer_id, const std::string& user_id) {
    if (save_and_attach(response, return_cursor, coffer, coffer_id, user_id)) return 1;
    attach_store_catalog(response);
    publish_catalog_change(coffer_id);
    return 0;
}

// Hands the pack to the client of this process that offered to take it in memory, when the
// primary container's copy is whole and small; else the pack is attached as a file, which
// also brings the other containers' copies and their repair into play.
bool hand_pack_over(const std::string& pack_id) {
    if (!pack_handoff_offered(pack_id)) return false;
    const LastErrorGuard keep;
    std::string bytes;
    // An empty file is no pack: it goes as a file, and the client's extraction refuses it.
    if (StoreHandler::read_store_file(pack_file_name(pack_id), HANDED_PACK_MAX, bytes) || bytes.empty())
        return false;
    note_handed_pack(pack_id, std::move(bytes));
    return true;
}

}  // namespace

int32_t new_pack(xml& request, xml& response, unsigned short return_cursor) {
    return add_pack(request, response, return_cursor, "new_pack", true);
}

int32_t add_pack(xml& request, xml& response, unsigned short return_cursor, const char* command,
                 bool publish) {
    std::string path = request_path(request, command);
    // A name that is not the engine's own temporary file ends the request before anything is read.
    std::string pack_file;
    std::string info_file;
    if (request_attachment(request, "pack", pack_file) || request_attachment(request, "pack_info", info_file))
        return refuse(response, return_cursor, get_last_error());
    std::string header_info;
    AttachedPack pack;
    const bool owned = pack_belongs_to(pack_file, requester_coffer(request), pack, &header_info);
    std::string info = body_field(request, command, "pack_info");
    if (info.empty()) {
        const LastErrorGuard keep;
        if (read_attachment_text(request, "pack_info", info)) info.clear();
    }
    if (info.empty()) info = header_info;
    if (!owned || info.empty()) return refuse_attachment(response, return_cursor, command);

    CofferRequest on;
    if (open_coffer(request, response, return_cursor, on) ||
        check_destination(response, return_cursor, on, path))
        return 1;

    const uint64_t size = pack.size;
    if (quota_exceeded(request_quota(request, command), indexed_megabytes(on.coffer.get(), size)))
        return refuse(response, return_cursor, ENGINE_QUOTA_EXCEEDED);

    std::string pack_id;
    StoreHandler::new_pack_id(pack_id);
    if (StoreHandler::put_store_file(pack.source(), pack_file_name(pack_id)))
        return refuse(response, return_cursor, last_error_or(ERR_WRITE));
    const std::string subtype = body_field(request, command, "pack_subtype", SUBTYPE_MAX);
    if (append_pack(on.coffer.get(), pack_id, subtype, path, size, info, on.user_id)) {
        // The file is written but has no element: it is only wasted space.
        const int code = last_error_or(ERR_MEMORY);
        trace_error(TAG, "%s: catalog element not added (%s)", command, pack_id.c_str());
        return refuse(response, return_cursor, code);
    }
    set_modified(on.coffer.get(), true);
    // A backup run saves and publishes the catalog at its end; a long one also writes it
    // every few seconds or thousands of packs, so a crash late in the run loses little.
    if (!publish) {
        if (StoreHandler::commit_due() && write_coffer_catalog(on.coffer.get(), on.coffer_id))
            trace_error(TAG, "%s: catalog not written during the run (%s)", command, on.coffer_id.c_str());
        return 0;
    }
    return publish_pack_change(response, return_cursor, on.coffer.get(), on.coffer_id, on.user_id);
}

int32_t get_pack(xml& request, xml& response, unsigned short return_cursor) {
    CofferRequest on;
    if (open_element(request, response, return_cursor, "get_pack", "pack", 'r', on)) return 1;

    const std::string pack_id = xml_nodes::child_text(on.element, "pack_id");
    if (hand_pack_over(pack_id)) return 0;
    std::string local;
    bool lost = false;
    if (make_temp_file_name(local) || StoreHandler::get_store_file(local, pack_file_name(pack_id), &lost)) {
        if (!local.empty()) (void)file_delete(local);
        // A pack file with no whole copy left is this pack's own damage, told apart so the
        // client can name the pack and go on with the others.
        return refuse(response, return_cursor, lost ? static_cast<int>(ENGINE_NO_WHOLE_COPY) : ERR_GET);
    }
    if (add_attachment(response, "pack", local)) {
        (void)file_delete(local);
        return refuse(response, return_cursor, ERR_MEMORY);
    }
    return 0;
}

int32_t replace_pack(xml& request, xml& response, unsigned short return_cursor) {
    std::string pack_file;
    std::string info_file;
    if (request_attachment(request, "pack", pack_file) || request_attachment(request, "pack_info", info_file))
        return refuse(response, return_cursor, get_last_error());
    // The new information must come with the new file: a pack is never left without one.
    std::string info;
    bool has_info = false;
    {
        const LastErrorGuard keep;
        has_info = read_attachment_text(request, "pack_info", info) == 0 && !info.empty();
    }
    AttachedPack attached;
    if (!pack_belongs_to(pack_file, requester_coffer(request), attached, nullptr) || !has_info)
        return refuse_attachment(response, return_cursor, "replace_pack");

    CofferRequest on;
    if (open_element(request, response, return_cursor, "replace_pack", "pack", 'w', on)) return 1;
    xml::node* pack = on.element;
    // The pack keeps its place and subtype: they go into the request as if it had sent them.
    std::string path = xml_nodes::child_text(pack, "path");
    (void)request.set_text(0, "Envelope/Body/replace_pack/path", path.c_str());
    (void)request.set_text(0, "Envelope/Body/replace_pack/pack_subtype",
                           xml_nodes::child_text(pack, "pack_subtype").c_str());
    if (check_destination(response, return_cursor, on, path)) return 1;

    const uint64_t size = attached.size;
    if (quota_exceeded(request_quota(request, "replace_pack"),
                       indexed_megabytes(on.coffer.get(), size, pack)))
        return refuse(response, return_cursor, ENGINE_QUOTA_EXCEEDED);

    // Every container of the pack's store gets the new file beside the old one, then in its place.
    const std::string pack_id = xml_nodes::child_text(pack, "pack_id");
    if (StoreHandler::put_store_file(attached.source(), pack_file_name(pack_id)))
        return refuse(response, return_cursor, last_error_or(ERR_WRITE));
    unindex_element(on.coffer.get(), pack);
    const int changed = set_fields(pack, {{"size", std::to_string(size)}, {"encrypted_pack_info", info}});
    index_element(on.coffer.get(), pack);
    if (changed) return refuse(response, return_cursor, last_error_or(ERR_MEMORY));
    set_modified(on.coffer.get(), true);
    return publish_pack_change(response, return_cursor, on.coffer.get(), on.coffer_id, on.user_id);
}

int32_t copy_pack(xml& request, xml& response, unsigned short return_cursor) {
    std::string local;
    xml copy;
    {
        CofferRequest on;
        if (open_element(request, response, return_cursor, "copy_pack", "pack", 'r', on)) return 1;
        const xml::node* pack = on.element;

        // A file that cannot be fetched is refused by "new_pack" (no header: ENGINE_ATTACHMENT_CORRUPTED).
        {
            const LastErrorGuard keep;
            if (make_temp_file_name(local) == 0 &&
                StoreHandler::get_store_file(local, pack_file_name(xml_nodes::child_text(pack, "pack_id"))))
                trace_error(TAG, "copy_pack: pack file not fetched (%s)",
                            xml_nodes::child_text(pack, "pack_id").c_str());
        }

        // The copy is made by "new_pack": a new id, the same bytes, information and subtype,
        // the requester as its creator, and no quota.
        const std::string subtype = xml_nodes::child_text(pack, "pack_subtype");
        const std::string path = request_path(request, "copy_pack");
        const std::string info = xml_nodes::child_text(pack, "encrypted_pack_info");
        const std::string attachment = "<attachment><type>pack</type><file_name></file_name></attachment>";
        if (copy.create(nullptr, "Envelope") ||
            copy.copy_element(0, "Envelope/Header", request, 0, "Envelope/Header") ||
            copy.set_text(0, "Envelope/Header/request/command", "new_pack") ||
            (!subtype.empty() && copy.set_text(0, "Envelope/Body/new_pack/pack_subtype", subtype.c_str())) ||
            copy.set_text(0, "Envelope/Body/new_pack/path", path.c_str()) ||
            copy.set_text(0, "Envelope/Body/new_pack/pack_info", info.c_str()) ||
            copy.add_fragment(0, "Envelope/Body", attachment.c_str()) ||
            copy.set_text(0, "Envelope/Body/attachment/file_name", local.c_str())) {
            if (!local.empty()) (void)file_delete(local);
            return refuse(response, return_cursor, last_error_or(ERR_MEMORY));
        }
    }
    const int32_t result = new_pack(copy, response, return_cursor);
    // The fetched copy is ours alone: it goes once the store holds its own.
    if (!local.empty()) {
        const LastErrorGuard keep;
        (void)file_delete(local);
    }
    return result;
}

int32_t move_pack(xml& request, xml& response, unsigned short return_cursor) {
    CofferRequest on;
    if (open_element(request, response, return_cursor, "move_pack", "pack", 0, on)) return 1;
    xml::node* pack = on.element;
    std::string path = request_path(request, "move_pack");
    if (check_destination(response, return_cursor, on, path)) return 1;
    if (!may(on.coffer_id, on.user_id, pack, 'w')) return refuse(response, return_cursor, ENGINE_NO_RIGHT);

    // The pack file stays: its name does not depend on the folder.
    int result = 0;
    if (xml_nodes::child_text(pack, "path") != path) {
        if (set_fields(pack, {{"path", path}}))
            return refuse(response, return_cursor, last_error_or(ERR_MEMORY));
        result = save_change(response, return_cursor, on);
    }
    publish_catalog_change(on.coffer_id);
    return result;
}

int32_t rename_pack(xml& request, xml& response, unsigned short return_cursor) {
    const bool as_pack = xml_nodes::child(xml_nodes::at(request, "Envelope/Body"), "rename_pack") != nullptr;
    CofferRequest on;
    if (open_element(request, response, return_cursor, as_pack ? "rename_pack" : "rename_directory", nullptr,
                     'w', on))
        return 1;
    xml::node* element = on.element;
    const std::string pack_id = xml_nodes::child_text(element, "pack_id");

    // The new name lives inside the encrypted information; the engine never sees it.
    std::string info_file;
    if (request_attachment(request, "pack_info", info_file))
        return refuse(response, return_cursor, get_last_error());
    std::string info;
    if (read_attachment_text(request, "pack_info", info) ||
        set_fields(element, {{"encrypted_pack_info", info}})) {
        trace_error(TAG, "rename: pack information not stored (%s)", pack_id.c_str());
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    }
    if (save_change(response, return_cursor, on)) return 1;
    publish_catalog_change(on.coffer_id);
    return 0;
}

int32_t delete_pack(xml& request, xml& response, unsigned short return_cursor) {
    CofferRequest on;
    if (open_element(request, response, return_cursor, "delete_pack", "pack", 'w', on)) return 1;
    const xml::node* pack = on.element;

    // The element goes and the catalog is saved before the file: a failed save leaves a
    // file without an element (wasted space), never an element without its file.
    const std::string pack_id = xml_nodes::child_text(pack, "pack_id");
    delete_elements(on.coffer.get(), {pack});
    if (save_change(response, return_cursor, on)) {
        trace_error(TAG, "delete_pack: catalog not saved, pack file kept (%s)", pack_id.c_str());
        return 1;
    }
    delete_pack_file(pack_file_name(pack_id));
    attach_store_catalog(response);
    publish_catalog_change(on.coffer_id);
    return 0;
}

}  // namespace StoreModule
