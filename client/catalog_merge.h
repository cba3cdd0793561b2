// The cached coffer catalog kept up to date in one ordered pass: a pack whose encrypted
// description is unchanged (same key and same digest) keeps its decrypted description,
// so only new and changed packs are decrypted.
#pragma once

#include "core/xml_document.h"

#include <cstdint>

namespace DataMan {

// Takes the loaded catalog (root "coffer_catalog"; it is consumed) into the cache. 0, or 1
// with the last error when the cache could not take it (the old cache stays).
[[nodiscard]] int merge_coffer_catalog(xml& loaded);
// Pack descriptions the current session decrypted since the last reset.
uint64_t pack_decrypt_count();
void reset_pack_decrypt_count();

}  // namespace DataMan
