// Matching and reading the records of "ActiveUsers" and "Mailboxes", by exact byte
// comparison of their texts.
#pragma once

#include "core/xml_nodes.h"

#include <string>

namespace session_records {

// With a coffer id: its "coffer_id" equals it and, with a user id too, its "user_id" as
// well; with only a user id: its "user_id" equals it; with neither: no match.
bool matches(const xml::node* record, const std::string& coffer_id, const std::string& user_id);

// The decimal number in the named child; 0 when absent or not a number.
int64_t number(const xml::node* record, const char* name);

}  // namespace session_records
