/*
 * Reads, writes and updates a PasswordRecord as the child elements of a "password_file" document,
 * each field found by its element name under the root. Reading turns a document without a root
 * into an empty record and refuses any other root with ERR_BAD_DATA. Writing creates the root when
 * absent and sets every field. Updating builds a second document from the stored one and sets only
 * the fields whose text differs, reporting through changed whether any did.
 */
#include "client/password_record.h"

#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"

#include <cstring>
#include <string_view>

namespace DataMan {
namespace {

using node = xml::node;

constexpr const char* USER_NAME = "user_name";
constexpr const char* PASSWORD = "password";
constexpr const char* PASSPHRASE = "passphrase";
constexpr const char* EXPIRY_DATE = "expiry_date";
constexpr const char* NOTES = "notes";

// A null root or a root without a name is not a record.
bool is_record_root(const node* root) {
    return root && root->name && std::strcmp(root->name, PASSWORD_FILE_ROOT) == 0;
}

// An absent child reads as empty text, which both reading and the comparison in set_if_different
// rely on.
std::string_view field(const node* root, const char* name) {
    return xml_nodes::text_view(xml_nodes::child(root, name));
}

// The root of a record's document: made when the document has none, refused when it is
// another kind of document.
node* record_root(xml& document) {
    // A document with no root gets one; if create fails, null is returned with its error.
    if (!document.root() && document.create(nullptr, PASSWORD_FILE_ROOT)) return nullptr;
    if (!is_record_root(document.root())) {
        (void)fail(ERR_BAD_DATA);
        return nullptr;
    }
    return document.root();
}

// Sets the field only when its text is another one; an absent field counts as empty.
int set_if_different(xml& document, node* root, const char* name, const char* value, bool& changed) {
    // The string_view comparison treats an absent element and "" alike, so an empty value for a
    // missing field writes nothing and leaves changed false.
    if (field(root, name) == value) return 0;
    changed = true;
    return xml_nodes::set_child_text(document, root, name, value);
}

}  // namespace

int read_password_record(const xml& document, PasswordRecord& record) {
    // Reset first, so a document without a root yields all-empty fields and no expiry date.
    record = PasswordRecord{};
    const node* root = document.root();
    if (!root) return 0;
    if (!is_record_root(root)) return fail(ERR_BAD_DATA);
    record.user_name = field(root, USER_NAME);
    record.password.assign(field(root, PASSWORD));
    record.passphrase.assign(field(root, PASSPHRASE));
    // The date is taken whenever the element exists, even with empty text, so a cleared date stays
    // distinct from one never set.
    if (xml_nodes::child(root, EXPIRY_DATE)) record.expiry_date = std::string(field(root, EXPIRY_DATE));
    record.notes = field(root, NOTES);
    return 0;
}

int write_password_record(xml& document, const PasswordRecord& record) {
    node* root = record_root(document);
    if (!root) return 1;
    // The first failing set stops the chain and returns 1; fields already set stay written.
    if (xml_nodes::set_child_text(document, root, USER_NAME, record.user_name) ||
        xml_nodes::set_child_text(document, root, PASSWORD, record.password.c_str()) ||
        xml_nodes::set_child_text(document, root, PASSPHRASE, record.passphrase.c_str()) ||
        xml_nodes::set_child_text(document, root, NOTES, record.notes))
        return 1;
    if (record.expiry_date)
        return xml_nodes::set_child_text(document, root, EXPIRY_DATE, *record.expiry_date);
    // A record without a date removes any date left in a reused document.
    if (node* old = xml_nodes::child(root, EXPIRY_DATE)) xml_nodes::remove(document, root, old);
    return 0;
}

int update_password_record(xml& stored, const PasswordRecord& record, xml& updated, bool& changed) {
    changed = false;
    if (!is_record_root(stored.root())) return fail(ERR_BAD_DATA);
    if (updated.create(nullptr, PASSWORD_FILE_ROOT) ||
        updated.copy_element(0, PASSWORD_FILE_ROOT, stored, 0, PASSWORD_FILE_ROOT))
        return 1;
    node* root = updated.root();
    // A record without a date compares as "", so a stored date is emptied rather than its element
    // removed.
    const char* expiry = record.expiry_date ? record.expiry_date->c_str() : "";
    // changed is set before each write, so it can be true even when a later set fails and 1 is
    // returned.
    return set_if_different(updated, root, USER_NAME, record.user_name.c_str(), changed) ||
           set_if_different(updated, root, PASSWORD, record.password.c_str(), changed) ||
           set_if_different(updated, root, PASSPHRASE, record.passphrase.c_str(), changed) ||
           set_if_different(updated, root, EXPIRY_DATE, expiry, changed) ||
           set_if_different(updated, root, NOTES, record.notes.c_str(), changed);
}

}  // namespace DataMan
