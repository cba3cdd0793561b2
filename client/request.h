// The client end of every exchange with the engine: a request envelope is made by
// new_request, stamped and handed over by send_request, and freed with the response's
// attachment files by release_request. The engine runs in this process and thread; the
// client starts and stops it.
#pragma once

#include "codec/progress.h"
#include "core/error_codes.h"
#include "core/xml_document.h"
#include "engine/command_names.h"

#include <initializer_list>
#include <string>

namespace DataMan {

// Starts the engine; 0 or 1 with the last error. Only a started engine is sent requests.
[[nodiscard]] int start_engine();
// Stops the engine when start_engine started it.
void stop_engine();
bool engine_started();

}  // namespace DataMan

// Starts the engine for the client; 0 or 1.
[[nodiscard]] int engine_client_start();

// Clears the request and makes "Envelope/Header/request/command". Returns 0 (1 only when
// the document cannot be made).
[[nodiscard]] int new_request(xml& request, command_names::Command command);
// Stamps the header (ids, request id, time, attachment sizes), hands the request to the
// engine and reads the return code: 0, or 1 with the code as last error. ERR_COMM_BUSY while
// another request is in flight, ERR_CONNECTION_OPEN while the engine is not started,
// ERR_COMMUNICATION_2 for a
// response without a return code. With cancelled given: whether the callback asked to
// cancel during the exchange (false when nothing was sent).
[[nodiscard]] int send_request(xml& request, xml& response, ProgressCallback callback,
                               bool* cancelled = nullptr);
// Clears both documents and deletes the files of the temporary folder that the response's
// attachments name (any other name is left alone). Returns 0.
int release_request(xml& request, xml& response);

// Adds an attachment entry of the type naming the file.
[[nodiscard]] int add_request_attachment(xml& request, const char* type, const std::string& file_name);

// The current session's request state, for the session operations and for tests.
struct RequestState {
    bool engine_started = false;
    bool busy = false;
    int request_counter = 1;
    std::string coffer_id;   // at most 16 bytes
    std::string user_id;     // at most 16 bytes
    std::string session_id;  // at most 28 bytes
};
RequestState& request_state();

// Sees every request just before it goes to the engine (after its header is stamped);
// for the exchange recorder of the tests. Null removes it.
using ExchangeObserver = void (*)(xml& request);
void set_exchange_observer(ExchangeObserver observer);

// The message of a failed builder: none for an invalid session, "Communication failed."
// for an invalid sequence (or the given resync text), the code's own text for a code of the builder's own set
// (ERR_CONNECTION_OPEN, ERR_COMMUNICATION and ERR_COMMUNICATION_2 always belong to it), else "Operation
// failed". Leaves the code as last error.
void show_builder_failure(int code, std::initializer_list<int> own_texts = {},
                          int resync_text = ERR_COMMUNICATION_3);
