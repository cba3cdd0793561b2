/*
 * Checks SHA-1 digests from both transforms, switched by sha1_select_portable. It covers standard
 * vectors, input fed in pieces, a context reused after finishing, a message whose bit length needs
 * more than 32 bits, the base64 form, and agreement with sha1sum on random data. Each
 * parameterized test selects its transform in SetUp and selects the non-portable one again in
 * TearDown, so later tests start from that default.
 */
#include "core/sha1.h"
#include "core/base64.h"
#include "tests/core/reference_tool.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Writes each byte as two lowercase digits, high nibble first, so 0xa9 gives "a9".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// Both transforms must give the standard digests.
class Sha1Both : public ::testing::TestWithParam<bool> {
protected:
    // A parameter of true selects the portable transform.
    void SetUp() override { sha1_select_portable(GetParam()); }
    void TearDown() override { sha1_select_portable(false); }
};

}  // namespace

// These are the empty message, a one-block message, a 56-byte message that needs a second block
// for padding, and one million 'a' bytes.
TEST_P(Sha1Both, Fips180Vectors) {
    EXPECT_EQ(hex(sha1_digest("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(sha1_digest("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(sha1_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(hex(sha1_digest(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_P(Sha1Both, PiecesAndReuseGiveTheSameDigest) {
    std::string data(1000, '\0');
    // The fixed seed makes the random data the same on every run.
    std::mt19937 rng(1);
    for (char& c : data) c = static_cast<char>(rng());
    const std::string whole = sha1_digest(data);
    Sha1Context ctx;
    sha1_init(ctx);
    // Piece sizes 63, 64 and 65 fall on both sides of the 64-byte block. The 1000-byte input is
    // not a multiple of most sizes, so the last piece is shorter. A single context serves all
    // rounds.
    for (size_t piece : {1u, 7u, 63u, 64u, 65u, 3u}) {
        size_t pos = 0;
        while (pos < data.size()) {
            size_t n = std::min(piece, data.size() - pos);
            EXPECT_EQ(sha1_update(ctx, data.data() + pos, n), 0);
            pos += n;
        }
        uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_final(ctx, digest);  // restarts ctx for the next round
        EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 20), whole) << piece;
    }
}

TEST_P(Sha1Both, LongMessagesUseA64BitLength) {
    // 4 GiB + 1 byte: a 32-bit count would wrap the encoded length. Fed from one buffer.
    if (GetParam()) GTEST_SKIP() << "one transform is enough for the long run";
    // 256 feeds of 2^24 bytes make exactly 2^32 bytes. With the extra byte the bit length is 2^35
    // + 8, which does not fit in 32 bits.
    std::string chunk(1 << 24, 'x');
    Sha1Context ctx;
    sha1_init(ctx);
    for (int i = 0; i < 256; ++i) sha1_update(ctx, chunk.data(), chunk.size());
    sha1_update(ctx, "y", 1);
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(ctx, digest);
    // Computed once with sha1sum:
    //   { head -c 4294967296 /dev/zero | tr '\0' x; printf y; } | sha1sum
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(digest), 20)),
              "526253c5b6450c51081b626a1b4d0d064d785a01");
}

// The suffixes name the param: false is "Best", true is "Portable".
INSTANTIATE_TEST_SUITE_P(Transforms, Sha1Both, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Portable" : "Best"; });

// A 20-byte digest fills seven 3-byte groups with the last one short, so base64 gives 7 × 4 = 28
// characters, ending in one '='.
TEST(Sha1, Base64FormIs28Characters) {
    EXPECT_EQ(sha1_base64("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_EQ(sha1_base64("").size(), SHA1_BASE64_SIZE);
}

class Sha1Reference : public testsupport::TempDirTest {};

TEST_F(Sha1Reference, MatchesSha1sumAcrossBlockBoundaries) {
    std::mt19937 rng(3);
    for (bool portable : {false, true}) {
        sha1_select_portable(portable);
        // 55 bytes is the longest message whose padding and length still fit one 64-byte block,
        // since 55 + 1 + 8 = 64. 56 needs a second block, and 119 and 120 mark the same edge one
        // block later.
        for (size_t size : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 65537u}) {
            std::string data(size, '\0');
            for (char& c : data) c = static_cast<char>(rng());
            testsupport::write_file(path("in.bin"), data);
            // The cut keeps the 40 hex digits and the newline, so the line matches hex() plus
            // "\n".
            std::string expected = run_reference("sha1sum '" + path("in.bin") + "' | cut -c1-40");
            EXPECT_EQ(hex(sha1_digest(data)) + "\n", expected) << size << (portable ? " portable" : "");
        }
    }
    sha1_select_portable(false);
}
