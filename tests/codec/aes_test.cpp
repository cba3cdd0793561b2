/*
 * Tests the AES layer against published vectors, against the openssl command and against itself.
 * It covers key setup from hex text, block encryption in ECB, CBC and CFB1, padded encryption and
 * decryption, and whether the decryption key schedule leaves key data on the stack. Most tests go
 * through block_encrypt and block_decrypt. These build a key and mode state with prepare and then
 * run one call in place over a string's bytes, with the length given in bits. The parameterised
 * AesPaths suite runs each vector twice, once with the AES instructions switched off and once with
 * them on, and switches them back on afterwards so the process-wide setting does not carry into
 * later tests. Failure cases also check the shared last-error value, which is reset to 0 before
 * the call being inspected.
 */
#include "codec/aes.h"
#include "codec/aes_ni.h"
#include "core/last_error.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using testsupport::from_hex;
using testsupport::to_hex;

namespace {

// Key, IV and four-block plaintext of the published SP 800-38A AES-256 examples; NIST_PLAIN is 64
// bytes, so a whole-buffer call passes 512 bits.
const char* const NIST_KEY_256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* const NIST_IV = "000102030405060708090a0b0c0d0e0f";
const char* const NIST_PLAIN =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Gives deterministic pseudo-random bytes, so the same n and seed always give the same string and
// a failure reproduces; each byte keeps only the low 8 bits of a 32-bit draw.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Returns a writable pointer into the string's own buffer, which lets the helpers encrypt a
// std::string in place; the string must stay alive and unresized while the pointer is used.
uint8_t* bytes_of(std::string& s) {
    return reinterpret_cast<uint8_t*>(s.data());
}

// Pairs an expanded key with the mode state; because CBC advances p.mode.iv on each call (see
// ChainedModesCarryTheirChainAcrossCalls), one Prepared stands for one continuing stream.
struct Prepared {
    AesKey key;
    AesMode mode;
};

// On failure, ASSERT_EQ only returns from prepare, not from the calling test, though the test is
// still marked failed. The IV is copied at its decoded length, so an empty iv_hex, as used for
// ECB, copies nothing.
void prepare(Prepared& p, int direction, int bits, const std::string& key_hex, uint8_t mode,
             const std::string& iv_hex = "") {
    ASSERT_EQ(aes_make_key(&p.key, direction, bits, key_hex.c_str()), 0);
    p.mode.mode = mode;
    const std::string iv = from_hex(iv_hex);
    std::memcpy(p.mode.iv, iv.data(), iv.size());
}

// Encrypts a copy of data in place, with the same buffer as input and output, and returns it; the
// length is passed in bits, so 16 bytes become 128.
std::string block_encrypt(int bits, const std::string& key_hex, uint8_t mode, const std::string& iv_hex,
                          std::string data) {
    Prepared p;
    prepare(p, AES_ENCRYPT, bits, key_hex, mode, iv_hex);
    EXPECT_EQ(aes_block_encrypt(&p.mode, &p.key, bytes_of(data), int64_t(data.size()) * 8, bytes_of(data)),
              0);
    return data;
}

// Takes the key direction as a parameter so a test can decrypt with an encryption key, which CFB1
// accepts.
std::string block_decrypt(int direction, int bits, const std::string& key_hex, uint8_t mode,
                          const std::string& iv_hex, std::string data) {
    Prepared p;
    prepare(p, direction, bits, key_hex, mode, iv_hex);
    EXPECT_EQ(aes_block_decrypt(&p.mode, &p.key, bytes_of(data), int64_t(data.size()) * 8, bytes_of(data)),
              0);
    return data;
}

// Every vector runs on the table cipher and, where the processor has them, on the AES
// instructions.
class AesPaths : public ::testing::TestWithParam<bool> {
protected:
    // A true parameter asks for the instruction path and is skipped, not failed, where the
    // processor lacks it; false forces the table path even where instructions exist.
    void SetUp() override {
        if (GetParam() && !aes_ni_available()) GTEST_SKIP() << "no AES instructions";
        aes_ni_enable(GetParam());
    }
    // Switches the instructions back on whichever variant just ran, so tests outside this suite
    // see the enabled setting.
    void TearDown() override { aes_ni_enable(true); }
};

// Names the two instances Tables and Instructions, so a failure shows which path broke.
INSTANTIATE_TEST_SUITE_P(, AesPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Instructions" : "Tables"; });

// FIPS-197 Appendix C: one 16-byte plaintext under a 128, 192 and 256-bit key, each checked both
// ways in ECB.
TEST_P(AesPaths, Fips197AppendixC) {
    struct Case {
        int bits;
        const char* key;
        const char* cipher;
    } cases[] = {
        {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const std::string plain = from_hex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(to_hex(block_encrypt(c.bits, c.key, AES_MODE_ECB, "", plain)), c.cipher);
        EXPECT_EQ(block_decrypt(AES_DECRYPT, c.bits, c.key, AES_MODE_ECB, "", from_hex(c.cipher)), plain);
    }
}

// One AES-256 key, IV and 64-byte plaintext run through three modes; ECB is given the IV too but
// does not use it.
TEST_P(AesPaths, Sp80038aAes256Modes) {
    struct Case {
        uint8_t mode;
        const char* cipher;
    } cases[] = {
        {AES_MODE_ECB,
         "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
         "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
        {AES_MODE_CBC,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        // The published CFB1 vector covers the first 16 bits (0x9029); the rest of the
        // four blocks is what `openssl enc -aes-256-cfb1` gives for the same input.
        {AES_MODE_CFB1,
         "9029c2ba5b7d440b562023deec3de5928e4fd76528e8cc3a548a0a49edf001d0"
         "d163541e6192479f27fe19a4f75d600de033103f1d2bc1794ce1cf1464c0603b"},
    };
    const std::string plain = from_hex(NIST_PLAIN);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(to_hex(block_encrypt(256, NIST_KEY_256, c.mode, NIST_IV, plain)), c.cipher);
        EXPECT_EQ(block_decrypt(AES_DECRYPT, 256, NIST_KEY_256, c.mode, NIST_IV, from_hex(c.cipher)), plain);
    }
    // CFB1 runs the cipher forward both ways, so it also decrypts with an encryption key.
    EXPECT_EQ(
        block_decrypt(AES_ENCRYPT, 256, NIST_KEY_256, AES_MODE_CFB1, NIST_IV, from_hex(cases[2].cipher)),
        plain);
}

// Splits the 512-bit plaintext into a 128-bit call and a 384-bit call on one Prepared. The result
// equals a single 512-bit call only if the mode carries its chain in p.mode from one call to the
// next.
TEST_P(AesPaths, ChainedModesCarryTheirChainAcrossCalls) {
    const std::string plain = from_hex(NIST_PLAIN);
    for (uint8_t mode : {AES_MODE_CBC, AES_MODE_CFB1}) {
        SCOPED_TRACE(int(mode));
        const std::string whole = block_encrypt(256, NIST_KEY_256, mode, NIST_IV, plain);
        Prepared p;
        prepare(p, AES_ENCRYPT, 256, NIST_KEY_256, mode, NIST_IV);
        std::string pieces = plain;
        ASSERT_EQ(aes_block_encrypt(&p.mode, &p.key, bytes_of(pieces), 128, bytes_of(pieces)), 0);
        ASSERT_EQ(aes_block_encrypt(&p.mode, &p.key, bytes_of(pieces) + 16, 384, bytes_of(pieces) + 16), 0);
        EXPECT_EQ(pieces, whole);
        if (mode == AES_MODE_CBC) {
            // After CBC the iv holds the last ciphertext block, bytes 48 to 63 of the four-block
            // output.
            EXPECT_EQ(std::memcmp(p.mode.iv, whole.data() + 48, 16), 0);
        }
    }
}

// Encrypts the same data first with the tables forced and then with the parameter's path. In the
// Tables instance both runs use tables, so the comparison has real weight only in the Instructions
// instance.
TEST_P(AesPaths, TablesAndInstructionsAgreeOnLargeBuffers) {
    // 1035 blocks: 32 groups of 32 for the wide instructions, one group of 8, a tail of 3.
    const std::string plain = random_bytes(16 * 1035, 7);
    for (int bits : {128, 192, 256}) {
        // The key's seed is its own size in bits, so each size gets a different random key.
        const std::string key = to_hex(random_bytes(bits / 8, bits));
        aes_ni_enable(false);
        const std::string by_tables = block_encrypt(bits, key, AES_MODE_ECB, "", plain);
        aes_ni_enable(GetParam());
        const std::string cipher = block_encrypt(bits, key, AES_MODE_ECB, "", plain);
        EXPECT_EQ(cipher, by_tables) << bits;
        EXPECT_EQ(block_decrypt(AES_DECRYPT, bits, key, AES_MODE_ECB, "", cipher), plain) << bits;
    }
}

class AesOpenssl : public testsupport::TempDirTest {};

// For each length, compares the whole-block prefix without padding and the full input with
// openssl's padding, then decrypts the padded output back to the plaintext.
TEST_F(AesOpenssl, MatchesOpensslOnRandomDataOfManyLengths) {
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    const std::string key = to_hex(random_bytes(32, 99));
    const std::string iv = to_hex(random_bytes(16, 98));
    // 15, 16, 17, 31 and 32 sit on both sides of a block boundary; 65537 is 4096 blocks plus one
    // byte.
    for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 100u, 4096u, 65537u}) {
        SCOPED_TRACE(length);
        std::string plain = random_bytes(length, unsigned(length));
        for (uint8_t mode : {AES_MODE_ECB, AES_MODE_CBC}) {
            const std::string args = mode == AES_MODE_ECB ? "enc -aes-256-ecb -K " + key
                                                          : "enc -aes-256-cbc -K " + key + " -iv " + iv;
            // Whole blocks without padding.
            const std::string whole = plain.substr(0, length / 16 * 16);
            // Lengths 1 and 15 hold no whole block, so the unpadded comparison is skipped for
            // them.
            if (!whole.empty()) {
                EXPECT_EQ(to_hex(block_encrypt(256, key, mode, mode == AES_MODE_ECB ? "" : iv, whole)),
                          to_hex(testsupport::run_openssl(root(), args + " -nopad", whole)));
            }
            // Padded: the same padding as openssl's default.
            Prepared p;
            prepare(p, AES_ENCRYPT, 256, key, mode, mode == AES_MODE_ECB ? "" : iv);
            // Padding always adds bytes: 1 gives 16, 16 gives 32, and 17 gives 32.
            std::string out(length / 16 * 16 + 16, '\0');
            int64_t out_length = 0;
            ASSERT_EQ(aes_pad_encrypt(&p.mode, &p.key, bytes_of(plain), int64_t(length), bytes_of(out),
                                      &out_length),
                      0);
            EXPECT_EQ(size_t(out_length), out.size());
            EXPECT_EQ(to_hex(out), to_hex(testsupport::run_openssl(root(), args, plain)));

            Prepared d;
            prepare(d, AES_DECRYPT, 256, key, mode, mode == AES_MODE_ECB ? "" : iv);
            std::string back(out.size(), '\0');
            // out_length is passed as the input length and then receives the unpadded length.
            ASSERT_EQ(
                aes_pad_decrypt(&d.mode, &d.key, bytes_of(out), out_length, bytes_of(back), &out_length), 0);
            EXPECT_EQ(back.substr(0, size_t(out_length)), plain);
        }
    }
}

// The decryption schedule is made from a scratch copy of the encryption schedule; no copy
// of it may stay on the stack once the call has returned.
__attribute__((noinline)) void make_decrypt_schedule(uint32_t* round_keys, const uint8_t* key) {
    (void)aes_key_schedule_decrypt(round_keys, key, 256);  // a valid key size: 14 rounds
}

// Looks through the stack where the frames of the call just made were.
__attribute__((noinline)) bool stack_holds(const uint32_t* words, size_t count) {
    // A large local array that lies where the frames of the call just made were; 4096 words is 16
    // KiB.
    uint32_t probe[4096];
    asm volatile("" : : "r"(probe) : "memory");  // read what earlier frames left there
    // Slides a window of count words across the probe; a match of all count words counts as a
    // leftover copy.
    for (size_t i = 0; i + count <= 4096; ++i)
        if (std::memcmp(probe + i, words, count * sizeof *words) == 0) return true;
    return false;
}

// The key and both schedules are static, so their own copies are not in the stack region that
// stack_holds reads.
TEST(AesKeySchedule, DecryptionScheduleLeavesNoCopyOfTheKeyOnTheStack) {
    static const std::string key = from_hex(NIST_KEY_256);
    static uint32_t forward[AES_MAX_ROUND_KEY_WORDS];
    static uint32_t inverse[AES_MAX_ROUND_KEY_WORDS];
    const auto* key_bytes = reinterpret_cast<const uint8_t*>(key.data());
    // A 256-bit key gives 14 rounds; forward is then the reference that stack_holds searches for.
    ASSERT_EQ(aes_key_schedule_encrypt(forward, key_bytes, 256), 14);
    make_decrypt_schedule(inverse, key_bytes);
    // Round keys 5 and 6 of the encryption schedule appear in no output.
    EXPECT_FALSE(stack_holds(forward + 20, 8));
}

TEST(AesMakeKey, RefusesBadParametersAndAcceptsEitherCase) {
    const std::string good(64, 'a');
    // Material is hex text. Refused are direction 2, key sizes 100 and 512, a non-hex 'g', an
    // embedded space, and 62 digits for a 256-bit key.
    struct Case {
        int direction;
        int bits;
        std::string material;
        int expect;
    } cases[] = {
        {AES_ENCRYPT, 256, good, 0},
        {AES_DECRYPT, 128, std::string(32, 'F'), 0},
        {AES_ENCRYPT, 256, "0123456789ABCDEFabcdef" + std::string(42, '0'), 0},
        {2, 256, good, 1},
        {AES_ENCRYPT, 100, good, 1},
        {AES_ENCRYPT, 512, good, 1},
        {AES_ENCRYPT, 256, std::string(63, 'a') + "g", 1},
        {AES_ENCRYPT, 256, "12 4" + std::string(60, '0'), 1},
        {AES_ENCRYPT, 256, std::string(62, 'a'), 1},  // too short: the NUL is not a digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        AesKey key;
        // Resetting first means a 0 after success shows the call left the error alone, and a
        // failure shows it set ERR_BAD_PARAMETER itself.
        set_last_error(0);
        EXPECT_EQ(aes_make_key(&key, c.direction, c.bits, c.material.c_str()), c.expect);
        EXPECT_EQ(get_last_error(), c.expect ? ERR_BAD_PARAMETER : 0);
    }
    // A null material keeps the text already in the key.
    AesKey key;
    ASSERT_EQ(aes_make_key(&key, AES_ENCRYPT, 256, NIST_KEY_256), 0);
    // Passes null material together with a new direction; only the direction is expected to
    // change.
    ASSERT_EQ(aes_make_key(&key, AES_DECRYPT, 256, nullptr), 0);
    EXPECT_STREQ(key.key_material, NIST_KEY_256);
    EXPECT_EQ(key.direction, AES_DECRYPT);
}

// 200 bits is one 128-bit block plus 72 bits. Only the first 16 bytes of out change, and the last
// 16 keep the plaintext copied into out beforehand.
TEST(AesBlock, WholeBlocksOnlyAndTheRestUntouched) {
    std::string data = random_bytes(32, 3);
    const std::string expect_first = block_encrypt(256, NIST_KEY_256, AES_MODE_ECB, "", data.substr(0, 16));
    Prepared p;
    prepare(p, AES_ENCRYPT, 256, NIST_KEY_256, AES_MODE_ECB);
    std::string out = data;
    ASSERT_EQ(aes_block_encrypt(&p.mode, &p.key, bytes_of(data), 200, bytes_of(out)), 0);
    EXPECT_EQ(out.substr(0, 16), expect_first);
    EXPECT_EQ(out.substr(16), data.substr(16));
    // Nothing to do is success.
    EXPECT_EQ(aes_block_encrypt(&p.mode, &p.key, nullptr, 128, bytes_of(out)), 0);
    EXPECT_EQ(aes_block_encrypt(&p.mode, &p.key, bytes_of(data), 0, bytes_of(out)), 0);
    // 127 bits is less than one block, so nothing is written and out still holds the block from
    // the first call.
    EXPECT_EQ(aes_block_encrypt(&p.mode, &p.key, bytes_of(data), 127, bytes_of(out)), 0);
    EXPECT_EQ(out.substr(0, 16), expect_first);
}

// Every call runs while the case array is built, before any check. The later get_last_error
// therefore reflects the last call, and out and in are checked once for all nine cases.
TEST(AesBlock, WrongDirectionMissingObjectsAndUnknownModeFailWithoutWriting) {
    const std::string data = random_bytes(16, 4);
    std::string in = data, out(16, 'x');
    Prepared dec;
    prepare(dec, AES_DECRYPT, 256, NIST_KEY_256, AES_MODE_ECB);
    Prepared enc;
    prepare(enc, AES_ENCRYPT, 256, NIST_KEY_256, AES_MODE_ECB);
    AesKey unmade;
    AesMode unknown;
    unknown.mode = 9;
    int64_t n = 0;
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"encrypt with decryption key",
         aes_block_encrypt(&dec.mode, &dec.key, bytes_of(in), 128, bytes_of(out))},
        {"ecb decrypt with encryption key",
         aes_block_decrypt(&enc.mode, &enc.key, bytes_of(in), 128, bytes_of(out))},
        {"missing mode", aes_block_encrypt(nullptr, &enc.key, bytes_of(in), 128, bytes_of(out))},
        {"missing key", aes_block_encrypt(&enc.mode, nullptr, bytes_of(in), 128, bytes_of(out))},
        {"unmade key", aes_block_encrypt(&enc.mode, &unmade, bytes_of(in), 128, bytes_of(out))},
        {"unknown mode", aes_block_encrypt(&unknown, &enc.key, bytes_of(in), 128, bytes_of(out))},
        {"pad encrypt with decryption key",
         aes_pad_encrypt(&dec.mode, &dec.key, bytes_of(in), 16, bytes_of(out), &n)},
        {"pad decrypt with encryption key",
         aes_pad_decrypt(&enc.mode, &enc.key, bytes_of(in), 16, bytes_of(out), &n)},
        {"pad without length out",
         aes_pad_encrypt(&enc.mode, &enc.key, bytes_of(in), 16, bytes_of(out), nullptr)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, 1) << c.what;
    }
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(out, std::string(16, 'x'));
    EXPECT_EQ(in, data);

