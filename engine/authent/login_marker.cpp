/*
 * Builds the marker path from the Authent home directory and the program name, and tests whether
 * it exists.
 */
#include "engine/authent/login_marker.h"

#include "engine/config.h"

#include <sys/stat.h>

namespace authent {

std::string login_disabled_marker() {
    return config().get("module[name=Authent]/home_dir") + "/" + config().get("program/name") +
           ".login_disabled";
}

bool logins_disabled() {
    struct stat st {};
    // lstat succeeds for any entry at that path, including a link or a directory.
    return lstat(login_disabled_marker().c_str(), &st) == 0;
}

}  // namespace authent
