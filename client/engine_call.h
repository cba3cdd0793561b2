// The client's exchange call: writes the request document into a request file, lets the
// engine answer it in the same thread, and reads the response file back.
#pragma once

#include "codec/progress.h"
#include "core/xml_document.h"
#include "engine/message.h"

// Runs one exchange: 0 when the engine answered, whatever its answer's code; 1 when no answer
// came back. The response document (expected empty) holds the engine's answer. When the engine
// wrote none, "Envelope/Body/return/code" holds the engine's last error (ERR_COMMUNICATION_2
// when it set none), so a missing answer never reads as success; that code is also the last error.
// When the request file cannot be named, created or written whole (a full disk), or the
// response file cannot be created, the engine is not run and the code is that failure's.
// Progress: SEND_START and PASS_START before the request file is written, SEND_END after
// it; RECEIVE_START and PASS_START once the response is read, RECEIVE_END at the end. The exchange
// runs whole whatever the callback answers; with cancelled given, it is set when any answer
// was false (a cancel), so the caller can drop what the exchange brought.
[[nodiscard]] int engine_call(xml& request, xml& response, ProgressCallback callback,
                              bool* cancelled = nullptr);

// The engine entry that answers the exchange files given to it.
using MessageEntry = int (*)(const Message::Files& files);
// Replaces the entry (null restores the control module); for tests of the transport alone.
void set_message_entry(MessageEntry entry);
