// The rights of the coffer's members on one pack or folder: "get_pack_right",
// "get_directory_right", "modify_pack_right" and "modify_directory_right", and the
// "pack_right" document they answer with.
#include "codec/document_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_change.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/authent/authent_requester.h"
#include "engine/authent/marked_fields.h"
#include "engine/command_table.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/store_module.h"

#include <string>
#include <vector>

namespace AuthentModule {
namespace {

using handler_support::refuse;

// Length caps handed to body_field and utf8_cut for the pack id, the folder path and the member's
// name.
constexpr std::size_t PACK_ID_MAX = 19;
constexpr std::size_t FOLDER_PATH_MAX = 256;
constexpr std::size_t USER_NAME_MAX = 40;

// Reports the strongest right the user holds on the pack. Write is tried first, so a user holding
// both answers "w", and with neither the answer is "-". The same rights buffer is handed to both
// checks.
std::string right_letter(const std::string& coffer_id, const std::string& user_id, const std::string& pack_id,
                         const std::string& folder_path) {
    xml rights;
    if (check_pack_right(coffer_id, user_id, pack_id, folder_path, 'w', &rights)) return "w";
    if (check_pack_right(coffer_id, user_id, pack_id, folder_path, 'r', &rights)) return "r";
    return "-";
}

// Appends one "user" entry for a coffer member: id and login name from the member entry, name from
// the user's own record, then the right letter. The || chain stops at the first failure and
// returns nonzero, leaving a partly filled entry that the caller drops along with the whole
// document.
int add_member(xml& doc, const std::string& coffer_id, const xml::node* member, const std::string& pack_id,
               const std::string& folder_path) {
    const std::string user_id = utf8_cut(xml_nodes::child_text(member, "user_id"), authent::ID_MAX);
    xml::node* entry = xml_nodes::add(doc, doc.root(), "user");
    return !entry || xml_nodes::set_child_text(doc, entry, "user_id", user_id) ||
           xml_nodes::set_child_text(
               doc, entry, "user_login_name",
               utf8_cut(xml_nodes::child_text(member, "user_login_name"), authent::ID_MAX)) ||
           xml_nodes::set_child_text(
               doc, entry, "user_name",
               utf8_cut(xml_nodes::child_text(authent::user_record(user_id), "name"), USER_NAME_MAX)) ||
           xml_nodes::set_child_text(doc, entry, "right",
                                     right_letter(coffer_id, user_id, pack_id, folder_path));
}

// The right one attached entry asks for: anything but '-' and 'r' counts as 'w'.
char asked_right(const xml::node* entry) {
    const std::string text = xml_nodes::child_text(entry, "right");
    return !text.empty() && (text[0] == '-' || text[0] == 'r') ? text[0] : 'w';
}

// An entry counts as a change when it is marked as a whole or its user_id or right field is
// marked. Unmarked entries are left alone even when their right differs from the stored one.
bool is_changed(const xml::node* entry) {
    return authent::is_marked(entry) || authent::is_marked(entry, "user_id") ||
           authent::is_marked(entry, "right");
}

// The right to change what the entries ask for. Only members of the coffer get entries,
// the creator always keeps access, and every change needs the requester's own write right
// on the pack, through the folders the catalog places it in.
bool may_set(xml& request, const std::vector<const xml::node*>& entries, const std::string& pack_id,
             const std::string& folder_path, const std::string& creator) {
    const std::string coffer_id = authent::requester_coffer(request);
    // With no changes nothing is asked of the requester, so a request holding only unmarked
    // entries passes without the write check.
    if (entries.empty()) return true;
    if (!check_pack_right(coffer_id, authent::requester_user(request), pack_id, folder_path, 'w'))
        return false;
    const xml::node* coffer = authent::coffer_record(coffer_id);
    for (const xml::node* entry : entries) {
        const std::string user_id = utf8_cut(xml_nodes::child_text(entry, "user_id"), authent::ID_MAX);
        // One entry with no user id or naming a non-member fails the whole set. Example with
        // creator "u1": an entry for "u1" asking "r" passes, one asking "-" is refused, and one
        // asking "x" counts as 'w' and passes.
        if (user_id.empty() || !authent::member_record(coffer, user_id)) return false;
        if (user_id == creator && asked_right(entry) == '-') return false;
    }
    return true;
}

// Finds or creates the user's rights record for the coffer, then its pack_right child keyed by
// pack_id, and stores the right as one letter. It returns nonzero on the first failed add or set,
// and records added before that stay in place, so the caller runs it under a DatabaseChange that
// can undo them.
int set_pack_right(const std::string& coffer_id, const std::string& user_id, const std::string& pack_id,
                   char right) {
    xml& db = database();
    xml::node* rights = authent::rights_record(user_id, coffer_id);
    if (!rights) {
        rights = xml_nodes::add(db, xml_nodes::child_element(db, db.root(), "rights"), "user_rights");
        if (!rights || xml_nodes::set_child_text(db, rights, "coffer_id", coffer_id) ||
            xml_nodes::set_child_text(db, rights, "user_id", user_id))
            return 1;
    }
    xml::node* pack_right = xml_nodes::find_by_child(rights, "pack_right", "pack_id", pack_id);
    if (!pack_right) {
        pack_right = xml_nodes::add(db, rights, "pack_right");
        if (!pack_right || xml_nodes::set_child_text(db, pack_right, "pack_id", pack_id)) return 1;
    }
    return xml_nodes::set_child_text(db, pack_right, "right", std::string(1, right));
}

// Writes the pack_right document to a temp file and attaches it. The file is deleted here only
// when attaching fails.
int attach_pack_right(xml& response, const std::string& folder_path, const std::string& coffer_id,
                      const std::string& pack_id) {
    std::string file;
    if (write_pack_right(folder_path, coffer_id, pack_id, file)) return 1;
    if (handler_support::add_attachment(response, "pack_right", file)) {
        (void)file_delete(file);
        return 1;
    }
    return 0;
}

}  // namespace

// Builds the pack_right answer: coffer, pack, the path as given and the creator, then one user
// entry per member of the coffer with that member's current right. It saves the document encrypted
// to a fresh temp file and sets file_name only on success.
int write_pack_right(const std::string& folder_path, const std::string& coffer_id, const std::string& pack_id,
                     std::string& file_name) {
    std::string creator;
    // An unknown creator is written as an empty created_by rather than failing the answer.
    if (StoreModule::get_pack_creator(coffer_id, pack_id, creator)) creator.clear();
    xml doc;
    if (doc.create(nullptr, "pack_right") ||
        xml_nodes::set_child_text(doc, doc.root(), "coffer_id", coffer_id) ||
        xml_nodes::set_child_text(doc, doc.root(), "pack_id", pack_id) ||
        xml_nodes::set_child_text(doc, doc.root(), "path", folder_path) ||
        xml_nodes::set_child_text(doc, doc.root(), "created_by", creator))
        return 1;
    for (const xml::node* member : xml_nodes::children(authent::coffer_record(coffer_id), "user"))
        if (add_member(doc, coffer_id, member, pack_id, folder_path)) return 1;
    std::string name;
    if (make_temp_file_name(name)) return 1;
    if (xml_save_to_encrypted_file(doc, 0, name.c_str(), DOC_ENCRYPTED, nullptr)) {
        // Keeps the save's error code so the delete cannot replace it before the caller's
        // last_error_or reads it.
        const LastErrorGuard keep;
        (void)file_delete(name);
        return 1;
    }
    file_name = name;
    return 0;
}

// The body fields are read under the request's own command name, so this handler reads the body of
// whichever command routes to it. The path goes into the answer as sent.
int32_t get_pack_right(xml& request, xml& response, unsigned short return_cursor) {
    const std::string command = command_table::request_command(request);
    const std::string pack_id = authent::body_field(request, command.c_str(), "pack_id", PACK_ID_MAX);
    const std::string path = authent::body_field(request, command.c_str(), "path", FOLDER_PATH_MAX);
    if (attach_pack_right(response, path, authent::requester_coffer(request), pack_id))
        return refuse(response, return_cursor, last_error_or(ENGINE_INTERNAL_ERROR));
    return 0;
}

// All checks run before any write. First the attachment and the pack id, then service coffers are
// refused, then the catalog supplies the pack's path and creator, and only then are the marked
// entries checked. Any refusal therefore leaves the database untouched.
int32_t modify_pack_right(xml& request, xml& response, unsigned short return_cursor) {
    const std::string command = command_table::request_command(request);
    const std::string coffer_id = authent::requester_coffer(request);
    const std::string pack_id = authent::body_field(request, command.c_str(), "pack_id", PACK_ID_MAX);
    xml attached;
    if (const int code = authent::load_request_attachment(request, "pack_right", "pack_right", attached))
        return refuse(response, return_cursor, code);
    if (pack_id.empty()) return refuse(response, return_cursor, ENGINE_INCOMPLETE_MESSAGE);
    if (authent::is_operator(coffer_id) || authent::is_support_or_manager(coffer_id))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    // The rights are checked along the path the catalog holds, whatever the request says:
    // a member refused on an enclosing folder could otherwise name "/".
    std::string path;
    if (StoreModule::get_pack_path(coffer_id, pack_id, path))
        return refuse(response, return_cursor, ENGINE_NO_PACK);
    std::string creator;
    if (StoreModule::get_pack_creator(coffer_id, pack_id, creator))
        return refuse(response, return_cursor, ENGINE_NO_PACK);

    std::vector<const xml::node*> changed;
    for (const xml::node* entry : xml_nodes::children(attached.root(), "user"))
        if (is_changed(entry)) changed.push_back(entry);
    if (!may_set(request, changed, pack_id, path, creator))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);

    // From here on, each failure undoes every rights record set so far. The answer is built from
    // the changed database, so it already shows the new rights.
    authent::DatabaseChange change(response, return_cursor);
    for (const xml::node* entry : changed)
        if (set_pack_right(coffer_id, utf8_cut(xml_nodes::child_text(entry, "user_id"), authent::ID_MAX),
                           pack_id, asked_right(entry)))
            return change.undo(ERR_MEMORY);
    if (attach_pack_right(response, path, coffer_id, pack_id)) return change.undo(ERR_WRITE);
    return change.save();
}

}  // namespace AuthentModule
