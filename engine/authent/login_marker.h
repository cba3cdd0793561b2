// Logins are disabled while a marker file exists: "<Authent home>/<program name>.login_disabled".
// Only the operator logs in then; "enable_logins" makes and removes it.
#pragma once

#include <string>

namespace authent {

std::string login_disabled_marker();
bool logins_disabled();

}  // namespace authent
