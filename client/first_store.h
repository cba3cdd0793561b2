// The first store of a new installation, made without any window: one coffer
// ("Cofferette") and one user in store "00" over one to three container folders, with a
// fresh coffer key, the user's key file under the password, the engine configuration and
// the first coffer catalog carrying the key's stamp. The setup dialog validates the
// fields and probes the folders before it calls this.
#pragma once

#include "core/secret.h"

#include <string>
#include <vector>

// The coffer and program name of the desktop edition.
constexpr const char* FIRST_STORE_COFFER = "Cofferette";

struct FirstStoreSettings {
    std::string name;        // the holder's and the user's full name
    std::string login_name;  // also the user id
    Secret password;
    // The folders the user picked, the main one first (one to three).
    std::vector<std::string> folders;
    // The program's home folder (the temporary folder and "Cofferette").
    std::string home_dir;
};

// Makes the store and configures the engine on its main container (whose path goes to
// primary_container). The login name "admin" is refused (ERR_BAD_PARAMETER): that user
// would get no right to write packs. The password and the folders must pass the checks of
// setup_checks (their codes). 0, or 1 with the last error; a store made before a later step
// failed is left for the caller to remove.
[[nodiscard]] int create_first_store(const FirstStoreSettings& settings, std::string& primary_container);
