// An engine on a real store for the authentication tests: the store made from the default
// init document, the modules started in-process, requests sent through real request files,
// and a clock the tests move.
#pragma once

#include "core/time_value.h"
#include "core/xml_document.h"
#include "tests/support/store_fixture.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace authent_test {

// 2026-03-01T10:00:00Z, and the clock the engine reads while a test runs.
Timestamp start_time();
extern Timestamp g_now;

struct Session {
    std::string coffer_id;
    std::string user_id;
    std::string session_id;
    int next_request = 1;
};

// The two accounts of the default init document, which most of these tests log in with.
using testsupport::STORE_ADMIN_ID;
using testsupport::STORE_ADMIN_LOGIN;
using testsupport::STORE_ADMIN_PASSWORD;
using testsupport::STORE_USER_ID;
using testsupport::STORE_USER_LOGIN;
using testsupport::STORE_USER_PASSWORD;

using Fields = std::initializer_list<std::pair<const char*, std::string>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

class AuthentEngineTest : public testsupport::StoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The password code as openssl makes it: SHA-1 of login "/" password, in Base64.
    std::string code_for(const std::string& login, const std::string& password);
    // The codes of the two accounts' own passwords.
    std::string alice_code() { return code_for(STORE_USER_LOGIN, STORE_USER_PASSWORD); }
    std::string admin_code() { return code_for(STORE_ADMIN_LOGIN, STORE_ADMIN_PASSWORD); }

    // Logs in with the login names; the session goes to session when it succeeds.
    int login(const std::string& user_login_name, const std::string& password_code,
              Session* session = nullptr,
              const std::string& coffer_login_name = testsupport::STORE_PROGRAM_NAME);
    // A login that names the ids themselves.
    int login_ids(const std::string& coffer_id, const std::string& user_id, const std::string& password_code);
    // Sends a command of the session with body fields and optional attachments (type, file).
    int send(Session& session, const std::string& command, Fields fields,
             std::initializer_list<std::pair<const char*, std::string>> attachments = {});
    int send_pairs(Session& session, const std::string& command, const Pairs& fields,
                   const Pairs& attachments);
    int call(xml& request);

    std::string text(const char* path);  // of the last response; "<missing>" when absent
    int code() { return std::atoi(text("Envelope/Body/return/code").c_str()); }
    std::vector<std::string> attachment_types();
    std::string attachment_file(const std::string& type);

    // A store file of container 0, decrypted with the default key by our own code.
    bool load_stored(const std::string& store_file, const char* root, xml& doc);
    // The same decrypted by openssl, for checks that must not trust our code.
    std::string openssl_decrypt(const std::string& file);

    std::size_t session_count();
    static std::string user_text(xml& doc, const std::string& user_id, const char* child);
    static std::string compact(xml& doc);

    xml last_;
};

}  // namespace authent_test
