/*
 * Checks three digest helpers against the openssl command line tool: each must give the Base64
 * text of a SHA-1 digest. For make_password_code the digested text is the login, a slash and the
 * password. For make_coffer_key_stamp it is the key, a slash and the stamp. For digest_xml_value
 * it is the text found at a path in a parsed document. The fixture's reference builds the expected
 * value by piping the text through openssl in the test's temporary folder.
 */
#include "codec/password_code.h"
#include "core/xml_document.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class PasswordCode : public testsupport::TempDirTest {
protected:
    // Runs openssl twice in root(). The inner run gives the 20 raw digest bytes, and the outer run
    // turns them into one Base64 line; -A keeps that line from wrapping.
    std::string reference(const std::string& text) {
        return testsupport::run_openssl(root(), "base64 -A",
                                        testsupport::run_openssl(root(), "dgst -sha1 -binary", text));
    }
};

TEST_F(PasswordCode, IsTheBase64Sha1OfLoginSlashPassword) {
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    struct Case {
        std::string login, password;
    } cases[] = {
        {"anna", "secret"},
        {"Anna", "secret"},
        {"", ""},
        {"j\xc3\xa1nos", "jelsz\xc3\xb3/with/slashes"},
    };
    std::set<std::string> codes;
    for (const Case& c : cases) {
        const std::string code = make_password_code(c.login, c.password);
        EXPECT_EQ(code, reference(c.login + "/" + c.password));
        // 20 digest bytes are 6 groups of three plus 2 bytes. Base64 turns them into 7 groups of
        // four characters, 28 in all, and the short last group ends in a single '='.
        EXPECT_EQ(code.size(), 28u);
        EXPECT_EQ(code.back(), '=');
        codes.insert(code);
    }
    // Four cases give four different codes, so "anna" and "Anna" did not collide.
    EXPECT_EQ(codes.size(), 4u);  // a changed letter case changes the code
    const std::string key = "0123456789ABCDEFGHJKLMNPQRSTUVWX";
    EXPECT_EQ(make_coffer_key_stamp(key, "C0000001"), reference(key + "/C0000001"));
}

TEST_F(PasswordCode, DigestOfADocumentValue) {
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    xml document;
    // parse fills cursor with the node that digest_xml_value starts its slash path from.
    unsigned short cursor = 0;
    ASSERT_EQ(document.parse(&cursor, "<catalog><pack><pack_info>UGFjayBpbmZv</pack_info></pack></catalog>"),
              0);
    // The digest is of the element's text exactly as written, not of anything it might encode.
    EXPECT_EQ(digest_xml_value("catalog/pack/pack_info", document, cursor), reference("UGFjayBpbmZv"));
    // A missing text counts as empty.
    EXPECT_EQ(digest_xml_value("catalog/pack/missing", document, cursor), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
}

}  // namespace
