/*
 * Tests the cipher layer, which turns a pass phrase into AES-256 key material and wraps padded ECB
 * buffer encryption. It covers the pass-phrase expansion, the built-in default key and its
 * environment override, the fatal exit on a malformed override, agreement with the openssl
 * command, and the wiping of key data on destruction. Tests that read or change the override
 * variable use DefaultKeyEnv, which clears the variable first and puts back its earlier value
 * afterwards.
 */
#include "codec/cipher.h"
#include "codec/default_key.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

using testsupport::to_hex;

namespace {

// Runs only the key derivation on a fresh Cipher and returns the material as hex text; every
// derivation is expected to give a 256-bit key.
std::string material_of(const char* pass_phrase) {
    Cipher cipher;
    derive_key_material(pass_phrase, &cipher);
    EXPECT_EQ(cipher.key_bits, 256);
    return cipher.key_material;
}

std::string repeat(const std::string& s, int times) {
    std::string r;
    for (int i = 0; i < times; ++i) r += s;
    return r;
}

// Keeps a test's change of the override variable to the test.
class DefaultKeyEnv : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv(DEFAULT_KEY_VARIABLE);
        had_ = old != nullptr;
        if (old) old_ = old;
        // Clearing the variable makes each test start from the built-in default whatever the shell
        // set.
        unsetenv(DEFAULT_KEY_VARIABLE);
    }
    void TearDown() override {
        if (had_)
            setenv(DEFAULT_KEY_VARIABLE, old_.c_str(), 1);
        else
            unsetenv(DEFAULT_KEY_VARIABLE);
    }

private:
    bool had_ = false;
    std::string old_;
};

// The material is the pass-phrase bytes repeated and cut at 32 bytes, written as lowercase hex.
// For "abc", ten repeats fill 30 bytes and "ab" fills the last 2, hence 616263 ten times followed
// by 6162.
TEST_F(DefaultKeyEnv, PassPhraseBytesRepeatedToThirtyTwo) {
    const std::string a32 = repeat("41", 32);
    struct Case {
        const char* pass;
        std::string material;
    } cases[] = {
        {"A", a32},
        {"AB", repeat("4142", 16)},
        {"abc", repeat("616263", 10) + "6162"},
        {"0123456789abcdefghijklmnopqrstuv", to_hex("0123456789abcdefghijklmnopqrstuv")},
        // Bytes past the 32nd do not count.
        {"0123456789abcdefghijklmnopqrstuvWXYZ", to_hex("0123456789abcdefghijklmnopqrstuv")},
        // UTF-8 "é" is C3 A9: high nibble first, lower case.
        {"\xc3\xa9", repeat("c3a9", 16)},
    };
    for (const Case& c : cases) EXPECT_EQ(material_of(c.pass), c.material) << c.pass;
}

