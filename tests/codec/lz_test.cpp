/*
 * Tests the LZSS and LZARI codecs through one table of encode and decode functions, so every
 * round-trip, size, truncation, independence, progress and mutation check runs against both. The
 * encode and decode helpers feed a coder through a MemorySource with differently sized chunks,
 * collect output in a VectorSink and check the returned LzStatus. For LZSS, lzss_codes and
 * lzss_stream take apart and build raw 9-bit code streams to pin the format bit by bit.
 * LzReference runs an external Python script that decodes our streams and encodes streams for our
 * decoders.
 */
#include "codec/lzari.h"
#include "codec/lzss.h"
#include "tests/codec/lz_test_data.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using lztest::random_bytes;
using lztest::text_bytes;

using Encode = LzStatus (*)(ByteSource&, ByteSink&, uint64_t, const PositionReport&);
using Decode = LzStatus (*)(ByteSource&, ByteSink&, uint64_t, const PositionReport&);

struct Method {
    const char* name;
    Encode encode;
    Decode decode;
};

// kMethods[0] is LZSS and kMethods[1] is LZARI; tests that check format details pick a method by
// index.
const Method kMethods[] = {{"lzss", lzss_encode, lzss_decode}, {"lzari", lzari_encode, lzari_decode}};

std::string to_string(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Encodes through a source that hands out odd-sized chunks, so chunk edges fall anywhere.
std::string encode(const Method& m, const std::string& data, const PositionReport& report = {}) {
    // Chunks of 1000 here and 777 in decode, so the encoder and decoder see chunk boundaries in
    // different places.
    MemorySource source(data, 1000);
    VectorSink sink;
    EXPECT_EQ(m.encode(source, sink, data.size(), report), LzStatus::Completed);
    return to_string(sink.bytes);
}

std::string decode(const Method& m, const std::string& stream, uint64_t size,
                   LzStatus expect = LzStatus::Completed, const PositionReport& report = {}) {
    MemorySource source(stream, 777);
    VectorSink sink;
    // The status is compared with expect, but the bytes produced are returned either way, so tests
    // can inspect the output of a truncated or cancelled run.
    EXPECT_EQ(m.decode(source, sink, size, report), expect);
    return to_string(sink.bytes);
}

TEST(Lz, RoundTripsEverySizeAndKind) {
    // 0 to 2 cover empty and tiny inputs, 4095 to 4097 straddle 4096 bytes, the reach of LZSS's
    // 12-bit distance field, and 1048577 is one byte past 1 MiB.
    const size_t sizes[] = {0, 1, 2, 4095, 4096, 4097, 1048577};
    for (const Method& m : kMethods) {
        for (size_t size : sizes) {
            for (bool text : {true, false}) {
                SCOPED_TRACE(std::string(m.name) + " size " + std::to_string(size) +
                             (text ? " text" : " random"));
                std::string data = text ? text_bytes(size) : random_bytes(size);
                std::string stream = encode(m, data);
                // Even an empty input yields a non-empty stream.
                EXPECT_FALSE(stream.empty());
                EXPECT_EQ(decode(m, stream, size), data);
                // Text longer than 4096 bytes must compress to under half its size; random data
                // only has to round-trip.
                if (text && size > 4096) {
                    EXPECT_LT(stream.size(), size / 2);
                }
            }
        }
    }
}

TEST(Lz, RoundTripsRunsAndPeriodicData) {
    std::string runs;
    // Runs of 1 to 70 copies of a letter from a to e, many of them longer than the 33-byte LZSS
    // match limit.
    for (int i = 0; i < 300; ++i)
        runs += std::string(static_cast<size_t>(i % 70 + 1), static_cast<char>('a' + i % 5));
    std::string periodic;
    // The value depends only on i % 4093, so the data repeats every 4093 bytes, just inside a
    // 4096-byte reach, and each period matches the one before at its far edge.
    for (int i = 0; i < 20000; ++i) periodic += static_cast<char>(i % 4093);
    for (const Method& m : kMethods) {
        for (const std::string& data :
             {runs, periodic, std::string(50000, '\0'), std::string(50000, '\xff')}) {
            EXPECT_EQ(decode(m, encode(m, data), data.size()), data) << m.name;
        }
    }
}

// Splits an LZSS stream into its 9-bit codes.
std::vector<int> lzss_codes(const std::string& stream) {
    std::vector<int> codes;
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : stream) {
        // Bits are read most significant first; bits left after the last whole code are dropped,
        // so the encoder's cut-off closing code does not appear. Only the low count + 9 bits are
        // ever used, so bits pushed past 32 do not matter.
        bits = bits << 8 | c;
        count += 8;
        if (count >= 9) {
            count -= 9;
            codes.push_back(static_cast<int>(bits >> count & 0x1FF));
        }
    }
    return codes;
}

