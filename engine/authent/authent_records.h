// The steps the authentication handlers share: finding records of the two documents by
// the exact text of their key children (never by building a path from outside values),
// reading request fields and attached documents, and taking a document back to where it
// was when a save fails. Refusals and attachments are engine/handler_support's.
#pragma once

#include "core/secret.h"
#include "core/xml_document.h"
#include "engine/handler_support.h"

#include <cstddef>
#include <string>

namespace authent {

// Ids and login names are read as at most this many bytes.
constexpr std::size_t ID_MAX = 16;
// Password codes: the Base64 text of a SHA-1 digest.
constexpr std::size_t PASSWORD_CODE_LENGTH = 28;

// Records of the authentication database; null when absent.
xml::node* coffer_record(const std::string& coffer_id);
xml::node* user_record(const std::string& user_id);
xml::node* member_record(const xml::node* coffer, const std::string& user_id);
xml::node* rights_record(const std::string& user_id, const std::string& coffer_id);
// The user's record in the user-state table; null when absent.
xml::node* userstate_record(const std::string& user_id);
// The same, appended with only "user_id" when absent (null without memory).
xml::node* userstate_record_or_new(const std::string& user_id);

using handler_support::body_field;
// The same for a password code.
Secret body_secret(xml& request, const char* command, const char* field, std::size_t max);
// The text of the named child, for a password code.
Secret child_secret(const xml::node* parent, const char* name);
using handler_support::requester_coffer;
using handler_support::requester_user;

// Loads the request's attachment of that type, which must have that root: 0, or the
// refusal code (the attachment missing or not one of the engine's temporary files, or not
// loading).
int load_request_attachment(xml& request, const char* type, const char* root, xml& doc);

// A cursor on the first element of list_path (from the root) whose child key holds
// exactly value; closed with the object. Paths through it start with the record's name.
class RecordCursor {
public:
    RecordCursor(xml& doc, const char* list_path, const char* key, const std::string& value);
    // The same with two key children, both matching.
    RecordCursor(xml& doc, const char* list_path, const char* key1, const std::string& value1,
                 const char* key2, const std::string& value2);
    ~RecordCursor();
    RecordCursor(const RecordCursor&) = delete;
    RecordCursor& operator=(const RecordCursor&) = delete;
    bool found() const { return cursor_ != xml::NO_CURSOR; }
    unsigned short cursor() const { return cursor_; }

private:
    xml& doc_;
    unsigned short cursor_ = xml::NO_CURSOR;
};

// The whole text of a document, taken before a change so that the change can be undone
// when saving it fails: appended records go as well as changed ones.
class DocumentSnapshot {
public:
    explicit DocumentSnapshot(xml& doc);
    ~DocumentSnapshot();
    DocumentSnapshot(const DocumentSnapshot&) = delete;
    DocumentSnapshot& operator=(const DocumentSnapshot&) = delete;
    // Puts the document back as it was. The last error is kept.
    void restore();

private:
    xml& doc_;
    Secret text_;  // it holds password codes
};

}  // namespace authent
