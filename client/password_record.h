// One stored password, typed: the "password_file" document a password-file pack holds. The
// password and the pass phrase stay in `Secret`s between the document and the caller; they
// are never copied into a plain string on the way. Fields are read and written in place, so
// a document keeps the order of its elements and any element this program does not know.
#pragma once

#include "core/secret.h"

#include <optional>
#include <string>

class xml;

namespace DataMan {

constexpr const char* PASSWORD_FILE_ROOT = "password_file";

struct PasswordRecord {
    std::string user_name;
    Secret password;
    Secret passphrase;
    // The stored time text. A document without "expiry_date" has none; one that had its date
    // cleared holds it empty.
    std::optional<std::string> expiry_date;
    std::string notes;
};

// The record of the document; a field it lacks reads as empty. 1 (ERR_BAD_DATA) when the
// document is not a "password_file".
[[nodiscard]] int read_password_record(const xml& document, PasswordRecord& record);

// Writes every field of a record being made into the document, first made with the root
// "password_file" when it has none: "user_name", "password", "passphrase" and "notes", then
// "expiry_date" when the record has one (a document's old one goes when it has none).
[[nodiscard]] int write_password_record(xml& document, const PasswordRecord& record);

// The stored record changed to the one given: updated is a copy of stored in which each field
// that differs is set (an absent field and an empty one do not differ), in the order user
// name, password, pass phrase, expiry date, notes. changed tells whether any did.
[[nodiscard]] int update_password_record(xml& stored, const PasswordRecord& record, xml& updated,
                                         bool& changed);

}  // namespace DataMan
