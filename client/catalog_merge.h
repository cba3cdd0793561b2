// The cached coffer catalog kept up to date in one ordered pass: a pack whose encrypted
// description is unchanged (the same text, or the same digest once decrypted) keeps what
// the cache had of it; new and changed packs are decrypted only when first read
// (pack_descriptions).
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>

namespace DataMan {

// Takes the loaded catalog (root "coffer_catalog"; it is consumed) into the cache. 0, or 1
// with the last error when the cache could not take it (the old cache stays).
[[nodiscard]] int merge_coffer_catalog(xml& loaded);
// The same for a catalog file (an encrypted document with root "coffer_catalog"), taken
// parsed from the engine of this process when it just handed that very file, else read in
// place; the key is checked against the catalog's stamp first. A file that does not load
// changes nothing.
[[nodiscard]] int merge_coffer_catalog_file(const std::string& file);
// The first catalog of a session (no cached catalog is open): the file (an encrypted
// document with root "coffer_catalog") is read straight into the cache, as a merge into an
// empty cache would leave it (taken parsed from the engine as above). The key is checked
// against the catalog's stamp first. 0, or 1 with the last error when the file does not load
// (nothing is cached then).
[[nodiscard]] int load_coffer_catalog(const std::string& file);
// Pack descriptions the current session has decrypted (callers count the difference).
uint64_t pack_decrypt_count();
// Catalog files the current session has read; a catalog the engine of this process handed
// over parsed is not read (callers count the difference).
uint64_t catalog_file_read_count();

}  // namespace DataMan
