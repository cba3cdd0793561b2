/*
 * Exercises the key file round trip: write_key_file seals a login name, a creation time and a
 * masked key into an encrypted XML document, and read_key_file opens it with the password and
 * returns the key. Each test writes a file, then either reads it back through the read_key helper
 * or decrypts and parses it directly to check the stored layout. read_key resets the last error
 * before every call, so an error code checked after a refusal comes from that call alone.
 */
#include "codec/key_file.h"
#include "codec/coffer_key.h"
#include "codec/document_file.h"
#include "codec/encrypted_document.h"
#include "codec/envelope.h"
#include "core/last_error.h"
#include "core/xml_document.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testsupport::read_file;

namespace {

// Exactly 32 characters: keys of 3 and 33 characters are refused below, and a 33-byte buffer holds
// this one with its terminator.
const char* const KEY = "7K2M9Q4R1T8V3W6X5Y0Z2A7B4C9D6E1F";

class KeyFile : public testsupport::TempDirTest {
protected:
    std::string read_key(const std::string& login, const std::string& where, const char* password,
                         int expect) {
        // Prefilled with a marker so the returned string shows what read_key_file left in the
        // buffer; after every refusal the tests expect an empty string, not the marker.
        char key[33] = "untouched";
        set_last_error(0);
        EXPECT_EQ(read_key_file(login, where, password, key, sizeof key), expect);
        return key;
    }
};

TEST_F(KeyFile, WritesAReadOnlyEnvelopeAndReadsTheKeyBack) {
    const std::string file = path("anna.CofferetteKey");
    ASSERT_EQ(write_key_file(KEY, "anna", file, "pass w\xc3\xb3rd"), 0);
    // Only the owner may read the sealed file: no write bit, and no group or other bits.
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read);
    EXPECT_EQ(read_key("anna", file, "pass w\xc3\xb3rd", 0), KEY);
    // Given a folder, the file is named after the login name.
    EXPECT_EQ(read_key("anna", root(), "pass w\xc3\xb3rd", 0), KEY);
    // Writing again replaces the read-only file.
    ASSERT_EQ(write_key_file("00000000000000000000000000000000", "anna", file, "new"), 0);
    EXPECT_EQ(read_key("anna", file, "new", 0), "00000000000000000000000000000000");
}

TEST_F(KeyFile, TheDocumentInsideHasTheStoredShape) {
    const std::string file = path("k");
    ASSERT_EQ(write_key_file(KEY, "anna", file, "pw"), 0);
    const std::string sealed = read_file(file);
    // Nothing of the key or the document shows in the file.
    EXPECT_EQ(sealed.find(KEY), std::string::npos);
    EXPECT_EQ(sealed.find("KeyFile"), std::string::npos);
    EXPECT_EQ(sealed.find("anna"), std::string::npos);
    // The envelope is checked with no password given.
    EXPECT_EQ(verify_encrypted_file(file), 0);

    std::string plain;
    // Decrypting by hand exposes the document that read_key_file itself opens.
    ASSERT_EQ(decrypt_envelope(sealed, "pw", plain), 0);
    xml document;
    unsigned short cursor = 0;
    ASSERT_EQ(document.parse(&cursor, plain.c_str()), 0);
    char text[256];
    ASSERT_EQ(document.get_text(cursor, "KeyFile/created_on", text, sizeof text), 0);
    // Twenty characters with 'T' at index 10 and 'Z' at index 19 is the shape of a UTC timestamp
    // written as YYYY-MM-DDTHH:MM:SSZ.
    EXPECT_EQ(std::string(text).size(), 20u);
    EXPECT_EQ(text[10], 'T');
    EXPECT_EQ(text[19], 'Z');
    ASSERT_EQ(document.get_text(cursor, "KeyFile/coffer_login_name", text, sizeof text), 0);
    EXPECT_STREQ(text, "anna");
    ASSERT_EQ(document.get_text(cursor, "KeyFile/key", text, sizeof text), 0);
    // Each key character XORed with the mask, as one character each (two bytes in UTF-8).
    std::string expected;
    for (const char* p = KEY; *p; ++p) {
        // Each masked value becomes two UTF-8 bytes: for v = 0xB5, 0xC0 | (0xB5 >> 6) = 0xC2 and
        // 0x80 | (0xB5 & 0x3F) = 0xB5.
        const unsigned v = static_cast<unsigned char>(*p) ^ COFFER_KEY_MASK;
        expected += static_cast<char>(0xC0 | (v >> 6));
        expected += static_cast<char>(0x80 | (v & 0x3F));
    }
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(plain.rfind("<KeyFile><created_on/>", 0), 0u);
}

