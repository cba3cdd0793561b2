// The engine deletes a request's attachment files once it has answered the request.
#pragma once

#include "core/xml_document.h"

#include <string>

// Deletes the file of every "Envelope/Body/attachment" of the request that is one of the
// program's own temporary files; any other name is left alone and traced.
void delete_request_attachments(xml& request);
