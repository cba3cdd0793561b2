#include "client/pack_requests.h"

#include "client/catalog_views.h"
#include "client/client_document.h"
#include "client/folder_long_id.h"
#include "client/pack_info_attachment.h"
#include "client/request_builder.h"
#include "client/selections.h"
#include "codec/document_file.h"
#include "codec/pack_header.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/store/pack_handoff.h"

#include <string_view>

namespace DataMan {
namespace {

constexpr std::size_t TITLE_PATH_MAX = 1024;  // UTF-16 units of "path_with_names"

const std::vector<int> OWN_GET_PACK_RIGHT = {ENGINE_NO_RIGHT};
const std::vector<int> OWN_GET_PACK = {ERR_CANCELLED, ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_PACK};
const std::vector<int> OWN_REPLACE_PACK = {ERR_CANCELLED, ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR,
                                           ENGINE_NO_PACK, ENGINE_QUOTA_EXCEEDED};
const std::vector<int> OWN_NEW_PACK = {ERR_CANCELLED, ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR,
                                       ENGINE_NO_DIRECTORY, ENGINE_QUOTA_EXCEEDED};
const std::vector<int> OWN_CHANGE_PACK = {ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_PACK};
const std::vector<int> OWN_MOVE_PACK = {ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_DIRECTORY,
                                        ENGINE_NO_PACK, ENGINE_INVALID_DESTINATION};

std::string cur_pack_text(const char* path) {
    return text_at(BM_CUR_PACK, path);
}

// The catalog path of the current pack, "/" when empty.
std::string cur_pack_path() {
    const std::string path = cur_pack_text("pack/path");
    return path.empty() ? "/" : path;
}

int cur_dir_long_id(std::string& out) {
    std::string id;
    if (get_cur_dir_long_id(id)) return 1;
    out = id;
    return 0;
}

// The entry of the response's attachment of the type; null when there is none.
xml::node* response_attachment(xml& response, const char* type) {
    return xml_nodes::find_by_child(xml_nodes::at(response, "Envelope/Body"), "attachment", "type", type);
}

// Files this client made for a request: the engine takes them with the request, but a
// request refused before it reached the engine leaves them here.
void delete_own_file(const std::string& file) {
    const LastErrorGuard keep;
    if (!file.empty() && path_exists(file)) (void)file_delete(file);
}

// Hands the received pack to the caller: the file the exchange received becomes the
// caller's only once the fetch has succeeded, so the caller never holds a file of a failed
// or cancelled fetch; the release removes those. It keeps the name it was received under,
// a new name of the temporary folder (a rename would cost two calls a pack in a restore).
int take_received_pack(RequestBuilder& b, std::string& file_name) {
    xml& response = b.response();
    xml::node* entry = response_attachment(response, "pack");
    std::string received = entry ? xml_nodes::child_text(entry, "file_name") : std::string();
    if (received.empty()) return b.refuse(ERR_NO_DATA);
    // The caller reads the file and deletes it: only a file of the temporary folder, where
    // the engine writes the packs it hands, is taken.
    if (!temp_dir_holds_file(received)) return b.refuse(ERR_BAD_DATA);
    // Without its entry the release leaves the file to the caller.
    xml_nodes::remove(response, xml_nodes::at(response, "Envelope/Body"), entry);
    file_name = std::move(received);
    return b.finish();
}

// Sends the request of the pack; with handed, the engine of this process is offered to hand
// a small pack over in memory, and the bytes it handed go there (else it stays empty).
int send_fetch(RequestBuilder& b, const std::string& pack_id, ProgressCallback progress, bool& cancelled,
               std::string* handed) {
    if (b.field("pack_id", pack_id)) return 1;
    if (!handed) return b.send(progress, &cancelled);
    handed->clear();
    StoreModule::forget_handed_pack();
    StoreModule::offer_pack_handoff(pack_id);
    const int sent = b.send(progress, &cancelled);
    // A request refused before the engine saw it leaves no offer for a later one.
    StoreModule::withdraw_pack_handoff();
    (void)StoreModule::take_handed_pack(pack_id, *handed);
    return sent;
}

int fetch_pack(const std::string& pack_id, std::string& file_name, std::string* handed, bool slot_open,
               ProgressCallback progress, bool quiet_when_lost = false) {
    file_name.clear();
    RequestBuilder b("get_pack", OWN_GET_PACK);
    if (!slot_open) return b.refuse(ERR_OPEN);
    bool cancelled = false;
    if (send_fetch(b, pack_id, progress, cancelled, handed)) {
        if (quiet_when_lost && get_last_error() == ENGINE_NO_WHOLE_COPY) return b.quiet(ENGINE_NO_WHOLE_COPY);
        return b.refuse_last();
    }
    // A cancelled receive keeps nothing: the received file goes with the release.
    if (cancelled) {
        if (handed) handed->clear();
        return b.refuse(ERR_CANCELLED);
    }
    if (handed && !handed->empty()) return b.finish();
    return take_received_pack(b, file_name);
}

// Moves or copies the pack (at source_path) into the folder of the destination long id.
int send_to_folder(RequestBuilder& b, const std::string& pack_id, const std::string& source_path,
                   const std::string& destination) {
    // A pack already in the folder is refused before anything is sent; the caller decides
    // whether to tell the user.
    if (source_path == destination) return b.quiet(ENGINE_INVALID_DESTINATION);
    if (b.field("pack_id", pack_id) || b.field("path", destination) || b.send()) return b.refuse_last();
    return b.finish();
}

int pack_to_folder(command_names::Command command, const std::optional<std::string>& folder_id) {
    RequestBuilder b(command, OWN_MOVE_PACK);
    if (!is_cur_pack_open()) return b.refuse(ERR_OPEN);
    if (!folder_id) return b.refuse(ERR_NO_DATA);
    std::string destination;
    if (folder_long_id(*folder_id, destination)) return b.quiet(get_last_error());
    return send_to_folder(b, cur_pack_text("pack/pack_id"), cur_pack_path(), destination);
}

int pack_to_cur_dir(command_names::Command command, const std::string& pack_id) {
    RequestBuilder b(command, OWN_MOVE_PACK);
    std::string destination;
    if (cur_dir_long_id(destination)) return b.refuse(ERR_OPEN);
    if (pack_id.empty()) return b.refuse(ERR_NO_DATA);
    const std::string id = pack_id;
    std::string source_path;
    if (catalog_pack_path(id, source_path)) return b.quiet(get_last_error());
    return send_to_folder(b, id, source_path, destination);
}

int send_delete(RequestBuilder& b, const std::string& pack_id) {
    if (b.field("pack_id", pack_id) || b.send()) return b.refuse_last();
    return b.finish();
}

// "pack_right/path_with_names": the current pack's title path, at most 1024 units.
std::string cur_pack_title_path() {
    std::string path;
    {
        const LastErrorGuard keep;
        (void)get_cur_pack_title_path(path);
    }
    if (path.size() > TITLE_PATH_MAX) path.resize(TITLE_PATH_MAX);
    return path;
}

}  // namespace

int get_pack_right(xml& target) {
    RequestBuilder b("get_pack_right", OWN_GET_PACK_RIGHT);
    if (!is_cur_pack_open()) return b.refuse(ERR_OPEN);
    if (b.field("pack_id", cur_pack_text("pack/pack_id")) || b.field("path", cur_pack_text("pack/path")) ||
        b.send())
        return b.refuse_last();
    const xml::node* entry = response_attachment(b.response(), "pack_right");
    const std::string file = entry ? xml_nodes::child_text(entry, "file_name") : std::string();
    if (file.empty()) return b.refuse(ERR_NO_DATA);
    if (xml_load_from_encrypted_file(target, nullptr, file.c_str(), nullptr, nullptr) ||
        target.set_text(0, "pack_right/type", "pack") ||
        target.set_text(0, "pack_right/title", cur_pack_text("pack/pack_info/title").c_str()) ||
        target.set_text(0, "pack_right/path_with_names", cur_pack_title_path().c_str()))
        return b.refuse_last();
    return b.finish();
}

int get_pack(std::string& file_name, ProgressCallback progress) {
    return fetch_pack(cur_pack_text("pack/pack_id"), file_name, nullptr, is_cur_pack_open(), progress);
}

int get_pack_by_id(const std::string& pack_id, std::string& file_name, ProgressCallback progress) {
    return fetch_pack(pack_id, file_name, nullptr, true, progress);
}

int fetch_pack_by_id(const std::string& pack_id, FetchedPack& pack, ProgressCallback progress) {
    pack = FetchedPack{};
    const int result = fetch_pack(pack_id, pack.file, &pack.bytes, true, progress, true);
    pack.in_memory = result == 0 && !pack.bytes.empty();
    return result;
}

int replace_pack(const std::string& pack_file, ProgressCallback progress) {
    RequestBuilder b("replace_pack", OWN_REPLACE_PACK);
    b.show_corrupted_as_resync();
    if (!is_catalog_open() || !is_cur_pack_open()) return b.refuse(ERR_OPEN);
    std::string path;
    if (cur_dir_long_id(path)) return b.refuse(ERR_OPEN);
    // The new description is the one sealed into the pack's own header.
    PackHeader header;
    if (pack_read_header(pack_file, header)) return b.refuse_last();
    if (!header.pack_info || header.pack_info->empty()) return b.refuse(ERR_NO_DATA);
    std::string info_file;
    if (make_temp_file_name(info_file) || file_write_all(info_file, *header.pack_info)) {
        const int code = get_last_error();
        delete_own_file(info_file);
        return b.refuse(code);
    }
    const std::string subtype = cur_pack_text("pack/pack_subtype");
    // The engine has stored the pack by the time a cancel could be seen: the send's
    // answers are not looked at.
    const int result = b.field("pack_id", cur_pack_text("pack/pack_id")) ||
                       (!subtype.empty() && b.field("pack_subtype", subtype)) || b.field("path", path) ||
                       b.attach("pack", pack_file) || b.attach("pack_info", info_file) || b.send(progress);
    delete_own_file(info_file);
    return result ? b.refuse_last() : b.finish();
}

int new_pack(const std::string& pack_file, const std::optional<std::string>& folder_id,
             const std::string& pack_subtype, ProgressCallback progress) {
    RequestBuilder b("new_pack", OWN_NEW_PACK);
    b.show_corrupted_as_resync();
    if (!is_catalog_open()) return b.refuse(ERR_OPEN);
    std::string path;
    if (!folder_id) {
        if (cur_dir_long_id(path)) return b.refuse(ERR_OPEN);
    } else if (folder_long_id(*folder_id, path)) {
        return b.quiet(get_last_error());
    }
    if ((!pack_subtype.empty() && b.field("pack_subtype", pack_subtype)) || b.field("path", path) ||
        b.attach("pack", pack_file) || b.send(progress))
        return b.refuse_last();
    return b.finish();
}

int delete_pack() {
    RequestBuilder b("delete_pack", OWN_CHANGE_PACK);
    if (!is_cur_pack_open()) return b.refuse(ERR_OPEN);
    return send_delete(b, cur_pack_text("pack/pack_id"));
}

int delete_pack_by_id(const std::string& pack_id) {
    RequestBuilder b("delete_pack", OWN_CHANGE_PACK);
    if (!is_catalog_open()) return b.refuse(ERR_OPEN);
    if (pack_id.empty()) return b.refuse(ERR_NO_DATA);
    return send_delete(b, pack_id);
}

int rename_pack(const std::string& title) {
    RequestBuilder b("rename_pack", OWN_CHANGE_PACK);
    if (!is_cur_pack_open()) return b.refuse(ERR_OPEN);
    // Only the title changes: owner, compression and file list travel as they are. A pack
    // whose description could not be read is not renamed, which would lose them.
    xml info;
    if (!xml_nodes::at(doc(), bookmark(BM_CUR_PACK), "pack/pack_info")) return b.refuse(ERR_BAD_DATA);
    if (info.create(nullptr, "pack_info") ||
        info.copy_element(0, "pack_info", doc(), bookmark(BM_CUR_PACK), "pack/pack_info"))
        return b.refuse_last();
    std::string info_file;
    if (write_pack_info_attachment(info, title, info_file)) return b.refuse_last();
    const int result = b.field("pack_id", cur_pack_text("pack/pack_id")) ||
                       b.field("path", cur_pack_text("pack/path")) || b.attach("pack_info", info_file) ||
                       b.send();
    delete_own_file(info_file);
    return result ? b.refuse_last() : b.finish();
}

int move_pack(const std::optional<std::string>& folder_id) {
    return pack_to_folder("move_pack", folder_id);
}

int copy_pack(const std::optional<std::string>& folder_id) {
    return pack_to_folder("copy_pack", folder_id);
}

int move_pack_to_cur_dir(const std::string& pack_id) {
    return pack_to_cur_dir("move_pack", pack_id);
}

int copy_pack_to_cur_dir(const std::string& pack_id) {
    return pack_to_cur_dir("copy_pack", pack_id);
}

PackRightView pack_right_view(const xml& doc) {
    PackRightView view;
    const xml::node* root = doc.root();
    if (!root || !root->name || std::string_view(root->name) != "pack_right") return view;
    view.present = true;
    view.pack = xml_nodes::child_text(root, "type") == "pack";
    view.title = xml_nodes::child_text(root, "title");
    return view;
}

}  // namespace DataMan
