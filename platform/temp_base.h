// The program's private temporary base: ${TMPDIR:-/tmp}/cofferette-<uid>, or the folder
// named by COFFERETTE_TMP_DIR. Decrypted content passes through here, so the folder must
// be ours alone: a real folder (not a link), owned by this user, mode 0700.
#pragma once

#include <string>

// The checked base folder, created when missing. 1 and errno when it cannot be created,
// is not a folder (a link: ENOTDIR) or belongs to someone else (EPERM).
[[nodiscard]] int temp_base_dir(std::string& out);

// Where the base is, without creating or checking it (to decide how private a new file
// or folder must be).
std::string temp_base_path();
