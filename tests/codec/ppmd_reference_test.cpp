// The published profile against 7-Zip, an independent writer of PPMd variant I
// (revision 1) streams: ZIP members of method 98 hold a 2-byte parameter word
// (order - 1, memory MB - 1 << 4, restoration method << 12) and then the coded stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/ppmd.h"
#include "core/last_error.h"
#include "tests/codec/ppmd_test_data.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

namespace {

using ppmdtest::Bytes;

constexpr uint16_t kZipMethodPpmd = 98;

bool have_7zz() {
    return std::system("command -v 7zz >/dev/null 2>&1") == 0;
}

uint32_t get_le(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + size_t(i));
    return v;
}

void put_le(Bytes* b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

uint32_t crc32(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The payload of the one member of a ZIP archive, found through its central directory.
bool zip_member_payload(const Bytes& zip, Bytes* payload, uint16_t* method) {
    if (zip.size() < 22) return false;
    size_t eocd = zip.size() - 22;
    while (get_le(zip, eocd, 4) != 0x06054b50) {
        if (eocd == 0) return false;
        --eocd;
    }
    size_t cd = get_le(zip, eocd + 16, 4);
    if (get_le(zip, cd, 4) != 0x02014b50) return false;
    *method = uint16_t(get_le(zip, cd + 10, 2));
    uint32_t csize = get_le(zip, cd + 20, 4);
    size_t local = get_le(zip, cd + 42, 4);
    size_t data = local + 30 + get_le(zip, local + 26, 2) + get_le(zip, local + 28, 2);
    if (data + csize > zip.size()) return false;
    payload->assign(zip.begin() + long(data), zip.begin() + long(data + csize));
    return true;
}

// A minimal one-member archive around a payload.
Bytes make_zip(const std::string& name, const Bytes& payload, const Bytes& original) {
    Bytes zip;
    auto common = [&](Bytes* b) {
        put_le(b, 63, 2);  // version needed: 6.3
        put_le(b, 0, 2);   // flags
        put_le(b, kZipMethodPpmd, 2);
        put_le(b, 0, 2);     // time
        put_le(b, 0x21, 2);  // date 1980-01-01
        put_le(b, crc32(original), 4);
        put_le(b, uint32_t(payload.size()), 4);
        put_le(b, uint32_t(original.size()), 4);
        put_le(b, uint32_t(name.size()), 2);
        put_le(b, 0, 2);  // extra length
    };
    put_le(&zip, 0x04034b50, 4);
    common(&zip);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), payload.begin(), payload.end());
    size_t cd = zip.size();
    put_le(&zip, 0x02014b50, 4);
    put_le(&zip, 63, 2);  // made by
    common(&zip);
    put_le(&zip, 0, 2);  // comment length
    put_le(&zip, 0, 2);  // disk
    put_le(&zip, 0, 2);  // internal attributes
    put_le(&zip, 0, 4);  // external attributes
    put_le(&zip, 0, 4);  // local header offset
    zip.insert(zip.end(), name.begin(), name.end());
    size_t cd_size = zip.size() - cd;
    put_le(&zip, 0x06054b50, 4);
    put_le(&zip, 0, 4);
    put_le(&zip, 1, 2);
    put_le(&zip, 1, 2);
    put_le(&zip, uint32_t(cd_size), 4);
    put_le(&zip, uint32_t(cd), 4);
    put_le(&zip, 0, 2);
    return zip;
}

std::string as_string(const Bytes& b) {
    return std::string(b.begin(), b.end());
}
Bytes as_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes encode_published(const Bytes& input, unsigned order, unsigned mb) {
    EXPECT_TRUE(ppmd_start_model(order, mb, PpmdProfile::published));
    int rc = -1;
    Bytes stream = ppmdtest::encode(input, &rc);
    EXPECT_EQ(rc, 0);
    return stream;
}

class PpmdReference : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(have_7zz()) << "7zz is missing (scripts/setup installs the package 7zip)";
    }

    // 7-Zip's stream for the input; fed through a pipe so 7-Zip keeps the memory asked.
    Bytes reference_stream(const Bytes& input, unsigned order, unsigned mb) {
        testsupport::write_file(path("in.bin"), as_string(input));
        std::remove(path("ref.zip").c_str());
        std::string cmd = "cat '" + path("in.bin") + "' | 7zz a -tzip -mm=PPMd -mo=" + std::to_string(order) +
                          " -mmem=" + std::to_string(mb) + "m -siin.bin '" + path("ref.zip") +
                          "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        Bytes payload;
        uint16_t method = 0;
        EXPECT_TRUE(zip_member_payload(as_bytes(testsupport::read_file(path("ref.zip"))), &payload, &method));
        EXPECT_EQ(method, kZipMethodPpmd);
        if (payload.size() < 2) return {};
        // Order, memory and restoration by restart, as asked.
        EXPECT_EQ(get_le(payload, 0, 2), (order - 1) | ((mb - 1) << 4));
        return Bytes(payload.begin() + 2, payload.end());
    }
};

struct ReferenceCase {
    const char* name;
    Bytes input;
    unsigned megabytes;
    unsigned order = 16;
};

