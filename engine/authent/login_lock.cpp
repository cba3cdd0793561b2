/*
 * Decides from the user-state record whether a user is locked after failed logins and until when.
 * locked_until first checks the record's login_error_counter, then takes the newest recorded login
 * whose status counts, and adds the lock minutes read from the settings. A counter at 3 with the
 * newest counted refusal at 10:00 and 15 lock minutes gives 10:15 at any time before then, and 0
 * from 10:15 on.
 */
#include "engine/authent/login_lock.h"

#include "codec/settings.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"

#include <charconv>
#include <string>

namespace authent {
namespace {

// A refusal that counts towards the lock.
bool is_counted_refusal(const xml::node* login) {
    // A code is counted when it is one of the two codes login's "counted" path records.
    const int code = xml::read_int(xml_nodes::child_text(login, "status_code").c_str());
    return code == ENGINE_INVALID_PASSWORD || code == ENGINE_NO_COFFER_ACCESS;
}

// The time of the newest counted refusal, or 0 when none is recorded.
Timestamp newest_refusal(const xml::node* record) {
    Timestamp newest = 0;
    for (const xml::node* login : xml_nodes::children(record, "login")) {
        const std::string logged_on = xml_nodes::child_text(login, "logged_on");
        // Entries without a time or with any other status are skipped, so refusals for a lock or a
        // suspension never move the newest time.
        if (logged_on.empty() || !is_counted_refusal(login)) continue;
        const Timestamp at = time_parse(logged_on);
        if (at > newest) newest = at;
    }
    return newest;
}

}  // namespace

int login_lock_minutes() {
    const LastErrorGuard keep;
    std::u16string value;
    // Unset, or a failed lookup, gives the default.
    if (settings_get_string("LoginLockMinutes", value)) return DEFAULT_LOGIN_LOCK_MINUTES;
    const std::string text = utf16_to_utf8(value);
    int minutes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    // "20" gives 20; "", "20x" and "-5" give the default. A value of 0 disables the lock, since
    // every difference in time is then at least 0 seconds.
    if (error != std::errc() || end != text.data() + text.size() || minutes < 0)
        return DEFAULT_LOGIN_LOCK_MINUTES;
    return minutes;
}

bool is_locked(const xml::node* record, Timestamp now) {
    return locked_until(record, now) != 0;
}

Timestamp locked_until(const xml::node* record, Timestamp now) {
    const std::string counter = xml_nodes::child_text(record, "login_error_counter");
    // An empty or missing counter, or one below 3, never locks, whatever the entries say.
    if (counter.empty() || xml::read_int(counter.c_str()) < LOGIN_ERRORS_TO_LOCK) return 0;
    const Timestamp newest = newest_refusal(record);
    if (!newest) return 0;
    const int64_t lock_seconds = static_cast<int64_t>(login_lock_minutes()) * 60;
    // The lock ends exactly when the difference reaches lock_seconds.
    if (time_diff_seconds(now, newest) >= lock_seconds) return 0;
    Timestamp until = newest;
    time_add_seconds(until, lock_seconds);
    return until;
}

}  // namespace authent
