// The encrypted description that rename and folder requests attach (type "pack_info"): a
// "pack_info" document with the title set, in compact text, encrypted under the coffer key
// into Base64 and written, without a NUL, into a new temporary file.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace DataMan {

// Sets "pack_info/title" of the description (made with the root "pack_info" when empty)
// and writes the attachment file; file is its path. 1 with the last error when no coffer
// key is held or the file cannot be written (nothing is left behind).
[[nodiscard]] int write_pack_info_attachment(xml& info, const std::string& title, std::string& file);

}  // namespace DataMan
