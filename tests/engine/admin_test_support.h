// A database of several coffers and users for the tests of the users, coffers and rights
// commands and of the operator's commands, with one logged-in session per kind of
// requester.
#pragma once

#include "tests/engine/authent_test_support.h"

#include <map>
#include <string>

namespace admin_test {

using authent_test::Session;

// Every account of the test database logs in with this code.
constexpr const char* CODE = "UGFzc3dvcmRDb2RlRm9yVGVzdHM=";

// The test database: coffer "Cofferette" with "admin" (administrator, 'w'), "alice" ('w'),
// "rita" ('r'), "nils" ('-') and "tom" ('w', the usual target); coffer "Second" with "sam"
// (its administrator) and "alice" ('r'), so alice belongs to two coffers; the special
// coffers "operator" ("olga"), "manager" ("max") and "support" ("sue").
std::string database_text();

struct Account {
    const char* key;  // A administrator, W 'w', R 'r', N '-', X other coffer's administrator, O, M, S
    const char* coffer;
    const char* login;
    const char* user_id;
};
extern const Account ACCOUNTS[8];

class AdminEngineTest : public authent_test::AuthentEngineTest {
protected:
    void SetUp() override;

    // Puts the test database in place of the engine's (in memory and in the store).
    void reset_database();
    // Logs the account in (once); its session.
    Session& as(char key);
    // A request attachment file holding the document's text, encrypted with the default key.
    std::string attachment(const std::string& document_text);
    // Puts into the catalog of each open coffer the folder "F1" (at "/", made by the
    // coffer's administrator), the pack "P1" in it (made by alice) and the pack "P0" at "/".
    void place_packs();

    std::map<char, Session> sessions_;
};

}  // namespace admin_test
