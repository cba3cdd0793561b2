// What every module's request handlers share: the refusal, the response's attachments and
// the one lookup of a request's attachment. Attachment names come from the request: the
// lookup hands on only the engine's own temporary files, so a crafted envelope never makes
// a handler read, store or delete a file anywhere else.
#pragma once

#include "core/xml_document.h"

#include <cstddef>
#include <string>

namespace handler_support {

// Ids in a request's header are read as at most this many bytes.
constexpr std::size_t REQUESTER_ID_MAX = 16;

// The requester: the request header's "coffer_id" and "user_id", cut to REQUESTER_ID_MAX.
std::string requester_coffer(xml& request);
std::string requester_user(xml& request);

// The text of "Envelope/Body/<command>/<name>" (the command's element found by name, never
// by a path made from it), cut to max bytes on whole characters (0: the whole text).
std::string body_field(xml& request, const char* command, const char* name, std::size_t max = 0);

// Sets the last error, writes the code to "return/code" through the cursor on the
// response's "Envelope/Body/return" and returns 1 (the chain ends).
int refuse(xml& response, unsigned short return_cursor, int code);

// Appends "Envelope/Body/attachment" with the type and the file (with first, puts it
// before the others); its size is filled in when the response is written.
[[nodiscard]] int add_attachment(xml& response, const char* type, const std::string& file,
                                 bool first = false);

// True for a regular file (not a link) directly inside the program's temporary folder.
bool is_own_temp_file(const std::string& path);

// The file of the request's attachment of that type: 0 with its name (a regular file directly
// in the program's temporary folder, or a name there that names nothing, which the handler
// finds missing), or with an empty name when the request names none; 1 with
// ENGINE_ATTACHMENT_MISSING for any other name (traced; the file is not touched).
[[nodiscard]] int request_attachment(xml& request, const char* type, std::string& file);

}  // namespace handler_support
