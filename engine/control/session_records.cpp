/*
 * Record matching and number reading shared by the session and mailbox documents.
 */
#include "engine/control/session_records.h"

#include <charconv>

namespace session_records {

bool matches(const xml::node* record, const std::string& coffer_id, const std::string& user_id) {
    if (!coffer_id.empty())
        return xml_nodes::child_text(record, "coffer_id") == coffer_id &&
               (user_id.empty() || xml_nodes::child_text(record, "user_id") == user_id);
    // A user id alone matches that user in any coffer; two empty ids match nothing.
    if (!user_id.empty()) return xml_nodes::child_text(record, "user_id") == user_id;
    return false;
}

int64_t number(const xml::node* record, const char* name) {
    const std::string text = xml_nodes::child_text(record, name);
    int64_t value = 0;
    // A leading digit prefix counts: "42s" gives 42; "+5" or an out-of-range value gives 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

}  // namespace session_records