// Both null and empty fall back to the same 64 lowercase hex digits.
TEST_F(DefaultKeyEnv, NullAndEmptyPassPhrasesGiveTheDefaultKeyMaterial) {
    const std::string fixed = material_of(nullptr);
    EXPECT_EQ(fixed.size(), 64u);
    EXPECT_EQ(fixed.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(material_of(""), fixed);
    // Fixed for every run and installation: documents saved under it must stay readable.
    EXPECT_EQ(fixed, "98465361a0b51d23434bbe8a566024d97d78d2d82a492f337da02055d2268ed0");
}

// Mixed-case override text is stored in lower case, and an empty override counts as no override at
// all.
TEST_F(DefaultKeyEnv, OverrideReplacesTheDefaultInLowerCase) {
    const std::string override_text = repeat("0A1b", 16);
    setenv(DEFAULT_KEY_VARIABLE, override_text.c_str(), 1);
    EXPECT_EQ(material_of(nullptr), repeat("0a1b", 16));
    EXPECT_EQ(material_of("x"), repeat("78", 32));  // a pass phrase is not affected
    setenv(DEFAULT_KEY_VARIABLE, "", 1);
    EXPECT_EQ(material_of(nullptr), "98465361a0b51d23434bbe8a566024d97d78d2d82a492f337da02055d2268ed0");
}

TEST_F(DefaultKeyEnv, MalformedOverridesAreRefused) {
    // Refused are 63 and 65 digits, a non-hex digit, short text, and 64 characters that include a
    // space; each must leave the output buffer as it was.
    for (std::string bad : {repeat("0", 63), repeat("0", 65), repeat("0", 63) + "g", std::string("xyz"),
                            repeat("0", 32) + " " + repeat("0", 31)}) {
        char material[65] = "unchanged";
        set_last_error(0);
        EXPECT_EQ(parse_default_key_override(bad.c_str(), material), 1) << bad;
        EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
        EXPECT_STREQ(material, "unchanged");
    }
}

class DefaultKeyDeath : public testsupport::TempDirTest {};

// The program ends rather than store anything under a key nobody meant, and says why: on
// stderr, and in the trace when tracing is on.
TEST_F(DefaultKeyDeath, MalformedOverrideEndsTheProgramAndSaysWhy) {
    // Forked, so the child writes its trace into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The first child checks the message on stderr. The second turns tracing on before failing, so
    // its message also reaches the log folder read below.
    EXPECT_EXIT(
        {
            setenv(DEFAULT_KEY_VARIABLE, "not-a-key", 1);
            Cipher cipher;
            (void)cipher_init(&cipher, AES_ENCRYPT, nullptr);  // ends the process
        },
        ::testing::ExitedWithCode(FATAL_EXIT_CODE),
        "COFFERETTE_DEFAULT_KEY must hold exactly 64 hexadecimal digits");
    EXPECT_EXIT(
        {
            setenv(DEFAULT_KEY_VARIABLE, "not-a-key", 1);
            trace_init();
            Cipher cipher;
            (void)cipher_init(&cipher, AES_ENCRYPT, nullptr);  // ends the process
        },
        ::testing::ExitedWithCode(FATAL_EXIT_CODE), "COFFERETTE_DEFAULT_KEY");
    std::string traced;
    // Reads every file in the log folder, whatever it is called.
    for (const auto& entry : std::filesystem::directory_iterator(path("log")))
        traced += testsupport::read_file(entry.path().string());
    EXPECT_NE(traced.find("COFFERETTE_DEFAULT_KEY must hold exactly 64 hexadecimal digits"),
              std::string::npos)
        << traced;
    // The text of the override is not repeated anywhere.
    EXPECT_EQ(traced.find("not-a-key"), std::string::npos) << traced;
}

class CipherOpenssl : public testsupport::TempDirTest {};

// Buffer encryption must equal openssl AES-256-ECB with its default padding, keyed by the cipher's
// own hex key material.
TEST_F(CipherOpenssl, BufferEncryptionIsPaddedEcbUnderTheRepeatedPassPhrase) {
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    const std::string plain = "Secret document text, 43 bytes long here!!";
    for (const char* pass : {"pw", "correct horse battery staple, long passphrase"}) {
        Cipher enc;
        EXPECT_EQ(cipher_init(&enc, AES_ENCRYPT, pass), 0);
        // Room for the padded result, which is the whole blocks of the input plus one more block:
        // 48 bytes here.
        std::string out(plain.size() / 16 * 16 + 16, '\0');
        int64_t n = 0;
        ASSERT_EQ(cipher_encrypt_buffer(&enc, reinterpret_cast<const uint8_t*>(plain.data()),
                                        int64_t(plain.size()), reinterpret_cast<uint8_t*>(out.data()), &n),
                  0);
        EXPECT_EQ(to_hex(out), to_hex(testsupport::run_openssl(
                                   root(), std::string("enc -aes-256-ecb -K ") + enc.key_material, plain)));

        Cipher dec;
        EXPECT_EQ(cipher_init(&dec, AES_DECRYPT, pass), 0);
        std::string back(out.size(), '\0');
        // n passes the ciphertext length in and receives the plaintext length.
        ASSERT_EQ(cipher_decrypt_buffer(&dec, reinterpret_cast<const uint8_t*>(out.data()), n,
                                        reinterpret_cast<uint8_t*>(back.data()), &n),
                  0);
        EXPECT_EQ(back.substr(0, size_t(n)), plain);
    }
}

// A direction that is neither way must not leave an unusable cipher that passes for ready.
TEST(CipherInit, RefusesAnUnknownDirection) {
    // Both valid directions succeed first, so the failure with 7 comes from the direction alone.
    for (int direction : {AES_ENCRYPT, AES_DECRYPT}) {
        Cipher cipher;
        EXPECT_EQ(cipher_init(&cipher, direction, "pw"), 0) << direction;
    }
    Cipher cipher;
    set_last_error(0);
    EXPECT_EQ(cipher_init(&cipher, 7, "pw"), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

TEST(CipherLifetime, DestructionWipesTheKey) {
    // Placement new into a plain byte array lets the test read the bytes after the destructor has
    // run.
    alignas(Cipher) unsigned char storage[sizeof(Cipher)];
    auto* cipher = new (storage) Cipher;
    EXPECT_EQ(cipher_init(cipher, AES_DECRYPT, "pass phrase"), 0);
    // A non-zero first round key shows there was key data to wipe.
    ASSERT_NE(cipher->key.round_keys[0], 0u);
    cipher->~Cipher();
    auto all_zero = [&](size_t offset, size_t length) {
        return std::all_of(storage + offset, storage + offset + length,
                           [](unsigned char b) { return b == 0; });
    };
    // Checks that the key text, the whole expanded key and the mode's IV are zero; other fields
    // are not checked.
    EXPECT_TRUE(all_zero(offsetof(Cipher, key_material), sizeof(Cipher::key_material)));
    EXPECT_TRUE(all_zero(offsetof(Cipher, key), sizeof(AesKey)));
    EXPECT_TRUE(all_zero(offsetof(Cipher, mode) + offsetof(AesMode, iv), sizeof(AesMode::iv)));
}

}  // namespace
