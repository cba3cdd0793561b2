// A new store from an init document (root "init"): the program's home folder, one to three
// container folders, and the first files of store "00" written straight into each
// container: the store catalog, the authentication database, the empty user-state table
// and, when the document names one, the first coffer catalog. Runs before the engine
// starts and without a loaded store catalog.
#pragma once

#include "core/xml_document.h"

#include <string_view>

// 0 on success; 1 with the last error after the message box of the failure. Every folder
// it made is deleted again on a failure; folders that were there before are left alone.
// The users' clear passwords become password codes and are written nowhere else.
[[nodiscard]] int init_store_from_document(xml* init_document);

// True when every byte is an ASCII letter or digit (the empty text too).
bool is_alphanumeric(std::string_view text);
