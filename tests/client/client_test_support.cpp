/*
 * Implements the client test helpers. RawSession builds Envelope documents path by path, passes
 * them to engine_call and reads the numeric code from the answer, which it keeps in last_ for
 * later text lookups. login must come first: it stores the coffer, user and session ids from its
 * response and sets the request counter to 2. After that, send stamps every request with those ids
 * and a rising request id. The free helpers fill a backup definition, fetch the held coffer key
 * and encrypt a pack_info text under a key.
 */
#include "tests/client/client_test_support.h"

#include "client/coffer_key_holder.h"
#include "client/engine_call.h"
#include "codec/password_code.h"
#include "codec/string_crypt.h"
#include "core/xml_nodes.h"

#include <gtest/gtest.h>

namespace clienttest {

// The result comes from the response's code element, not from engine_call's return, so an error
// engine_call writes into the response reads back as the code. Clearing last_ keeps an earlier
// answer out of the read, and atoi gives 0 for empty text.
int RawSession::call(xml& request) {
    last_.clear();
    (void)engine_call(request, last_, nullptr);
    return std::atoi(text("Envelope/Body/return/code").c_str());
}

std::string RawSession::text(const char* path) {
    return xml_nodes::text_of(xml_nodes::at(last_, path));
}

int RawSession::login(const std::string& login_name, const std::string& password) {
    xml request;
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", "login"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/request_id", "1"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Body/login/coffer_login_name", "Cofferette"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Body/login/user_login_name", login_name.c_str()), 0);
    // The password travels as the code make_password_code derives from the login name and
    // password.
    EXPECT_EQ(request.set_text(0, "Envelope/Body/login/password_code",
                               make_password_code(login_name, password).c_str()),
              0);
    const int code = call(request);
    coffer_id_ = text("Envelope/Header/response/coffer_id");
    user_id_ = text("Envelope/Header/response/user_id");
    session_id_ = text("Envelope/Body/return/session_id");
    // Login used request id 1, so the next request sent gets 2.
    next_ = 2;
    return code;
}

int RawSession::send(const std::string& command, Fields fields, Fields attachments) {
    xml request;
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    auto set = [&](const std::string& path, const std::string& value) {
        EXPECT_EQ(request.set_text(0, path.c_str(), value.c_str()), 0) << path;
    };
    set("Envelope/Header/request/command", command);
    set("Envelope/Header/request/coffer_id", coffer_id_);
    set("Envelope/Header/request/user_id", user_id_);
    set("Envelope/Header/request/session_id", session_id_);
    set("Envelope/Header/request/request_id", std::to_string(next_++));
    // Each body field goes under an element named after the command, so send("x", {{"a", "1"}})
    // sets Envelope/Body/x/a.
    for (const auto& [field, value] : fields) set("Envelope/Body/" + command + "/" + field, value);
    for (const auto& [type, file] : attachments) {
        xml::node* body = xml_nodes::child_element(request, request.root(), "Body");
        // A new attachment element is added for each pair, even when two pairs share a type.
        xml::node* a = xml_nodes::add(request, body, "attachment");
        EXPECT_EQ(xml_nodes::set_child_text(request, a, "type", type), 0);
        EXPECT_EQ(xml_nodes::set_child_text(request, a, "file_name", file), 0);
    }
    return call(request);
}

void make_backup_definition(xml& defs, unsigned short& cursor, const std::string& destination,
                            const std::string& local) {
    // ASSERT_EQ in a void function returns at the first failing step and leaves defs partly
    // filled.
    ASSERT_EQ(defs.create(nullptr, "backups"), 0);
    ASSERT_EQ(defs.set_text(0, "backups/backup/name", "daily"), 0);
    ASSERT_EQ(defs.set_text(0, "backups/backup/destination_id", destination.c_str()), 0);
    ASSERT_EQ(defs.set_text(0, "backups/backup/compression_type", "1"), 0);
    ASSERT_EQ(defs.set_text(0, "backups/backup/line/dirname", local.c_str()), 0);
    ASSERT_EQ(defs.set_text(0, "backups/backup/line/subdir", "yes"), 0);
    // The cursor is left on the backup element, so the caller reads or edits the definition from
    // there.
    ASSERT_EQ(defs.open_cursor(&cursor, 0, "backups/backup"), 0);
}

std::string coffer_key() {
    Secret key;
    // A failed unmask is a test failure, but the key text is still returned.
    EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
    return std::string(key.view());
}

std::string encrypted_info(const std::string& title, const std::string& key, const std::string& files) {
    std::string out;
    // The title and files are spliced into the markup as given, so the caller must pass text that
    // is already valid XML.
    EXPECT_EQ(
        encrypt_string("<pack_info><title>" + title + "</title>" + files + "</pack_info>", out, key.c_str()),
        0);
    return out;
}

}  // namespace clienttest
