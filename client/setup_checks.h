// The rules a new store's settings and a new password must meet, in one place for every
// caller that makes a store or sets a password: the setup dialog, the command line, the
// password change and the login.
#pragma once

#include "core/text_ids.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t PASSWORD_MIN_CHARACTERS = 6;
// The engine keeps the password in a slot of this many characters and opens the key file
// with what the slot holds: a longer password would make a store whose every write fails.
constexpr std::size_t PASSWORD_MAX_CHARACTERS = 16;

// The holder's and first user's full name: 1 with TEXT_NAME_MANDATORY when empty, with
// ERR_BUFFER_LENGTH when longer than HOLDER_NAME_MAX bytes.
constexpr std::size_t HOLDER_NAME_MAX = 40;
[[nodiscard]] int check_holder_name(const std::string& name);
// The first user's login name: lowercase ASCII letters, digits and single underscores, at
// most LOGIN_NAME_MAX_CHARACTERS; never "admin", who would get no right to write packs.
// 1 with TEXT_LOGIN_MANDATORY when empty, with TEXT_ILLEGAL_LOGIN otherwise.
constexpr std::size_t LOGIN_NAME_MAX_CHARACTERS = 16;
[[nodiscard]] int check_login_name(const std::string& login);
// The folders picked for a new store: 1 with TEXT_MAIN_CONTAINER_MANDATORY for none, with
// ERR_BAD_PARAMETER for more than three.
[[nodiscard]] int check_container_count(const std::vector<std::string>& folders);
// A new store is never made over an existing container, which it would overwrite: 1 with
// TEXT_FOLDER_UNUSABLE (the main folder) or TEXT_SECONDARY_HAS_CONTAINER (another) when a
// folder picked already holds a container folder (CONTAINER_FOLDER_NAME); `refused` is then its index.
[[nodiscard]] int check_no_existing_container(const std::vector<std::string>& folders, int& refused);

// The one rule for a new password, whichever front end sets it: PASSWORD_MIN_CHARACTERS to
// PASSWORD_MAX_CHARACTERS characters, each an ASCII letter or digit (what the desktop's
// password fields let through). 1 with TEXT_PASSWORD_TOO_SHORT, TEXT_PASSWORD_TOO_LONG or
// TEXT_PASSWORD_CHARACTERS.
[[nodiscard]] int check_new_password(std::string_view password);
bool is_new_password_character(char32_t c);
// A password given to log in or change from, which an earlier rule may have let hold other
// characters: 1 with TEXT_PASSWORD_TOO_LONG when it is longer than the engine can hold.
[[nodiscard]] int check_password_fits(std::string_view password);
// Whether a password given to log in may hold the character: anything but the control
// characters, which no front end could ever have set (a line break ends it).
bool is_existing_password_character(char32_t c);
// The text of a refusal of check_new_password or check_password_fits, its limit filled in.
std::string password_rule_message(int code);

// A folder as typed or given on a command line made absolute: a relative one is taken from
// the current folder, and "." and ".." steps are settled by name. Empty for an empty text
// or when the current folder cannot be had.
std::string absolute_folder(const std::string& folder);

// A folder typed into a dialog: a relative one would be taken from wherever the program
// happened to start, so it is refused (1 with TEXT_FOLDER_NOT_ABSOLUTE). Empty is no folder.
[[nodiscard]] int check_typed_folder(const std::string& typed);

// The container folders of a new store: CONTAINER_FOLDER_NAME inside each folder picked
// (made absolute), the main one first. 1 with the reason when one of them is refused:
// TEXT_FOLDER_GIVEN_TWICE for the same place as an earlier one (also through another
// spelling or a link), TEXT_FOLDER_INSIDE_CONTAINER for one inside or around an earlier one,
// TEXT_FOLDER_UNUSABLE for no clean absolute path or the engine's home folder; `refused` is
// then the index of the folder to name.
[[nodiscard]] int new_store_containers(const std::vector<std::string>& folders, const std::string& home_dir,
                                       std::vector<std::string>& containers, int& refused);

// A folder picked for one more container of a running store, checked alike by every front
// end before the engine is asked, so each refusal names its reason: `container` is
// CONTAINER_FOLDER_NAME inside it and `missing` the folders still to make on the way,
// outermost first (a front end asks before it makes more than the folder picked and its
// container). 1 with TEXT_CONTAINER_PATH_MANDATORY for no folder, TEXT_FOLDER_NOT_ABSOLUTE
// for a relative one, TEXT_FOLDER_IS_CONTAINER for the place of one of the store's
// containers (also under another spelling or through a link), TEXT_FOLDER_INSIDE_CONTAINER
// for one inside or around one, TEXT_FOLDER_UNUSABLE for the engine's home or no clean
// path, TEXT_FOLDER_NOT_WRITABLE when no container folder can be made there (the probe
// leaves nothing behind).
struct NewContainerPlace {
    std::string container;
    std::vector<std::string> missing;
};
[[nodiscard]] int check_new_container_folder(const std::string& folder,
                                             const std::vector<std::string>& containers,
                                             NewContainerPlace& place);
// Whether making these missing folders (missing_folders of a container) makes folders above
// the one picked as well.
bool makes_parent_folders(const std::vector<std::string>& missing);
