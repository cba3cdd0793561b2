// Records leave the engine as attachment files: temporary files holding one document,
// encrypted with the default key. Password codes never leave it.
#include "codec/document_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/handler_support.h"

#include <string>

namespace AuthentModule {
namespace {

// Replaces a non-empty password code in exported user copies; an empty code stays empty.
constexpr const char* MASKED_CODE = "********";
// Exported coffer_right texts are cut to this many characters: a 20-character right keeps its
// first 15.
constexpr std::size_t RIGHT_TEXT_MAX = 15;

// Writes the subtree of the cursor's element into a new temporary file.
int save_export(xml& doc, unsigned short cursor, std::string& file_name) {
    std::string name;
    if (make_temp_file_name(name)) return 1;
    if (xml_save_to_encrypted_file(doc, cursor, name.c_str(), DOC_ENCRYPTED, nullptr)) {
        // Keeps the save's error while the half-written file is deleted, so the caller sees why
        // the save failed.
        const LastErrorGuard keep;
        (void)file_delete(name);
        return 1;
    }
    file_name = name;
    return 0;
}

// Members carry their login error counters whenever their coffer is exported.
void bring_member_counters_up_to_date(xml::node* coffer) {
    // Writes into the stored database, not a copy, so the updated counters stay in the database
    // document. A member with no userstate record or no counter gets "0".
    for (xml::node* member : xml_nodes::children(coffer, "user")) {
        const std::string counter = xml_nodes::child_text(
            authent::userstate_record(xml_nodes::child_text(member, "user_id")), "login_error_counter");
        (void)xml_nodes::set_child_text(database(), member, "login_error_counter",
                                        counter.empty() ? "0" : counter);
    }
}

void mask_password_code(xml& doc, xml::node* user) {
    xml::node* authentication = xml_nodes::child(user, "authentication");
    if (!xml_nodes::child_text(authentication, "password_code").empty())
        (void)xml_nodes::set_child_text(doc, authentication, "password_code", MASKED_CODE);
}

int export_coffers(std::string& file_name) {
    xml& db = database();
    unsigned short cursor = xml::NO_CURSOR;
    // The cursor is closed after the save whatever its result.
    if (db.open_cursor(&cursor, 0, "authent_database/coffers")) return 1;
    const int result = save_export(db, cursor, file_name);
    (void)db.close_cursor(cursor);
    return result;
}

// Returns 1 without adding an attachment when the export fails.
int attach_export(xml& response, const char* type, int (*exporter)(const std::string&, std::string&),
                  const std::string& id) {
    std::string file;
    if (exporter(id, file)) return 1;
    return handler_support::add_attachment(response, type, file);
}

}  // namespace

int export_coffer(const std::string& coffer_id, std::string& file_name) {
    // Both lookups must find the coffer. A missing one fails with ERR_BAD_PARAMETER before any
    // counter is touched.
    xml::node* coffer = authent::coffer_record(coffer_id);
    if (!coffer) return fail(ERR_BAD_PARAMETER);
    bring_member_counters_up_to_date(coffer);
    authent::RecordCursor record(database(), "authent_database/coffers/coffer", "coffer_id", coffer_id);
    if (!record.found()) return fail(ERR_BAD_PARAMETER);
    return save_export(database(), record.cursor(), file_name);
}

int export_user(const std::string& user_id, std::string& file_name) {
    authent::RecordCursor record(database(), "authent_database/users/user", "user_id", user_id);
    if (!record.found()) return fail(ERR_BAD_PARAMETER);
    // The code is masked in a copy: the stored record never changes for an export.
    xml copy;
    // Builds a separate document with root "user" holding the copied record, which is then masked
    // and saved from cursor 0.
    if (copy.create(nullptr, "user") || copy.copy_element(0, "user", database(), record.cursor(), "user"))
        return 1;
    mask_password_code(copy, copy.root());
    return save_export(copy, 0, file_name);
}

int export_user_rights(const std::string& user_id, std::string& file_name) {
    xml rights;
    // Builds a "rights" document with the user_id and one user_rights child for each database
    // entry of that user. Only user_id, coffer_id, the two flags and the cut coffer_right are
    // copied into each child.
    if (rights.create(nullptr, "rights") ||
        xml_nodes::set_child_text(rights, rights.root(), "user_id", user_id))
        return 1;
    for (xml::node* entry :
         xml_nodes::children(xml_nodes::child(database().root(), "rights"), "user_rights")) {
        if (xml_nodes::child_text(entry, "user_id") != user_id) continue;
        xml::node* copy = xml_nodes::add(rights, rights.root(), "user_rights");
        std::string coffer_right = xml_nodes::child_text(entry, "coffer_right");
        if (coffer_right.size() > RIGHT_TEXT_MAX) coffer_right.resize(RIGHT_TEXT_MAX);
        // Normalises a flag through read_bool, so "true" or "Y" export as "yes" and anything else,
        // including a missing child, as "no".
        auto flag = [&](const char* name) {
            return xml::read_bool(xml_nodes::child_text(entry, name).c_str()) ? "yes" : "no";
        };
        if (!copy || xml_nodes::set_child_text(rights, copy, "user_id", user_id) ||
            xml_nodes::set_child_text(rights, copy, "coffer_id", xml_nodes::child_text(entry, "coffer_id")) ||
            xml_nodes::set_child_text(rights, copy, "admin_right", flag("admin_right")) ||
            xml_nodes::set_child_text(rights, copy, "key_manager_right", flag("key_manager_right")) ||
            xml_nodes::set_child_text(rights, copy, "coffer_right", coffer_right))
            return 1;
    }
    return save_export(rights, 0, file_name);
}

int attach_data(xml& response, const std::string& type, const std::string& coffer_id,
                const std::string& user_id) {
    // Attaches two files, the user and then the user's rights. When the first export fails, the
    // second is not tried.
    if (type == "user")
        return attach_export(response, "user", &export_user, user_id) ||
               attach_export(response, "user_rights", &export_user_rights, user_id);
    if (type == "coffer") return attach_export(response, "coffer", &export_coffer, coffer_id);
    // The coffers list ignores both ids.
    if (type == "coffers") {
        std::string file;
        return export_coffers(file) || handler_support::add_attachment(response, "coffers", file);
    }
    // An unknown type attaches nothing and still answers 0.
    return 0;
}

}  // namespace AuthentModule
