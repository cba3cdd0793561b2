/*
 * Finds records in the authentication database and the user-state table by the exact text of key
 * children, turns request fields into Secret values, and loads attached documents. RecordCursor
 * opens a cursor on a matched list element and closes it with the object. DocumentSnapshot keeps
 * the document's compact text when it is made, and restore parses that text back. Every lookup
 * returns null for an empty id before it searches.
 */
#include "engine/authent/authent_records.h"

#include "codec/document_file.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"

namespace authent {
namespace {

xml::node* list_of(xml& doc, const char* name) {
    return xml_nodes::child(doc.root(), name);
}

}  // namespace

xml::node* coffer_record(const std::string& coffer_id) {
    // Because of this early return, a coffer whose "coffer_id" is empty or missing can never be
    // found.
    if (coffer_id.empty()) return nullptr;
    return xml_nodes::find_by_child(list_of(AuthentModule::database(), "coffers"), "coffer", "coffer_id",
                                    coffer_id);
}

xml::node* user_record(const std::string& user_id) {
    if (user_id.empty()) return nullptr;
    return xml_nodes::find_by_child(list_of(AuthentModule::database(), "users"), "user", "user_id", user_id);
}

xml::node* member_record(const xml::node* coffer, const std::string& user_id) {
    if (user_id.empty()) return nullptr;
    return xml_nodes::find_by_child(coffer, "user", "user_id", user_id);
}

xml::node* rights_record(const std::string& user_id, const std::string& coffer_id) {
    if (user_id.empty() || coffer_id.empty()) return nullptr;
    // A linear scan returns the first "user_rights" entry whose user and coffer ids both match;
    // later duplicates are never reached.
    for (xml::node* entry : xml_nodes::children(list_of(AuthentModule::database(), "rights"), "user_rights"))
        if (xml_nodes::child_text(entry, "user_id") == user_id &&
            xml_nodes::child_text(entry, "coffer_id") == coffer_id)
            return entry;
    return nullptr;
}

xml::node* userstate_record(const std::string& user_id) {
    if (user_id.empty()) return nullptr;
    return xml_nodes::find_by_child(AuthentModule::userstate().root(), "user", "user_id", user_id);
}

xml::node* userstate_record_or_new(const std::string& user_id) {
    if (xml::node* record = userstate_record(user_id)) return record;
    xml& table = AuthentModule::userstate();
    // Without a root (before init or after end), nothing is appended and the result is null.
    xml::node* record = table.root() ? xml_nodes::add(table, table.root(), "user") : nullptr;
    if (!record || xml_nodes::set_child_text(table, record, "user_id", user_id)) return nullptr;
    return record;
}

Secret body_secret(xml& request, const char* command, const char* field, std::size_t max) {
    std::string text = body_field(request, command, field, max);
    Secret secret;
    secret.take(text);
    return secret;
}

Secret child_secret(const xml::node* parent, const char* name) {
    std::string text = xml_nodes::child_text(parent, name);
    Secret secret;
    secret.take(text);
    return secret;
}

int load_request_attachment(xml& request, const char* type, const char* root, xml& doc) {
    // The guard keeps the caller's last error through the lookup and the load, so the returned
    // code is the only result.
    const LastErrorGuard keep;
    std::string file;
    // A named file that is gone is missing, not corrupted.
    if (handler_support::request_attachment(request, type, file) || file.empty() || !path_exists(file))
        return ENGINE_ATTACHMENT_MISSING;
    // A file that is present but does not load, or does not have the wanted root, counts as
    // corrupted rather than missing.
    return xml_load_from_encrypted_file(doc, nullptr, file.c_str(), root, nullptr) == 0
               ? 0
               : ENGINE_ATTACHMENT_CORRUPTED;
}

RecordCursor::RecordCursor(xml& doc, const char* list_path, const char* key, const std::string& value)
    : RecordCursor(doc, list_path, key, value, nullptr, std::string()) {}

RecordCursor::RecordCursor(xml& doc, const char* list_path, const char* key1, const std::string& value1,
                           const char* key2, const std::string& value2)
    : doc_(doc) {
    // A document with no root leaves cursor_ at NO_CURSOR, so found() is false.
    if (!doc.root()) return;
    const LastErrorGuard keep;
    unsigned short walker = xml::NO_CURSOR;
    // The walker starts at the root and find or find2 moves it to the matching element. The kept
    // cursor is opened from there, and the walker is always closed afterwards.
    if (doc.open_cursor(&walker, 0, doc.root()->name) == 0) {
        const int missed = key2 ? doc.find2(walker, list_path, key1, value1.c_str(), key2, value2.c_str())
                                : doc.find(walker, list_path, key1, value1.c_str());
        if (missed == 0 && doc.open_cursor(&cursor_, walker, list_path) != 0) cursor_ = xml::NO_CURSOR;
        (void)doc.close_cursor(walker);
    }
}

RecordCursor::~RecordCursor() {
    // The cursor is closed only while the document still reports it open.
    if (cursor_ != xml::NO_CURSOR && doc_.is_cursor_open(cursor_)) (void)doc_.close_cursor(cursor_);
}

DocumentSnapshot::DocumentSnapshot(xml& doc) : doc_(doc) {
    // Only memory can fail here; an empty snapshot then restores nothing.
    if (doc.root()) (void)doc.to_string(0, nullptr, text_.str(), xml::TEXT_COMPACT);
}

DocumentSnapshot::~DocumentSnapshot() = default;

void DocumentSnapshot::restore() {
    // If the document had no root when the snapshot was taken, or serialising it failed, the text
    // is empty and restore leaves the changed document as it is.
    if (text_.empty()) return;
    const LastErrorGuard keep;
    (void)doc_.parse(nullptr, text_.c_str());  // the document's own text: it parses
}

}  // namespace authent
