// The coffer catalog a response hands to a client of this process: the view file the engine
// made for the request it is answering, with the parsed catalog that file holds. The client
// of the same process takes the parsed catalog instead of reading, checking, decrypting and
// parsing the file again. It is kept only for the request just answered, and taken only
// while the file is the very file the view was made as (device, inode, size, modification
// and change times): a file made otherwise, or changed since, is read as before.
#pragma once

#include "core/xml_document.h"

#include <memory>
#include <string>

namespace StoreModule {

// Keeps the view file's status and its catalog: an element of the open coffers (owned
// null), which stays as it is until the next request; or a document of the view's own,
// which the note keeps. A file that cannot be looked at keeps nothing.
void note_handed_view(const std::string& file, const xml::node* catalog, std::unique_ptr<xml> owned);
// Nothing is handed any more (a new request, a coffer closed, the engine's end).
void forget_handed_view();
// The catalog the file holds, when it is the view just handed and still the same file;
// null otherwise. Valid until the engine's next request.
const xml::node* handed_catalog(const std::string& file);

}  // namespace StoreModule
