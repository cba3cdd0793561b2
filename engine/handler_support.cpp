/*
 * Helpers shared by command handlers: they read the requester's ids and body fields from a
 * request, write refusal codes and attachment entries into a response, and vet attachment file
 * names against the engine's temporary folder.
 */
#include "engine/handler_support.h"

#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/attachment_handoff.h"
#include "engine/engine_errors.h"

#include <sys/stat.h>
#include <cerrno>

namespace handler_support {

std::string requester_coffer(xml& request) {
    return utf8_cut(xml_nodes::text_of(xml_nodes::at(request, "Envelope/Header/request/coffer_id")),
                    REQUESTER_ID_MAX);
}

std::string requester_user(xml& request) {
    return utf8_cut(xml_nodes::text_of(xml_nodes::at(request, "Envelope/Header/request/user_id")),
                    REQUESTER_ID_MAX);
}

std::string body_field(xml& request, const char* command, const char* name, std::size_t max) {
    const xml::node* body = xml_nodes::child(xml_nodes::at(request, "Envelope/Body"), command);
    std::string text = xml_nodes::child_text(body, name);
    // A max of 0 leaves the text uncut.
    return max ? utf8_cut(std::move(text), max) : text;
}

// Always returns 1, so a handler can return the refusal directly; the code is both the last error
// and the response's return code.
int refuse(xml& response, unsigned short return_cursor, int code) {
    set_last_error(code);
    // The refusal is the result; a code that cannot be written leaves the one there.
    (void)response.set_text(return_cursor, "return/code", std::to_string(code).c_str());
    return 1;
}

int add_attachment(xml& response, const char* type, const std::string& file, bool first) {
    unsigned short cursor = xml::NO_CURSOR;
    // The element paths are written from a cursor of its own at "Envelope"; once that cursor is
    // open, every path closes it and returns the result of the first failing step.
    if (response.open_cursor(&cursor, 0, "Envelope")) return 1;
    int result = first ? response.insert_element(cursor, "Envelope/Body/attachment")
                       : response.add_element(cursor, "Envelope/Body/attachment");
    if (result == 0) result = response.set_text(cursor, "Envelope/Body/attachment/type", type);
    if (result == 0) result = response.set_text(cursor, "Envelope/Body/attachment/file_name", file.c_str());
    (void)response.close_cursor(cursor);
    return result;
}

bool is_own_temp_file(const std::string& path) {
    return temp_dir_holds_file(path);
}

int request_attachment(xml& request, const char* type, std::string& file) {
    file = xml_nodes::child_text(
        xml_nodes::find_by_child(xml_nodes::at(request, "Envelope/Body"), "attachment", "type", type),
        "file_name");
    // No attachment of that type is no error: the result is 0 with an empty name, for the handler
    // to judge.
    if (file.empty()) return 0;
    // A missing file there is the handler's to find missing, as any other missing attachment.
    // Bytes handed over in memory under the name have no file to look at.
    struct stat st {};
    // Inside the temporary folder, a name is accepted only when it was handed over in memory, is a
    // regular file, or is absent; a link or folder there is refused.
    if (temp_dir_holds(file) && (attachment_handoff::is_handed(file) ||
                                 (lstat(file.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT)))
        return 0;
    trace_error("Engine", "attachment %s refused (not a temporary file of the engine): %s", type,
                file.c_str());
    file.clear();
    return fail(ENGINE_ATTACHMENT_MISSING);
}

}  // namespace handler_support