TEST(Lzss, FortyEqualBytesAreOneLiteralAndMatchesOf33And6) {
    // 40 bytes encode as one literal, a match of 33 at distance 1 and a match of the remaining 6,
    // because a single match holds at most 33 bytes.
    std::string stream = encode(kMethods[0], std::string(40, 'x'));
    std::vector<int> codes = lzss_codes(stream);
    // A literal, two matches of two codes each, then the closing zero code, whose bits past
    // the last whole byte are never written: 54 bits, 6 bytes.
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes[0], 'x');
    // First match code: flag 0x100, length minus 2 in bits 3 to 7 (5 bits, hence 33 at most) and
    // the top 3 bits of distance minus 1; the next code holds the low 9 bits.
    EXPECT_EQ(codes[1], 0x100 | (33 - 2) << 3);  // distance 1: distance - 1 = 0
    EXPECT_EQ(codes[2], 0);
    // Only the flag and length are checked; the distance bits are left open.
    EXPECT_EQ(codes[3] & 0x1F8, 0x100 | (6 - 2) << 3);
    EXPECT_EQ(stream.size(), 6u);
    EXPECT_EQ(stream.back() & 0x07, 0);  // the zero code's first three bits
}

// Builds an LZSS stream from codes as the format packs them.
std::string lzss_stream(const std::vector<int>& codes) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        bits = bits << 9 | static_cast<uint32_t>(code);
        count += 9;
        // A byte is emitted as soon as 8 bits are ready; bits short of a whole byte at the end are
        // dropped, just as the encoder leaves its closing code cut off.
        while (count >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return out;
}

TEST(Lzss, DecodesTheFarthestDistanceAndCutsMatchesToTheSize) {
    std::string data = random_bytes(4095);
    std::vector<int> codes;
    for (unsigned char c : data) codes.push_back(c);
    // Distance 4095 is stored as 4094: its top 3 bits (4094 >> 9 = 7) go in the first code and its
    // low 9 bits (4094 & 0x1FF = 510) in the second. With 4095 bytes already out, the match copies
    // from the very first byte.
    codes.push_back(0x100 | (5 - 2) << 3 | 4094 >> 9);  // 5 bytes from distance 4095
    codes.push_back(4094 & 0x1FF);
    codes.push_back(0);
    std::string stream = lzss_stream(codes);
    // Asking for 4100 bytes takes the whole 5-byte match; asking for 4097 stops it after 2 bytes,
    // since output never exceeds the requested size.
    EXPECT_EQ(decode(kMethods[0], stream, 4100), data + data.substr(0, 5));
    EXPECT_EQ(decode(kMethods[0], stream, 4097), data + data.substr(0, 2));
}

TEST(Lz, DecodersProduceExactlyTheRequestedSize) {
    std::string data = text_bytes(10000);
    for (const Method& m : kMethods) {
        std::string stream = encode(m, data);
        // These sizes are shorter than the stream holds, down to nothing, so the decoder must stop
        // at the size, not at the stream's end.
        for (size_t size : {size_t{0}, size_t{1}, size_t{9999}})
            EXPECT_EQ(decode(m, stream, size), data.substr(0, size));
    }
}

