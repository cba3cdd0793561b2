/*
 * Carries one request from start to end. The constructor makes the envelope; field and attach fill
 * the command's body element and the attachment entries; send exchanges and applies the response,
 * even a refusing one. Exactly one of refuse, refuse_last, quiet or finish then releases both
 * documents, and the destructor releases again in every case. made_ records whether the envelope
 * was made, and every later step fails with ERR_MEMORY when it was not.
 */
#include "client/request_builder.h"

#include "client/client_host.h"
#include "client/request.h"
#include "client/response_processing.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"

#include <algorithm>

namespace DataMan {

RequestBuilder::RequestBuilder(command_names::Command command, std::vector<int> own_texts)
    : command_(command), own_texts_(std::move(own_texts)) {
    const LastErrorGuard keep;
    // A failed new_request does not fail the constructor; it is remembered here, and field, attach
    // and send then fail.
    made_ = new_request(request_, command) == 0;
}

// After refuse, quiet or finish both documents are already clear, so this second release finds no
// attachments to delete.
RequestBuilder::~RequestBuilder() {
    (void)release_request(request_, response_);
}

int RequestBuilder::field(const char* name, const std::string& value) {
    if (!made_) return fail(ERR_MEMORY);
    xml::node* body = xml_nodes::child_element(request_, request_.root(), "Body");
    xml::node* element = xml_nodes::child_element(request_, body, command_.c_str());
    if (!element) return fail(ERR_MEMORY);
    return xml_nodes::set_child_text(request_, element, name, value);
}

int RequestBuilder::attach(const char* type, const std::string& file) {
    if (!made_) return fail(ERR_MEMORY);
    // The command's element comes first in the body, even for a request without fields.
    xml::node* body = xml_nodes::child_element(request_, request_.root(), "Body");
    if (!xml_nodes::child_element(request_, body, command_.c_str())) return fail(ERR_MEMORY);
    return add_request_attachment(request_, type, file);
}

int RequestBuilder::send(ProgressCallback callback, bool* cancelled) {
    if (cancelled) *cancelled = false;
    if (!made_) return fail(ERR_MEMORY);
    const int result = send_request(request_, response_, callback, cancelled);
    // The code is read before process_response runs, so the code returned is the exchange's own.
    const int code = result ? get_last_error() : 0;
    // A refusing response may still carry messages and a changed catalog.
    process_response(response_, true);
    if (result) return fail(code);
    return 0;
}

int RequestBuilder::refuse(int code) {
    // Example: refuse(0) after a local step that set no error shows ERR_FAILED's text and leaves
    // ERR_FAILED as the last error.
    if (code == 0) code = ERR_FAILED;
    // With the flag set, a corrupted attachment always shows ERR_COMMUNICATION_3, not
    // resync_text_.
    if (code == ENGINE_ATTACHMENT_CORRUPTED && corrupted_as_resync_) {
        host_show_text(ERR_COMMUNICATION_3);
    } else if (std::find(own_texts_.begin(), own_texts_.end(), code) != own_texts_.end()) {
        // Passing the code as the only own text makes show_builder_failure show that code's own
        // text.
        show_builder_failure(code, {code}, resync_text_);
    } else {
        show_builder_failure(code, {}, resync_text_);
    }
    (void)release_request(request_, response_);
    return fail(code);
}

int RequestBuilder::refuse_last() {
    return refuse(get_last_error());
}

int RequestBuilder::quiet(int code) {
    (void)release_request(request_, response_);
    return fail(code ? code : ERR_FAILED);
}

int RequestBuilder::finish() {
    (void)release_request(request_, response_);
    return 0;
}

}  // namespace DataMan