// Bytes of a steep distribution over all 256 values: the order-0 context holds counts from
// the top to the bottom and rescales often, with few and with many symbols masked.
Bytes skewed_bytes(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        const unsigned r = (x >> 8) & 0xFFFF;
        unsigned v = 0;
        while (v < 255 && (r >> (v % 16)) & 1) ++v;
        b = static_cast<uint8_t>(v * 37 + (x >> 28));
    }
    return out;
}

// Runs of every byte value in turn, of lengths from 1 up to a few thousand.
Bytes runs_of_every_byte(size_t size) {
    Bytes out;
    for (uint32_t i = 0; out.size() < size; ++i)
        out.insert(out.end(), 1 + (i * 2654435761u >> 20), uint8_t(i * 97));
    out.resize(size);
    return out;
}

// Runs of text, random bytes and one repeated byte, of varying lengths.
Bytes mixed_bytes() {
    Bytes out;
    for (uint32_t i = 0; out.size() < 400000; ++i) {
        const size_t n = 500 + (i * 7919) % 9000;
        Bytes part = i % 3 == 0   ? ppmdtest::varied_text(n, 40 + i)
                     : i % 3 == 1 ? ppmdtest::random_bytes(n, 40 + i)
                                  : Bytes(n / 4, uint8_t(i));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::vector<ReferenceCase> reference_cases() {
    return {
        {"empty", {}, 20},
        {"one byte", {'x'}, 20},
        {"short text", ppmdtest::text_bytes("hello hello hello world\n"), 20},
        {"small text", ppmdtest::varied_text(5000, 21), 20},
        {"run of one byte", Bytes(100000, 0x20), 20},
        {"random", ppmdtest::random_bytes(200000, 22), 20},
        // Escapes to order 0 with few and with many symbols masked, and its rescales.
        {"text and random by turns", mixed_bytes(), 20},
        {"text", ppmdtest::varied_text(1 << 20, 23), 20},
        // 1 MB of model memory: the model restarts several times.
        {"text with restarts", ppmdtest::varied_text(1500000, 24), 1},
        // Low orders reach the order-0 context on most bytes; 1 MB restarts the model.
        {"random, order 2, restarts", ppmdtest::random_bytes(1500000, 28), 1, 2},
        {"skewed, order 3, restarts", skewed_bytes(1500000, 29), 1, 3},
        {"runs of every byte, order 2", runs_of_every_byte(600000), 1, 2},
        {"text and random by turns, order 4, restarts", mixed_bytes(), 1, 4},
    };
}

TEST_F(PpmdReference, EncoderMatches7ZipByteForByteAndDecodesIt) {
    for (const auto& c : reference_cases()) {
        SCOPED_TRACE(c.name);
        Bytes reference = reference_stream(c.input, c.order, c.megabytes);
        ASSERT_FALSE(reference.empty());

        Bytes ours = encode_published(c.input, c.order, c.megabytes);
        EXPECT_EQ(ours.size(), reference.size());
        EXPECT_TRUE(ours == reference);

        ASSERT_TRUE(ppmd_start_model(c.order, c.megabytes, PpmdProfile::published));
        Bytes restored;
        size_t pos = 0;
        uint64_t decoded = 0;
        ASSERT_EQ(ppmd_decode_to_end_marker(ppmdtest::chunk_reader(reference, 4096, &pos),
                                            ppmdtest::appender(&restored), UINT64_MAX, &decoded),
                  0)
            << get_last_error();
        EXPECT_EQ(decoded, c.input.size());
        EXPECT_TRUE(restored == c.input);
    }
}

TEST_F(PpmdReference, SevenZipAcceptsOurArchives) {
    const ReferenceCase cases[] = {
        {"empty", {}, 20},
        {"text", ppmdtest::varied_text(200000, 25), 20},
        {"random", ppmdtest::random_bytes(50000, 26), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload;
        put_le(&payload, (16 - 1) | ((c.megabytes - 1) << 4), 2);
        Bytes stream = encode_published(c.input, 16, c.megabytes);
        payload.insert(payload.end(), stream.begin(), stream.end());
        testsupport::write_file(path("ours.zip"), as_string(make_zip("member.bin", payload, c.input)));
        std::string cmd = "7zz t '" + path("ours.zip") + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
}

TEST_F(PpmdReference, ToolWritesThePublishedStream) {
    Bytes input = ppmdtest::varied_text(30000, 27);
    Bytes reference = reference_stream(input, 16, 20);
    testsupport::write_file(path("in.bin"), as_string(input));
    std::string tool = testsupport::tool_path();
    std::string cmd = "'" + tool + "' ppmd encode '" + path("in.bin") + "' '" + path("out.ppmd") +
                      "' --published --order 16 --mem 20";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(as_bytes(testsupport::read_file(path("out.ppmd"))) == reference);

    cmd = "'" + tool + "' ppmd decode '" + path("out.ppmd") + "' '" + path("back.bin") + "' --published";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(as_bytes(testsupport::read_file(path("back.bin"))) == input);
}

}  // namespace
