// Passwords live in the authentication database and the key files: a change of them that
// some containers missed leaves those containers with the replaced passwords. A start that
// finds only such older copies must not let a replaced password open the store.
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace StoreHandler {

// The settings value that remembers the main store's identity and, at the last write of its
// authentication database or a key file, the generation of the oldest copy that took it.
constexpr const char* PASSWORD_CHANGE_SETTING = "StorePasswordGeneration";

// Whether the store file holds passwords: the authentication database or a key file.
bool holds_passwords(const std::string& name);
// After a write of such a file into the store, done, that the containers `took` took: the
// setting takes the store's identity and the generation of the oldest container that did not
// miss a write, and the records of the containers that missed it say so to every account.
void remember_password_change(xml& doc, int store, const std::vector<int>& took);
// Whether copies of the store `identity` whose newest generation is `newest` may predate the
// last password change remembered.
bool passwords_may_be_replaced(const std::string& identity, uint64_t newest);

// The folder of the newer copy that a login would need, when the copies open may hold
// replaced passwords; empty when their passwords hold. Set at a read-only start.
const std::string& replaced_passwords_holder();
void note_replaced_passwords(const std::string& folder);

}  // namespace StoreHandler