TEST(Lz, EndOfInputLzssIsTruncatedLzariReadsZeroBits) {
    std::string data = text_bytes(10000);
    std::string lzss = encode(kMethods[0], data);
    // Half an LZSS stream ends early with Truncated; asking for 100 bytes past the real size also
    // ends with Truncated, but with every real byte intact.
    EXPECT_EQ(decode(kMethods[0], lzss.substr(0, lzss.size() / 2), data.size(), LzStatus::Truncated).size() <
                  data.size(),
              true);
    EXPECT_EQ(decode(kMethods[0], lzss, data.size() + 100, LzStatus::Truncated).substr(0, data.size()), data);

    // The lookahead past the last byte reads zeros: a stream short of its final byte still
    // gives the full size; one that ends far too early is cut off.
    std::string lzari = encode(kMethods[1], data);
    EXPECT_EQ(decode(kMethods[1], lzari.substr(0, lzari.size() - 1), data.size()).size(), data.size());
    EXPECT_LT(decode(kMethods[1], lzari.substr(0, lzari.size() / 2), data.size(), LzStatus::Truncated).size(),
              data.size());
    // An empty stream asked for five million bytes stops well short of that size instead of
    // producing zeros for all of it.
    EXPECT_LT(decode(kMethods[1], "", 5000000, LzStatus::Truncated).size(), 5000u);
}

TEST(Lz, RunsDoNotDependOnEachOther) {
    std::string a = text_bytes(30000, 7);
    std::string b = random_bytes(3000, 9) + text_bytes(3000, 3);
    for (const Method& m : kMethods) {
        std::string first = encode(m, b);
        // Encoding other data in between must not change b's stream: no state carries from one run
        // to the next.
        encode(m, a);
        EXPECT_EQ(encode(m, b), first) << m.name;
        // A stream that reaches back before its start reads zeros, whatever ran before.
        decode(m, encode(m, a), a.size());
        std::string reach_back =
            m.decode == lzss_decode ? lzss_stream({0x100 | 3 << 3 | 7, 0x1FF, 0}) : std::string();
        if (!reach_back.empty()) {
            EXPECT_EQ(decode(m, reach_back, 5), std::string(5, '\0'));
        }
    }
}

TEST(Lz, PositionsAreReportedForLargeRunsAndARefusalStops) {
    // Two MiB and five bytes: two whole 1 MiB intervals for LZSS and thirty-two 64 KiB intervals
    // for LZARI.
    std::string big = text_bytes(2 * 1048576 + 5);
    struct Case {
        const Method* m;
        uint64_t interval;
    };
    for (Case c : {Case{&kMethods[0], 1048576}, Case{&kMethods[1], 65536}}) {
        std::vector<uint64_t> seen;
        PositionReport record = [&](uint64_t done) {
            seen.push_back(done);
            return true;
        };
        std::string stream = encode(*c.m, big, record);
        // One report per whole interval, 2 for LZSS and 32 for LZARI; the 5 extra bytes add none.
        ASSERT_EQ(seen.size(), big.size() / c.interval) << c.m->name;
        for (size_t i = 0; i < seen.size(); ++i) {
            // Each report comes at or past its multiple of the interval, and less than 33 bytes
            // late.
            EXPECT_GE(seen[i], (i + 1) * c.interval);
            EXPECT_LT(seen[i], (i + 1) * c.interval + 33);
        }
        seen.clear();
        decode(*c.m, stream, big.size(), LzStatus::Completed, record);
        EXPECT_EQ(seen.size(), big.size() / c.interval);

        seen.clear();
        // LZARI's interval is 64 KiB, yet it stays silent here too.
        encode(*c.m, text_bytes(1048575), record);
        EXPECT_TRUE(seen.empty()) << "runs under 1 MiB report nothing";

        int calls = 0;
        // Counts each call and refuses at the first.
        PositionReport refuse = [&](uint64_t) { return ++calls, false; };
        MemorySource source(big);
        VectorSink sink;
        EXPECT_EQ(c.m->encode(source, sink, big.size(), refuse), LzStatus::Cancelled);
        // Encoding stops at the first refused report and makes no further calls.
        EXPECT_EQ(calls, 1);
        size_t produced = decode(*c.m, stream, big.size(), LzStatus::Cancelled, refuse).size();
        // Decoding also stops at its first report, having written one interval and less than 33
        // bytes more.
        EXPECT_GE(produced, c.interval);
        EXPECT_LT(produced, c.interval + 33);
    }
}

