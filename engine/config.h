// The engine configuration: one process-wide document built at start-up from the primary
// container path, the program name and the holder's name, and the logged-in user's
// credentials. Reading it before it is built is fatal.
#pragma once

#include "core/secret.h"
#include "core/trace.h"
#include "core/xml_document.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Config {
public:
    // A credential slot holds at most this many characters (UTF-8: up to four bytes each).
    static constexpr std::size_t CREDENTIAL_CHARACTERS = 16;
    // Bytes of a slot, its terminator included: what get_credentials' buffers must hold.
    static constexpr std::size_t CREDENTIAL_SIZE = CREDENTIAL_CHARACTERS * 4 + 1;
    // Longest key Config::get formats.
    static constexpr std::size_t KEY_MAX = 378;

    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // (Re)builds the document and creates the Log, Control and State folders under
    // <system temp folder>/<home name>; installs the trace's log folder. Returns 0 or 1.
    [[nodiscard]] int create_default(const char* program_name, const char* home_name, const char* holder_name,
                                     const char* primary_container_path);

    // The text at "Config/" + the formatted key; empty when there is none.
    std::string get(const char* format, ...) const COFFERETTE_PRINTF(2, 3);

    // Each given text goes into its slot, cut to 16 characters (never inside one); null
    // keeps the slot.
    void set_credentials(const char* coffer_login_name, const char* user_login_name, const char* user_id,
                         const char* password);
    // True when the text goes into a slot whole (16 characters or fewer): a password cut
    // there would no longer open the key file made under the whole one.
    static bool fits_credential_slot(std::string_view text);
    // Copies each name slot into the buffer given for it (CREDENTIAL_SIZE bytes each, or null).
    void get_credentials(char* coffer_login_name, char* user_login_name, char* user_id) const;
    // The password slot, as a secret of its own.
    Secret get_password() const;
    // Wipes the password slot: at logout, and with the object at exit.
    void wipe_password();

    // The folder of the trace and the day logs: the Log module's home, else the program's
    // home; empty before create_default.
    std::string log_folder() const;
    // The modules' folders, in module order (a folder shared by modules once); none before
    // create_default.
    std::vector<std::string> module_folders() const;

private:
    // The configuration tests edit the document to build the cases create_default never makes.
    friend struct config_test_access;

    mutable xml document_;
    char coffer_login_name_[CREDENTIAL_SIZE] = {};
    char user_login_name_[CREDENTIAL_SIZE] = {};
    char user_id_[CREDENTIAL_SIZE] = {};
    Secret password_;
};

// The process-wide configuration (constructed before main, destroyed at exit).
Config& config();
void construct_config();
void destroy_config();
