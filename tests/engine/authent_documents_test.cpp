// The stored databases and the login's documents, as independent tools see them: the store
// files decrypted by openssl under the default key, compared as XML trees with golden files.
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/engine_errors.h"
#include "engine/store/store_layout.h"
#include "tests/engine/authent_test_support.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace authent_test;

std::string golden_path(const std::string& name) {
    return testsupport::fixtures_dir() + "/engine/" + name;
}

class AuthentDocumentsTest : public AuthentEngineTest {
protected:
    // Both texts parsed and written back in the compact form: the same tree gives the same text.
    void expect_same_tree(const std::string& actual, const std::string& golden_name) {
        xml expected_doc, actual_doc;
        ASSERT_EQ(expected_doc.parse(nullptr, testsupport::read_file(golden_path(golden_name)).c_str()), 0)
            << golden_name;
        ASSERT_EQ(actual_doc.parse(nullptr, actual.c_str()), 0) << golden_name;
        std::string pretty;
        (void)actual_doc.to_string(0, nullptr, pretty, xml::TEXT_PRETTY);
        EXPECT_EQ(compact(actual_doc), compact(expected_doc)) << golden_name << " is now:\n" << pretty;
    }

    // A short history: a failed login, two good ones, a password change.
    void run_history() {
        ASSERT_EQ(login(STORE_USER_LOGIN, code_for(STORE_USER_LOGIN, "typo")), ENGINE_INVALID_PASSWORD);
        time_add_seconds(g_now, 60);
        ASSERT_EQ(login(STORE_USER_LOGIN, alice_code(), &alice), 0);
        time_add_seconds(g_now, 60);
        ASSERT_EQ(login(STORE_ADMIN_LOGIN, admin_code()), 0);
    }

    Session alice;
};

TEST_F(AuthentDocumentsTest, StoredDatabasesDecryptWithOpensslIntoTheDocuments) {
    run_history();
    const std::string database = openssl_decrypt(container_file(0, authent_database_file_name()));
    const std::string userstate = openssl_decrypt(container_file(0, userstate_table_file_name()));
    // A successful login adds the rights entry it needs; it reaches the file with the next
    // saved change of the database, which a password setting makes.
    expect_same_tree(userstate, "userstate_table.golden.xml");

    const std::string given = code_for(STORE_USER_LOGIN, "given");
    Session admin;
    ASSERT_EQ(login(STORE_ADMIN_LOGIN, admin_code(), &admin), 0);
    ASSERT_EQ(
        send(
            admin, "init_user_password",
            {{"user_id", testsupport::STORE_USER_ID}, {"new_password_code", given}, {"initial_flag", "yes"}}),
        0);
    const std::string changed = openssl_decrypt(container_file(0, authent_database_file_name()));
    expect_same_tree(changed, "authent_database.golden.xml");

    for (const std::string& text : {database, changed, userstate})
        for (const char* secret : {STORE_USER_PASSWORD, STORE_ADMIN_PASSWORD, "given", "typo"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    for (const std::string& file : {authent_database_file_name(), userstate_table_file_name()}) {
        const std::string bytes = testsupport::read_file(container_file(0, file));
        EXPECT_EQ(bytes.find("authent"), std::string::npos) << file;  // nothing in the clear
        EXPECT_EQ(bytes.find(given), std::string::npos) << file;
    }
}

TEST_F(AuthentDocumentsTest, LoginDocumentsMatchTheirGoldenFiles) {
    run_history();
    ASSERT_EQ(login(STORE_USER_LOGIN, alice_code(), &alice), 0);
    expect_same_tree(testsupport::read_file(attachment_file("login_list")), "login_list.golden.xml");
    for (const char* type : {"coffer", "user", "user_rights"})
        expect_same_tree(openssl_decrypt(attachment_file(type)), std::string(type) + ".golden.xml");
}

}  // namespace
