/*
 * Builds a one-member pack from a password document, and reads such a document back from a file.
 * The build encrypts the document into a file in a work folder, writes a "filelist" order with
 * title, owner and that file, and hands the order and the current coffer key to PackFile.
 * Intermediate files are removed through a scope guard. The caller gets the temporary pack file's
 * path only when every step has succeeded.
 */
#include "ui/dialogs/password_file_pack.h"

#include "client/coffer_key_holder.h"
#include "client/session.h"
#include "codec/document_file.h"
#include "codec/pack_file.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/temp_names.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "ui/shell/work_folder.h"

#include <unistd.h>

namespace {

// A new record has no pack id yet; the zero id keeps the work folder's name one that
// start-up recognises and empties after a crash.
constexpr const char* NEW_RECORD_ID = "00000000-00";

// Removes the file when the scope ends, whatever happened in it.
class RemovedAtEnd {
public:
    // An empty path turns the guard into a no-op.
    explicit RemovedAtEnd(std::string path) : path_(std::move(path)) {}
    ~RemovedAtEnd() {
        if (path_.empty()) return;
        // The unlink may set the last error; the guard keeps the error the failed step left, so
        // the caller still reports that one.
        const LastErrorGuard keep;
        (void)::unlink(path_.c_str());
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    std::string path_;
};

}  // namespace

int build_password_file_pack(const std::string& pack_id, const std::string& title, xml& document,
                             std::string& pack_file, ProgressCallback progress) {
    // pack_file is cleared first, so it is left empty on every failure return.
    pack_file.clear();
    WorkFolder work;
    if (work.create(pack_id.empty() ? NEW_RECORD_ID : pack_id, "password_file")) return 1;
    const std::string member = work.path() + "/" + PASSWORD_FILE_MEMBER;
    // Declared right after the member's path is known, so the encrypted member is deleted on every
    // return, whether the build succeeded or not.
    RemovedAtEnd member_goes(member);
    std::string owner;
    Secret key;
    // In order: encrypt the document into the member, read the current coffer id as the owner,
    // unmask the key. The first failure returns 1.
    if (xml_save_to_encrypted_file(document, 0, member.c_str(), DOC_ENCRYPTED, nullptr) ||
        DataMan::get_cur_coffer_id(owner) || DataMan::unmask_coffer_key(key))
        return 1;
    xml order;
    xml::node* file = nullptr;
    // The assignment to file sits inside the chain, so a failed add stops the chain before the
    // fullfilename child is written.
    if (order.create(nullptr, "filelist") || xml_nodes::set_child_text(order, order.root(), "title", title) ||
        xml_nodes::set_child_text(order, order.root(), "owner", owner) ||
        !(file = xml_nodes::add(order, order.root(), "file")) ||
        xml_nodes::set_child_text(order, file, "fullfilename", member))
        return 1;
    std::string target;
    if (make_temp_file_name(target)) return 1;
    PackFile pack;
    if (pack.create_from_filelist(order, target, key.str(), progress)) {
        // The error code is taken before the partial target is deleted, because deleting it could
        // change the last error.
        const int code = last_error_or(ERR_FAILED);
        if (path_exists(target)) (void)file_delete(target);
        return fail(code);
    }
    pack_file = target;
    return 0;
}

int take_password_file(const std::string& path, xml& document) {
    // The file is removed after loading, whether the load succeeded or not.
    RemovedAtEnd goes(path);
    return xml_load_from_encrypted_file(document, nullptr, path.c_str(), PASSWORD_FILE_ROOT, nullptr);
}
