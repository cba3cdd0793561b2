// The pack of a password file (DataMan::PackSubtype::password_file): one member,
// "password_file.xml", the "password_file" document encrypted under the default key. The document is written
// only into a private work folder (0700) of the temporary folder and removed with it on every path, and a
// document read back from a pack is loaded and its file removed at once.
#pragma once

#include "client/password_record.h"
#include "codec/progress.h"

#include <string>

class xml;

namespace DataMan {

constexpr const char* PASSWORD_FILE_MEMBER = "password_file.xml";

// Builds the pack file of the document under the title into a new temporary file (its path
// in pack_file), with the coffer key and the progress callback. A failure leaves neither
// the pack nor the document on disk.
[[nodiscard]] int build_password_file_pack(const std::string& pack_id, const std::string& title,
                                           xml& document, std::string& pack_file, ProgressCallback progress);

// Loads the extracted "password_file.xml" (root "password_file") and removes the file,
// whether or not it loaded.
[[nodiscard]] int take_password_file(const std::string& path, xml& document);

}  // namespace DataMan
