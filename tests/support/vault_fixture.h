// A headless vault for client tests: a real store made by the first-store function in one
// to three containers under the test's folder, the real engine started in-process, the
// credentials set and the user logged in through DataMan. Message boxes and exchanges are
// recorded, in a client session of the test's own. The destructor's part (TearDown) logs
// out, stops the engine and ends the session.
#pragma once

#include "client/session.h"
#include "core/xml_document.h"
#include "tests/support/temp_dir_test.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

constexpr const char* VAULT_USER_NAME = "Alice Example";
constexpr const char* VAULT_LOGIN = "alice";
constexpr const char* VAULT_PASSWORD = "alicepass1";

// What the client showed: the text id, the formatted text and the flags.
struct ShownMessage {
    int text_id;
    std::string text;
    unsigned flags;
};

// One request as it went to the engine.
struct Exchange {
    std::string command, coffer_id, user_id, session_id, request_id;
    bool has_ids = false;  // the header carried coffer_id, user_id and session_id
    std::vector<std::string> attachment_types;
    std::string body_text;                      // the compact text of the body
    std::map<std::string, std::string> fields;  // the command's body fields
};

// Records the client's message boxes (answering from answers() while it holds any, else OK)
// and its exchanges while it lives.
class ClientRecorder {
public:
    ClientRecorder();
    ~ClientRecorder();
    ClientRecorder(const ClientRecorder&) = delete;
    ClientRecorder& operator=(const ClientRecorder&) = delete;
    std::vector<ShownMessage>& shown();
    std::vector<Exchange>& exchanges();
    std::deque<int>& answers();
    void clear();
};

class VaultFixture : public TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The container folder i.
    std::string container(int i) const;
    // Sets the credentials and logs in; the DataMan result.
    int login(const std::string& password = VAULT_PASSWORD);
    // Gives the logged-in user a password that the command line took before new passwords
    // were held to letters and digits ("Desk-Pass7"): the change is sent as the client sent
    // it then, with the held coffer key in a key file under that password.
    void give_password_made_earlier(const std::string& old_password, const std::string& password);

    // The text ids of the message boxes shown, and the commands sent, in order.
    std::vector<int> shown_ids() const;
    std::vector<std::string> commands() const;

    int containers = 1;
    std::string primary;
    // The test's own client session: nothing of it reaches the next test.
    std::unique_ptr<DataMan::Session> session;
    std::unique_ptr<ClientRecorder> recorder;
};

}  // namespace testsupport
