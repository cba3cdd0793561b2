// Applies one response to the client document: shows the messages it carries and takes
// in its attachments (the coffer, the user and rights, the logins, the catalogs, the key).
#pragma once

#include "core/xml_document.h"

namespace DataMan {

// refresh is false only for the login response; with true the folder tree is rebuilt
// when a catalog was applied.
void process_response(xml& response, bool refresh);

}  // namespace DataMan