// The engine may keep its own files compressed inside the envelope; a key file in that form
// is read like the plain envelope.
TEST_F(KeyFile, EveryFormOfTheEncryptedDocumentIsRead) {
    const std::string written = path("written");
    ASSERT_EQ(write_key_file(KEY, "anna", written, "pw"), 0);
    std::string plain;
    ASSERT_EQ(decrypt_envelope(read_file(written), "pw", plain), 0);
    xml document;
    ASSERT_EQ(document.parse(nullptr, plain.c_str()), 0);
    const std::string packed = path("packed");
    // Re-saves the same document in the compressed and encrypted form, under the same password.
    ASSERT_EQ(xml_save_to_encrypted_file(document, 0, packed.c_str(), DOC_COMPRESSED_ENCRYPTED, "pw"), 0);
    EXPECT_EQ(read_key("anna", packed, "pw", 0), KEY);
    EXPECT_EQ(read_key("anna", packed, "wrong password", 1), "");
    // Far too large to be a key file: refused before it is read.
    testsupport::write_file(path("huge"), std::string((1 << 20) + 1, 'x'));
    EXPECT_EQ(read_key("anna", path("huge"), "pw", 1), "");
    // The size refusal reports ERR_BAD_DATA, unlike the parameter refusals in the next test; one
    // byte over 1 MiB is enough to trigger it.
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
}

TEST_F(KeyFile, RefusalsOfWriteAndRead) {
    const std::string file = path("anna.CofferetteKey");
    ASSERT_EQ(write_key_file(KEY, "anna", file, "pw"), 0);
    // Each write_key_file call runs while the array is initialised, after the good file exists;
    // the loop then checks that every one returned 1.
    struct Case {
        const char* what;
        int result;
        int code;
    } cases[] = {
        {"short key", write_key_file("ABC", "anna", path("x"), "pw"), ERR_BAD_PARAMETER},
        {"long key", write_key_file((std::string(KEY) + "A").c_str(), "anna", path("x"), "pw"),
         ERR_BAD_PARAMETER},
        {"no login", write_key_file(KEY, "", path("x"), "pw"), ERR_BAD_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, 1) << c.what;
    }
    // No refused write leaves a file behind.
    EXPECT_FALSE(std::filesystem::exists(path("x")));

    // A login differing only in case does not match the stored name, and the refusal counts as a
    // bad parameter.
    EXPECT_EQ(read_key("Anna", file, "pw", 1), "");  // login names differ in case
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(read_key("anna", file, "wrong password", 1), "");
    // A wrong password fails with some nonzero code; which one is not pinned here.
    EXPECT_NE(get_last_error(), 0);
    EXPECT_EQ(read_key("anna", path("missing"), "pw", 1), "");
    // Names with a separator of either kind, a parent reference or an embedded NUL (kept by
    // building that string with length 3) are refused as parameters instead of being turned into a
    // file name under root().
    for (const std::string& bad : {std::string("../anna"), std::string("a/b"), std::string("a\\b"),
                                   std::string(".."), std::string("a\0b", 3)}) {
        EXPECT_EQ(read_key(bad, root(), "pw", 1), "") << bad;
        EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    }
    char small[32];
    // A 32-byte buffer has no room for the key's terminator, so the read is refused even with the
    // right login and password.
    EXPECT_EQ(read_key_file("anna", file, "pw", small, sizeof small), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

TEST_F(KeyFile, GeneratedKeysSurviveTheRoundTrip) {
    for (int i = 0; i < 5; ++i) {
        char key[33];
        // Each generated key must be one that write_key_file accepts and that comes back unchanged
        // through the masking and UTF-8 storage.
        ASSERT_EQ(make_random_key(key, sizeof key), 0);
        ASSERT_EQ(write_key_file(key, "user", path("user.CofferetteKey"), "pw"), 0);
        // The same file name is rewritten every round, so each read finds the key just written.
        EXPECT_EQ(read_key("user", root(), "pw", 0), key);
    }
}

}  // namespace
