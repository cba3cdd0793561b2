/*
 * Runs the engine in-process for the authentication tests. SetUp pins the time zone and points the
 * engine's clock at g_now, builds the store, then starts the modules. Requests are built as XML
 * envelopes with a header and body fields and passed to engine_call. The response stays in last_
 * until the next call, so text, code and the attachment helpers read whatever the latest request
 * returned. A Session carries the ids from login and a request counter that each send advances.
 */
#include "tests/engine/authent_test_support.h"

#include "client/engine_call.h"
#include "codec/cipher.h"
#include "codec/document_file.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/control/control_module.h"
#include "engine/store/store_module.h"
#include "tests/support/openssl_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace authent_test {

// The only value test_clock returns. Tests change it to move the time the engine sees.
Timestamp g_now = 0;

namespace {

Timestamp test_clock() {
    return g_now;
}

}  // namespace

Timestamp start_time() {
    DateTime dt;
    dt.year = 2026;
    dt.month = 3;
    dt.day = 1;
    dt.hour = 10;
    return time_build(dt);
}

void AuthentEngineTest::SetUp() {
    // Local times in the documents are UTC here, so the golden files hold.
    setenv("TZ", "UTC", 1);
    tzset();
    // g_now is reset before the source is installed, so the engine never reads a time left over
    // from the previous test.
    g_now = start_time();
    set_time_now_source(&test_clock);
    StoreFixture::SetUp();
    // If the store fixture failed fatally, the modules are not started on a store that does not
    // exist.
    if (HasFatalFailure()) return;
    ASSERT_EQ(AuthentModule::init(), 0);
    ASSERT_EQ(StoreModule::init(), 0);
    ASSERT_EQ(ControlModule::init(), 0);
}

void AuthentEngineTest::TearDown() {
    // The modules stop before the store fixture tears down its store. The clock source is cleared
    // last, so nothing after this reads the test clock.
    ControlModule::end();
    AuthentModule::end();
    StoreFixture::TearDown();
    set_time_now_source(nullptr);
}

// openssl runs twice: a binary SHA-1 of "login/password", then Base64 with -A so the code comes
// back on one line without wrapping.
std::string AuthentEngineTest::code_for(const std::string& login, const std::string& password) {
    return testsupport::run_openssl(
        root(), "base64 -A", testsupport::run_openssl(root(), "dgst -sha1 -binary", login + "/" + password));
}

namespace {

// Login requests pass empty ids and request id 0. The datetime is fixed, so requests match from
// run to run.
void header(xml& request, const char* command, const std::string& coffer_id, const std::string& user_id,
            const std::string& session_id, int request_id) {
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", command), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/coffer_id", coffer_id.c_str()), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/user_id", user_id.c_str()), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/session_id", session_id.c_str()), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/request_id", std::to_string(request_id).c_str()),
              0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/datetime", "2026-03-01T10:00:00Z"), 0);
}

// For example, command "login" with field "password_code" sets Envelope/Body/login/password_code.
void body(xml& request, const char* command, const char* field, const std::string& value) {
    const std::string path = std::string("Envelope/Body/") + command + "/" + field;
    EXPECT_EQ(request.set_text(0, path.c_str(), value.c_str()), 0);
}

}  // namespace

int AuthentEngineTest::login(const std::string& user_login_name, const std::string& password_code,
                             Session* session, const std::string& coffer_login_name) {
    xml request;
    header(request, "login", "", "", "", 0);
    body(request, "login", "coffer_login_name", coffer_login_name);
    body(request, "login", "user_login_name", user_login_name);
    body(request, "login", "password_code", password_code);
    body(request, "login", "local_time", "2026-03-01T11:00:00");
    body(request, "login", "language", "eng");
    const int result = call(request);
    // The session is filled only when one is given and the login succeeded. Numbering restarts at
    // 1 because the login itself used request id 0.
    if (session && result == 0) {
        session->session_id = text("Envelope/Body/return/session_id");
        session->coffer_id = text("Envelope/Header/response/coffer_id");
        session->user_id = text("Envelope/Header/response/user_id");
        session->next_request = 1;
    }
    return result;
}

// Unlike login, this sends no local_time or language and records no session.
int AuthentEngineTest::login_ids(const std::string& coffer_id, const std::string& user_id,
                                 const std::string& password_code) {
    xml request;
    header(request, "login", "", "", "", 0);
    body(request, "login", "coffer_id", coffer_id);
    body(request, "login", "user_id", user_id);
    body(request, "login", "password_code", password_code);
    return call(request);
}

