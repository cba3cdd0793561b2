// The system profile's stream is a stored format: files written by earlier builds must
// restore. Round trips cannot see a change that encoder and decoder make together, so
// the streams of a few inputs are pinned by their SHA-1 digests.
#include <gtest/gtest.h>

#include <string>

#include "codec/ppmd.h"
#include "core/sha1.h"
#include "tests/codec/ppmd_test_data.h"
#include "tests/support/openssl_runner.h"

namespace {

using ppmdtest::Bytes;

// Little-endian records with small counters and a recurring header, like program data.
Bytes record_bytes(size_t size) {
    Bytes out;
    uint32_t x = 7;
    while (out.size() < size) {
        x = x * 1664525u + 1013904223u;
        uint32_t v = (x >> 16) & 0x3FF;
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
        out.push_back(0);
        out.push_back(uint8_t(out.size() >> 10));
        if ((x >> 28) == 3)
            for (uint8_t b : {0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF})
                out.push_back(b);
    }
    out.resize(size);
    return out;
}

struct DigestCase {
    const char* name;
    Bytes input;
    unsigned order, megabytes;
    const char* sha1;
};

TEST(PpmdSystemStream, KeepsItsBytes) {
    const Bytes text = ppmdtest::varied_text(200000, 21);
    const DigestCase cases[] = {
        {"text o2", text, 2, 20, "b6bd11be820ac4c1a9991ad15cc23d73f8ea1a5a"},
        {"text o8", text, 8, 20, "b6f9ba9664257c17f51753c1e5ed7bab389c40ad"},
        {"text o16", text, 16, 20, "6be80368d18f40328219f52716100a725f5bf20b"},
        // 1 MB of model memory: the model restarts more than once.
        {"text o16 with restarts", ppmdtest::varied_text(600000, 22), 16, 1,
         "f7292b39b4afbff1a39a83ee7e5dbe9b17bbe5b3"},
        {"records o8", record_bytes(150000), 8, 20, "0d8f88366d535c46581de63f5a0bc2caffc98b0f"},
        {"records o16 1 MB", record_bytes(150000), 16, 1, "76df95eb6a797b01707633564c29c56c4ea98bd8"},
        {"random o16", ppmdtest::random_bytes(60000, 23), 16, 20, "3bd1ef4705aef8368ee004feba916a57737fe4c9"},
        {"zeros o16", Bytes(100000, 0), 16, 20, "3b575420ceea4203152041be00dc80519d1532b5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ppmd_start_model(c.order, c.megabytes));
        int rc = -1;
        const Bytes stream = ppmdtest::encode(c.input, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(testsupport::to_hex(sha1_digest(std::string(stream.begin(), stream.end()))), c.sha1);
    }
}

}  // namespace
