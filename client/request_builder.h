// The skeleton every pack and folder request follows: make the request, write the command's
// body fields and attachments, send, apply the response (also a refusing one), and on any
// failure show the builder's message, release, and leave the code as last error.
#pragma once

#include "codec/progress.h"
#include "core/error_codes.h"
#include "core/xml_document.h"
#include "engine/command_names.h"

#include <string>
#include <vector>

namespace DataMan {

class RequestBuilder {
public:
    // own_texts: the codes shown with their own text (see show_builder_failure).
    RequestBuilder(command_names::Command command, std::vector<int> own_texts);
    ~RequestBuilder();
    RequestBuilder(const RequestBuilder&) = delete;
    RequestBuilder& operator=(const RequestBuilder&) = delete;

    // The text shown for an invalid sequence number.
    void set_resync_text(int text) { resync_text_ = text; }
    // A corrupted attachment is shown as a failed communication too (the pack transfers).
    void show_corrupted_as_resync() { corrupted_as_resync_ = true; }

    // A body field of the command ("Envelope/Body/<command>/<name>").
    [[nodiscard]] int field(const char* name, const std::string& value);
    [[nodiscard]] int attach(const char* type, const std::string& file);
    // Sends and applies the response with refresh, whatever its code. 0, or 1 with the code.
    // With cancelled given: whether the callback asked to cancel (see send_request).
    [[nodiscard]] int send(ProgressCallback callback = nullptr, bool* cancelled = nullptr);

    // Shows the failure's message, releases, and returns 1 with the code as last error (a
    // code of 0, a local step that set none, counts as ERR_FAILED).
    int refuse(int code);
    // Refuses with the last error.
    int refuse_last();
    // A refusal the caller decides whether to tell: no message, nothing sent.
    int quiet(int code);
    // Releases after success; returns 0.
    int finish();

    xml& response() { return response_; }

private:
    xml request_;
    xml response_;
    command_names::Command command_;
    std::vector<int> own_texts_;
    int resync_text_ = ERR_COMMUNICATION_3;
    bool corrupted_as_resync_ = false;
    bool made_ = false;
};

}  // namespace DataMan