// The initializer lists are copied into Pairs, so send_pairs also serves callers that build their
// fields at run time.
int AuthentEngineTest::send(Session& session, const std::string& command, Fields fields,
                            std::initializer_list<std::pair<const char*, std::string>> attachments) {
    Pairs field_pairs;
    for (const auto& [field, value] : fields) field_pairs.emplace_back(field, value);
    Pairs attachment_pairs;
    for (const auto& [type, file] : attachments) attachment_pairs.emplace_back(type, file);
    return send_pairs(session, command, field_pairs, attachment_pairs);
}

int AuthentEngineTest::send_pairs(Session& session, const std::string& command, const Pairs& fields,
                                  const Pairs& attachments) {
    xml request;
    // Post-increment: this request takes the current number and the session moves on, so
    // successive sends carry 1, 2, 3 and so on.
    header(request, command.c_str(), session.coffer_id, session.user_id, session.session_id,
           session.next_request++);
    for (const auto& [field, value] : fields) body(request, command.c_str(), field.c_str(), value);
    for (const auto& [type, file] : attachments) {
        const std::string fragment = "<attachment><type>" + std::string(type) + "</type><file_name>" + file +
                                     "</file_name></attachment>";
        // Each attachment goes directly under Envelope/Body, beside the command element rather
        // than inside it.
        EXPECT_EQ(request.add_fragment(0, "Envelope/Body", fragment.c_str()), 0);
    }
    return call(request);
}

int AuthentEngineTest::call(xml& request) {
    // Cleared first so a failed call leaves no stale response. The return value is ignored: the
    // result is the code in the response body.
    last_.clear();
    (void)engine_call(request, last_, nullptr);
    return code();
}

std::string AuthentEngineTest::text(const char* path) {
    char buffer[4096];
    // get_text returns nonzero when the path cannot be read, and that gives "<missing>".
    return last_.get_text(0, path, buffer, sizeof buffer) ? "<missing>" : buffer;
}

std::vector<std::string> AuthentEngineTest::attachment_types() {
    std::vector<std::string> types;
    for (xml::node* a : xml_nodes::children(xml_nodes::at(last_, "Envelope/Body"), "attachment"))
        types.push_back(xml_nodes::child_text(a, "type"));
    return types;
}

std::string AuthentEngineTest::attachment_file(const std::string& type) {
    return xml_nodes::child_text(
        xml_nodes::find_by_child(xml_nodes::at(last_, "Envelope/Body"), "attachment", "type", type),
        "file_name");
}

// Container 0's copy, read with the default key (nullptr).
bool AuthentEngineTest::load_stored(const std::string& store_file, const char* root, xml& doc) {
    return xml_load_from_encrypted_file(doc, nullptr, container_file(0, store_file).c_str(), root, nullptr) ==
           0;
}

std::string AuthentEngineTest::openssl_decrypt(const std::string& file) {
    const std::string envelope = testsupport::read_file(file);
    // The ciphertext follows "</>" (3 characters), and the plain length is the decimal number
    // after "<size/>" (7 characters).
    const std::size_t end = envelope.find("</>");
    const std::size_t size_at = envelope.find("<size/>");
    EXPECT_NE(end, std::string::npos);
    EXPECT_NE(size_at, std::string::npos);
    if (end == std::string::npos || size_at == std::string::npos) return {};
    const std::size_t size = std::strtoull(envelope.c_str() + size_at + 7, nullptr, 10);
    Cipher cipher;
    // The derived key material is passed to openssl's -K option.
    derive_key_material(nullptr, &cipher);
    std::string plain =
        testsupport::run_openssl(root(), std::string("enc -d -aes-256-ecb -nopad -K ") + cipher.key_material,
                                 envelope.substr(end + 3));
    // -nopad returns whole 16-byte blocks. For example, a size of 10 decrypts to 16 bytes, and the
    // extra 6 are cut.
    if (plain.size() > size) plain.resize(size);
    return plain;
}

std::size_t AuthentEngineTest::session_count() {
    // One session element per active session under the control module's active users.
    return xml_nodes::children(ControlModule::active_users().root(), "session").size();
}

std::string AuthentEngineTest::user_text(xml& doc, const std::string& user_id, const char* child) {
    return xml_nodes::child_text(xml_nodes::find_by_child(doc.root(), "user", "user_id", user_id), child);
}

// A one-line form of the document for comparing with expected text.
std::string AuthentEngineTest::compact(xml& doc) {
    std::string text;
    (void)doc.to_string(0, nullptr, text, xml::TEXT_COMPACT);
    return text;
}

}  // namespace authent_test
