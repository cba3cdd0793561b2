// The client's exchange call: writes the request document into a request file, lets the
// engine answer it in the same thread, and reads the response file back.
#pragma once

#include "core/xml_document.h"

#include <cstdint>

// (event code, text or null, value) → false to cancel; the exchange ignores the answer.
using ProgressCallback = bool (*)(uint32_t event, const char16_t* text, int64_t value);

// Runs one exchange. Always returns 0; the response document (expected empty) holds the
// engine's answer. When the engine wrote none, "Envelope/Body/return/code" holds the
// engine's last error (10104 when it set none), so a missing answer never reads as success.
int engine_call(xml& request, xml& response, ProgressCallback callback);

// The engine entry that answers the bound exchange files.
using MessageEntry = int (*)();
// Replaces the entry (null restores the control module); for tests of the transport alone.
void set_message_entry(MessageEntry entry);