// Mutated streams must decode to exactly the asked size or stop cleanly, never crash.
TEST(Lz, MutatedStreamsNeverCrash) {
    std::string data = text_bytes(6000) + random_bytes(2000);
    uint32_t state = 12345;
    // A linear congruential step with a fixed seed, so the mutations are the same on every run; it
    // returns the state's high 24 bits.
    auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (const Method& m : kMethods) {
        std::string good = encode(m, data);
        for (int round = 0; round < 150; ++round) {
            std::string bad = good;
            int edits = 1 + static_cast<int>(next() % 8);
            // Overwrites 1 to 8 bytes at random places.
            for (int e = 0; e < edits; ++e) bad[next() % bad.size()] = static_cast<char>(next());
            // Every fifth round also cuts the stream short, every seventh appends up to 63 random
            // bytes, and every third asks for 20000 bytes, more than the 8000 the stream was made
            // from.
            if (round % 5 == 0) bad.resize(next() % bad.size());
            if (round % 7 == 0) bad += random_bytes(next() % 64, next());
            uint64_t size = round % 3 == 0 ? 20000 : data.size();
            MemorySource source(bad);
            VectorSink sink;
            LzStatus status = m.decode(source, sink, size, {});
            // Completed must mean exactly the asked size; any other ending must be Truncated, not
            // Cancelled.
            if (status == LzStatus::Completed) {
                EXPECT_EQ(sink.bytes.size(), size);
            } else {
                EXPECT_EQ(status, LzStatus::Truncated);
            }
        }
    }
}

// The reference script decodes our streams and encodes streams for our decoders.
class LzReference : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // command -v exits nonzero when python3 is not on the path, and the test is then skipped
        // instead of failed.
        if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
        script_ = (std::filesystem::path(testsupport::tests_dir() + "/codec") / "lz_reference.py").string();
        ASSERT_TRUE(std::filesystem::exists(script_)) << script_;
    }

    std::string run(const std::string& args, const std::string& input) {
        testsupport::write_file(path("in"), input);
        // The script receives its arguments, then the input and output file paths, each in single
        // quotes.
        std::string command =
            "python3 '" + script_ + "' " + args + " '" + path("in") + "' '" + path("out") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return testsupport::read_file(path("out"));
    }

    void check_reference_decodes(bool full);
    void check_naive_streams(bool full);

    std::string script_;
};
using LzReferenceSlowTest = LzReference;

// The streams the reference must agree on: empty, one byte, a run, text, noise, a run between
// noise and text, a match 4095 back. The default run takes the empty one, the mixed one and the
// farthest match, which between them hold every kind of code; the slow run takes them all.
std::vector<std::string> reference_inputs(bool full) {
    std::string far = random_bytes(4095, 5);  // then its start again: a match 4095 back
    const std::string mixed = random_bytes(20, 8) + std::string(5000, 'q') + text_bytes(3000, 2);
    if (!full) return {"", mixed, far + far.substr(0, 20)};
    return {"",
            "a",
            std::string(40, 'x'),
            text_bytes(12000, 4),
            random_bytes(3000, 6),
            mixed,
            far + far.substr(0, 20)};
}

void LzReference::check_reference_decodes(bool full) {
    for (const Method& m : kMethods) {
        for (const std::string& data : reference_inputs(full)) {
            SCOPED_TRACE(std::string(m.name) + " size " + std::to_string(data.size()));
            // The reference is given the method and the output size, as our own decoders are.
            std::string args = std::string("decode ") + m.name + " " + std::to_string(data.size());
            EXPECT_EQ(run(args, encode(m, data)), data);
        }
    }
}

void LzReference::check_naive_streams(bool full) {
    for (const Method& m : kMethods) {
        for (const std::string& data : reference_inputs(full)) {
            SCOPED_TRACE(std::string(m.name) + " size " + std::to_string(data.size()));
            // The reference encodes the input itself; our decoder must turn that stream back into
            // the same bytes, whatever matches it chose.
            std::string stream = run(std::string("encode ") + m.name, data);
            EXPECT_EQ(decode(m, stream, data.size()), data);
        }
    }
}

TEST_F(LzReference, ReferenceDecodesOurStreams) {
    check_reference_decodes(false);
}
TEST_F(LzReference, OurDecodersReadNaiveStreams) {
    check_naive_streams(false);
}
// The full input set runs under a separate fixture name, so it can be selected apart from the
// default run.
TEST_F(LzReferenceSlowTest, ReferenceDecodesOurStreams) {
    check_reference_decodes(true);
}
TEST_F(LzReferenceSlowTest, OurDecodersReadNaiveStreams) {
    check_naive_streams(true);
}

}  // namespace