    // Padded encryption is refused for CFB1 even with a key of the right direction.
    Prepared cfb;
    prepare(cfb, AES_ENCRYPT, 256, NIST_KEY_256, AES_MODE_CFB1, NIST_IV);
    set_last_error(0);
    EXPECT_EQ(aes_pad_encrypt(&cfb.mode, &cfb.key, bytes_of(in), 16, bytes_of(out), &n), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

// The output is the input rounded up to the next whole block with at least one pad byte, except
// for empty input: 0 gives 0, 15 gives 16, 16 gives 32, and 33 gives 48.
TEST(AesPad, LengthsOfPaddedOutput) {
    Prepared p;
    prepare(p, AES_ENCRYPT, 256, NIST_KEY_256, AES_MODE_ECB);
    std::string in = random_bytes(33, 5), out(64, '\0');
    for (auto [length, expect] : {std::pair{0, 0}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {33, 48}}) {
        int64_t n = -1;
        ASSERT_EQ(aes_pad_encrypt(&p.mode, &p.key, bytes_of(in), length, bytes_of(out), &n), 0);
        EXPECT_EQ(n, expect) << length;
    }
    int64_t n = -1;
    // A null input with a non-zero length succeeds, writes nothing and sets n to 0.
    EXPECT_EQ(aes_pad_encrypt(&p.mode, &p.key, nullptr, 5, bytes_of(out), &n), 0);
    EXPECT_EQ(n, 0);
}

// Builds a ciphertext whose last plain block is `last_plain`, to check the padding rules.
std::string cipher_with_last_block(uint8_t mode, const std::string& last_plain) {
    // A random first block comes ahead of the block under test, so in CBC the last block is
    // chained to real ciphertext; this is unpadded block encryption under the fixed key and IV.
    return block_encrypt(256, NIST_KEY_256, mode, NIST_IV, random_bytes(16, 6) + last_plain);
}

// ok_pad ends in four 0x04 bytes, so 32 minus 4 gives 28, and a block of sixteen 0x10 bytes
// removes a whole block, giving 16. A final 0 is kept as data in ECB (32 bytes) but refused in
// CBC.
TEST(AesPad, DecryptionChecksThePadding) {
    const std::string ok_pad = std::string(12, 'a') + std::string(4, '\x04');
    struct Case {
        const char* what;
        uint8_t mode;
        std::string cipher;
        int result;
        int64_t length;
    } cases[] = {
        {"good ecb", AES_MODE_ECB, cipher_with_last_block(AES_MODE_ECB, ok_pad), 0, 28},
        {"good cbc", AES_MODE_CBC, cipher_with_last_block(AES_MODE_CBC, ok_pad), 0, 28},
        {"whole padding block", AES_MODE_ECB, cipher_with_last_block(AES_MODE_ECB, std::string(16, '\x10')),
         0, 16},
        {"ecb keeps a block ending in 0", AES_MODE_ECB,
         cipher_with_last_block(AES_MODE_ECB, std::string(15, 'z') + '\0'), 0, 32},
        {"cbc refuses a final 0", AES_MODE_CBC,
         cipher_with_last_block(AES_MODE_CBC, std::string(15, 'z') + '\0'), 1, 0},
        {"final byte 17", AES_MODE_ECB, cipher_with_last_block(AES_MODE_ECB, std::string(15, 'z') + '\x11'),
         1, 0},
        {"padding bytes differ", AES_MODE_ECB,
         cipher_with_last_block(AES_MODE_ECB, std::string(12, 'a') + "\x03\x04\x04\x04"), 1, 0},
        {"not whole blocks", AES_MODE_ECB, random_bytes(20, 8), 1, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepared p;
        prepare(p, AES_DECRYPT, 256, NIST_KEY_256, c.mode, NIST_IV);
        std::string out(c.cipher.size(), '\0');
        int64_t n = -1;
        set_last_error(0);
        EXPECT_EQ(
            aes_pad_decrypt(&p.mode, &p.key, bytes_of(c.cipher), int64_t(c.cipher.size()), bytes_of(out), &n),
            c.result);
        // Each failure must set n to 0 rather than leave the -1 it started with.
        EXPECT_EQ(n, c.length);
        EXPECT_EQ(get_last_error(), c.result ? ERR_BAD_DATA : 0);
    }
}

}  // namespace
