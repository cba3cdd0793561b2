/*
 * Checks that string encryption equals openssl AES-256-ECB over the text plus its terminating NUL,
 * using the derived key material and then base64 without line breaks, and that decryption by
 * password or by a prepared cipher returns the text, including for empty and malformed input.
 */
#include "codec/string_crypt.h"
#include "codec/cipher.h"
#include "core/last_error.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StringCrypt : public testsupport::TempDirTest {};

// Key material as derive_key_material fills it in, handed to openssl -K; a null password goes
// through the same path.
std::string key_material_of(const char* pass) {
    Cipher cipher;
    derive_key_material(pass, &cipher);
    return cipher.key_material;
}

TEST_F(StringCrypt, MatchesOpensslOfTheTextWithItsNul) {
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    struct Case {
        std::string text;
        const char* pass;
        size_t base64_length;
    } cases[] = {
        {"fourteen chars", "pw", 24},   // 15 bytes with the NUL: one block
        {"fifteen chars!!", "pw", 44},  // 16 bytes: a whole padding block follows
        {"C:\\Users\\anna\\Vault", nullptr, 44},
        {"\xc3\x81rv\xc3\xadzt\xc5\xb1r\xc5\x91 t\xc3\xbck\xc3\xb6rf\xc3\xbar\xc3\xb3g\xc3\xa9p",
         "p\xc3\xa1ss", 64},
    };
    // The base64 length follows from the padded size: the third text has 19 characters plus the
    // NUL, 20 bytes padded to 32, giving 44 characters; 64 characters mean 48 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string encrypted;
        ASSERT_EQ(encrypt_string(c.text, encrypted, c.pass), 0);
        EXPECT_EQ(encrypted.size(), c.base64_length);
        const std::string cipher_bytes = testsupport::run_openssl(
            root(), "enc -aes-256-ecb -K " + key_material_of(c.pass), c.text + std::string(1, '\0'));
        EXPECT_EQ(encrypted, testsupport::run_openssl(root(), "base64 -A", cipher_bytes));
        std::string back;
        ASSERT_EQ(decrypt_string(encrypted, back, c.pass), 0);
        EXPECT_EQ(back, c.text);
        // A cipher prepared once serves text after text.
        Cipher cipher;
        ASSERT_EQ(cipher_init(&cipher, AES_DECRYPT, c.pass), 0);
        for (int round = 0; round < 2; ++round) {
            // back is reset each round, so a pass cannot succeed by leaving the earlier result in
            // place.
            back = "stale";
            ASSERT_EQ(decrypt_string(encrypted, back, cipher), 0);
            EXPECT_EQ(back, c.text);
        }
    }
}

TEST_F(StringCrypt, EmptyTextsAndBadInput) {
    std::string out = "stale";
    EXPECT_EQ(encrypt_string("", out, "pw"), 0);
    EXPECT_TRUE(out.empty());
    out = "stale";
    EXPECT_EQ(decrypt_string("", out, "pw"), 0);
    EXPECT_TRUE(out.empty());

    std::string good;
    ASSERT_EQ(encrypt_string("value", good, "pw"), 0);
    // Failures: characters outside the alphabet, four characters that decode to 3 bytes (not a
    // whole 16-byte block), a good text cut by one group (24 characters down to 20, so 15 bytes),
    // and padding alone.
    for (const std::string& bad : {std::string("not base64!"), std::string("QUJD"),
                                   good.substr(0, good.size() - 4), std::string("====")}) {
        SCOPED_TRACE(bad);
        set_last_error(0);
        EXPECT_EQ(decrypt_string(bad, out, "pw"), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    }
    // A prepared cipher fails the same way and still opens good text afterwards.
    Cipher cipher;
    ASSERT_EQ(cipher_init(&cipher, AES_DECRYPT, "pw"), 0);
    set_last_error(0);
    EXPECT_EQ(decrypt_string(good.substr(0, good.size() - 4), out, cipher), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    ASSERT_EQ(decrypt_string(good, out, cipher), 0);
    EXPECT_EQ(out, "value");
}

}  // namespace
