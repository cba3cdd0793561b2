// The lock of a user after repeated failed logins. Three failed password or membership
// checks in a row lock the user; the lock ends by itself once the newest of those
// refusals, as the user-state table records it, is older than the setting
// "LoginLockMinutes" (15 when unset), so a few typos never lock a user out for good.
#pragma once

#include "core/time_value.h"
#include "core/xml_document.h"

namespace authent {

// Failed logins that lock the user.
constexpr int LOGIN_ERRORS_TO_LOCK = 3;
constexpr int DEFAULT_LOGIN_LOCK_MINUTES = 15;

// The setting's value; the default when it is unset or not a number of minutes.
int login_lock_minutes();
// True while the user-state record locks its user at the time now.
bool is_locked(const xml::node* userstate_record, Timestamp now);
// When the lock ends (UTC); 0 when the record does not lock its user now.
Timestamp locked_until(const xml::node* userstate_record, Timestamp now);

}  // namespace authent
