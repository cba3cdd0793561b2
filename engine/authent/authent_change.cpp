/*
 * Lets a change to the authentication database be taken back. The constructor snapshots the
 * database and records the file names of the response's attachments. undo restores the snapshot,
 * deletes and removes every attachment added since, and refuses through the return cursor. The
 * attach methods export a record into a file and add it as an attachment. finish_coffer_change
 * orders these steps: the coffer attachment, the save, the coffers list and the mailbox post.
 */
#include "engine/authent/authent_change.h"

#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_requester.h"
#include "engine/control/control_module.h"
#include "engine/handler_support.h"

#include <algorithm>

namespace authent {
namespace {

using handler_support::add_attachment;
using handler_support::refuse;

std::vector<xml::node*> attachments(xml& response) {
    return xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment");
}

}  // namespace

DatabaseChange::DatabaseChange(xml& response, unsigned short return_cursor)
    : response_(response), return_cursor_(return_cursor), before_(AuthentModule::database()) {
    for (const xml::node* a : attachments(response))
        files_before_.push_back(xml_nodes::child_text(a, "file_name"));
}

void DatabaseChange::drop_new_attachments() {
    xml::node* body = xml_nodes::at(response_, "Envelope/Body");
    for (xml::node* a : attachments(response_)) {
        const std::string file = xml_nodes::child_text(a, "file_name");
        // Attachments are matched by file name only; any name seen at construction is kept along
        // with its file.
        if (std::find(files_before_.begin(), files_before_.end(), file) != files_before_.end()) continue;
        if (!file.empty()) (void)file_delete(file);
        xml_nodes::remove(response_, body, a);
    }
}

int DatabaseChange::undo(int fallback) {
    // The last error is read before the restore and the clean-up, so the refusal carries the error
    // that led to the undo, or fallback when none is set.
    const int code = last_error_or(fallback);
    before_.restore();
    drop_new_attachments();
    return refuse(response_, return_cursor_, code);
}

int DatabaseChange::save() {
    if (AuthentModule::save_database()) return undo(ERR_WRITE);
    return 0;
}

int DatabaseChange::attach_coffer(const std::string& coffer_id) {
    std::string file;
    return AuthentModule::export_coffer(coffer_id, file) || add_attachment(response_, "coffer", file);
}

int DatabaseChange::attach_coffers() {
    return AuthentModule::attach_data(response_, "coffers", std::string(), std::string());
}

int DatabaseChange::attach_user(const std::string& user_id) {
    std::string file;
    return AuthentModule::export_user(user_id, file) || add_attachment(response_, "user", file);
}

int DatabaseChange::attach_user_rights(const std::string& user_id) {
    std::string file;
    return AuthentModule::export_user_rights(user_id, file) || add_attachment(response_, "user_rights", file);
}

int DatabaseChange::finish_coffer_change(xml& request, const std::string& coffer_id) {
    const std::string requester = requester_coffer(request);
    // Only a requester of this very coffer gets a fresh coffer attachment, and it is written
    // before the save. If it fails, nothing is saved and the change is undone with ERR_WRITE as
    // the fallback.
    if (requester == coffer_id && attach_coffer(coffer_id)) return undo(ERR_WRITE);
    if (save()) return 1;
    // The change is stored: the answer goes out without the list.
    if (is_manager(requester) && attach_coffers()) trace_error("AuthentModule", "Can't attach the coffers");
    // Posted only once the save has succeeded, even when the coffers list could not be attached.
    ControlModule::post_mailbox_item("coffer", coffer_id, std::string());
    return 0;
}

}  // namespace authent
