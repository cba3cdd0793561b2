#include "client/folder_requests.h"

#include "client/client_document.h"
#include "client/folder_long_id.h"
#include "client/pack_info_attachment.h"
#include "client/request_builder.h"
#include "client/selections.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"

namespace DataMan {
namespace {

const std::vector<int> OWN_NEW_DIRECTORY = {ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_DIRECTORY};
const std::vector<int> OWN_DELETE_DIRECTORY = {ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_DIRECTORY,
                                               ENGINE_NO_PACK};
const std::vector<int> OWN_RENAME_DIRECTORY = {ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_PACK};
const std::vector<int> OWN_MOVE_DIRECTORY = {ENGINE_NO_RIGHT, ENGINE_INTERNAL_ERROR, ENGINE_NO_DIRECTORY,
                                             ENGINE_INVALID_DESTINATION};

// The current folder's id (empty for the root); 1 with ERR_OPEN when the slot is closed.
int cur_dir_id(std::string& out) {
    std::string id;
    if (get_cur_dir_id(id)) return 1;
    out = id;
    return 0;
}

// The engine takes the attachment with the request; a request refused before it reached
// the engine leaves it here.
void delete_own_file(const std::string& file) {
    const LastErrorGuard keep;
    if (!file.empty() && path_exists(file)) (void)file_delete(file);
}

// Sends the request with a description that holds only the title. 1 with the code as last
// error; the caller refuses (and so shows the message once).
int send_with_title(RequestBuilder& b, const std::string& title) {
    xml info;
    std::string info_file;
    if (write_pack_info_attachment(info, title, info_file)) return 1;
    const int result = b.attach("pack_info", info_file) || b.send();
    delete_own_file(info_file);
    return result;
}

// Whether the path is the folder of that long id or lies below it.
bool at_or_below(const std::string& path, const std::string& long_id) {
    return path == long_id || (path.size() > long_id.size() &&
                               path.compare(0, long_id.size(), long_id) == 0 && path[long_id.size()] == '/');
}

}  // namespace

int new_directory(const std::string& title, std::string& new_id,
                  const std::optional<std::string>& destination_long_id) {
    new_id.clear();
    RequestBuilder b("new_directory", OWN_NEW_DIRECTORY);
    // Here a lost sequence reads as a connection that could not be opened.
    b.set_resync_text(ERR_CONNECTION_OPEN);
    if (!is_catalog_open()) return b.refuse(ERR_OPEN);
    std::string path;
    if (destination_long_id) {
        path = *destination_long_id;
    } else {
        std::string long_id;
        if (get_cur_dir_long_id(long_id)) return b.refuse(ERR_OPEN);
        path = long_id;
    }
    if (b.field("path", path)) return b.refuse_last();
    if (send_with_title(b, title)) return b.refuse_last();
    new_id = xml_nodes::text_of(xml_nodes::at(b.response(), "Envelope/Body/return/pack_id"));
    return b.finish();
}

int delete_directory() {
    RequestBuilder b("delete_directory", OWN_DELETE_DIRECTORY);
    std::string id;
    if (cur_dir_id(id)) return b.refuse(ERR_OPEN);
    // The root cannot be deleted.
    if (id.empty()) return b.refuse(ERR_NO_DATA);
    if (b.field("pack_id", id) || b.send()) return b.refuse_last();
    return b.finish();
}

int rename_directory(const std::string& title) {
    RequestBuilder b("rename_directory", OWN_RENAME_DIRECTORY);
    std::string id;
    if (cur_dir_id(id)) return b.refuse(ERR_OPEN);
    if (b.field("pack_id", id) || send_with_title(b, title)) return b.refuse_last();
    return b.finish();
}

int move_directory(const std::string& folder_id, const std::optional<std::string>& destination_id) {
    RequestBuilder b("move_directory", OWN_MOVE_DIRECTORY);
    if (!is_catalog_open()) return b.refuse(ERR_OPEN);
    if (folder_id.empty() || !destination_id) return b.refuse(ERR_NO_DATA);
    const std::string id = folder_id;
    std::string path;
    std::string own_long_id;
    std::string destination;
    if (catalog_pack_path(id, path) || folder_long_id(id, own_long_id) ||
        folder_long_id(*destination_id, destination))
        return b.quiet(get_last_error());
    // Where it is already, onto itself or below itself: refused before anything is sent;
    // the caller decides whether to tell the user.
    if (destination == path || at_or_below(destination, own_long_id))
        return b.quiet(ENGINE_INVALID_DESTINATION);
    if (b.field("pack_id", id) || b.field("path", destination) || b.send()) return b.refuse_last();
    return b.finish();
}

}  // namespace DataMan
