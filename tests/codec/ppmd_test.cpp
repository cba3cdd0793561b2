// The system profile: round trips, exact-length decoding, damaged streams, method texts,
// progress and cancelling, and the guards around the one process-wide model.
#include <gtest/gtest.h>

#include "codec/ppmd.h"
#include "codec/ppmd_model.h"
#include "core/last_error.h"
#include "tests/codec/ppmd_test_data.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <string>

namespace {

using ppmdtest::Bytes;

// One input with the model memory in MB. Every case is encoded and decoded at order 16.
struct RoundTripCase {
    const char* name;
    Bytes input;
    unsigned megabytes;
};

std::vector<RoundTripCase> round_trip_cases() {
    return {
        {"empty", {}, 20},
        {"one byte", {0x41}, 20},
        {"short text",
         ppmdtest::text_bytes("the quick brown fox jumps over the lazy dog, twice: "
                              "the quick brown fox jumps over the lazy dog\n"),
         20},
        {"text", ppmdtest::varied_text(300000, 1), 20},
        {"random", ppmdtest::random_bytes(100000, 2), 20},
        {"run of one byte", Bytes(200000, 0x00), 20},
        {"all byte values",
         [] {
             // 64 rounds of 256 bytes. Each round XORs 0..255 with r, so each round holds every
             // value once: 16384 bytes, each value 64 times.
             Bytes b;
             for (int r = 0; r < 64; ++r)
                 for (int i = 0; i < 256; ++i) b.push_back(uint8_t(i ^ r));
             return b;
         }(),
         20},
        // 1 MB of model memory fills long before 1.5 MB of varied text: the model restarts.
        {"text with restarts", ppmdtest::varied_text(1500000, 3), 1},
    };
}

// The model is started again before decoding because each run uses up its start. The decoder is
// given the input length, since a system stream does not carry it.
TEST(PpmdSystem, RoundTripsEveryInput) {
    for (const auto& c : round_trip_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ppmd_start_model(16, c.megabytes));
        int rc = -1;
        Bytes stream = ppmdtest::encode(c.input, &rc);
        ASSERT_EQ(rc, 0);
        // The flag is set only when a run ends without being cancelled; the progress tests check
        // the other side.
        EXPECT_TRUE(ppmd_completed());

        Bytes restored;
        ASSERT_TRUE(ppmd_start_model(16, c.megabytes));
        ASSERT_EQ(ppmdtest::decode(stream, c.input.size(), &restored), 0) << get_last_error();
        EXPECT_TRUE(restored == c.input);
    }
}

TEST(PpmdSystem, CompressesTextAndRunsWell) {
    Bytes text = ppmdtest::varied_text(300000, 4);
    ASSERT_TRUE(ppmd_start_model(16, 20));
    EXPECT_LT(ppmdtest::encode(text).size(), text.size() / 2);
    ASSERT_TRUE(ppmd_start_model(16, 20));
    EXPECT_LT(ppmdtest::encode(Bytes(200000, 'x')).size(), 1000u);
}

// With nothing to code, the range encoder's final flush alone gives the four bytes. The cancelling
// test relies on the same size.
TEST(PpmdSystem, EmptySourceGivesTheFourFlushBytes) {
    ASSERT_TRUE(ppmd_start_model(16, 20));
    EXPECT_EQ(ppmdtest::encode({}).size(), 4u);
}

TEST(PpmdSystem, DecodesExactlyTheAskedNumberOfBytes) {
    Bytes text = ppmdtest::varied_text(50000, 5);
    ASSERT_TRUE(ppmd_start_model(16, 20));
    Bytes stream = ppmdtest::encode(text);

    // Each length decodes a prefix from the full stream. The decoder stops after n symbols and
    // does not need the stream's end; n = 0 gives an empty output.
    for (uint64_t n : {uint64_t(0), uint64_t(1), uint64_t(1000), uint64_t(text.size())}) {
        SCOPED_TRACE(n);
        Bytes out;
        ASSERT_TRUE(ppmd_start_model(16, 20));
        ASSERT_EQ(ppmdtest::decode(stream, n, &out), 0);
        EXPECT_TRUE(out == Bytes(text.begin(), text.begin() + long(n)));
    }
    // Asking for more than was coded runs past the stream's end.
    Bytes out;
    ASSERT_TRUE(ppmd_start_model(16, 20));
    // 10000 symbols past the coded ones make the decoder read beyond the stream. It answers 1 with
    // ERR_BAD_DATA instead of inventing bytes.
    EXPECT_EQ(ppmdtest::decode(stream, text.size() + 10000, &out), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
}

TEST(PpmdSystem, OtherSettingsCannotRestoreTheStream) {
    // "d " alone means order 12 and 40 MB, which do not fit a file written with order 16
    // once the text repeats strings longer than 12 bytes.
    Bytes text;
    for (int i = 0; i < 200; ++i) {
        Bytes line = ppmdtest::text_bytes("a sentence that comes back again and again, number ");
        line.push_back(uint8_t('0' + i % 10));
        line.push_back('\n');
        text.insert(text.end(), line.begin(), line.end());
    }
    ASSERT_TRUE(ppmd_start_model(16, 20));
    Bytes stream = ppmdtest::encode(text);
    unsigned order = 0, mb = 0;
    ASSERT_EQ(ppmd_parse_method("d ", &order, &mb), 0);
    ASSERT_TRUE(ppmd_start_model(order, mb));
    Bytes out;
    int rc = ppmdtest::decode(stream, text.size(), &out);
    // Either outcome passes, a refusal or a wrong text, since both show that the settings must
    // match those of the writer.
    EXPECT_TRUE(rc != 0 || out != text);
}

TEST(PpmdSystem, TruncatedStreamsFailWithBadData) {
    Bytes text = ppmdtest::varied_text(20000, 7);
    ASSERT_TRUE(ppmd_start_model(16, 20));
    Bytes stream = ppmdtest::encode(text);
    // 0 and 3 bytes are shorter than the four-byte flush. Half and all but the last 5 bytes cut
    // the stream inside the coded data.
    for (size_t keep : {size_t(0), size_t(3), stream.size() / 2, stream.size() - 5}) {
        SCOPED_TRACE(keep);
        Bytes cut(stream.begin(), stream.begin() + long(keep));
        Bytes out;
        ASSERT_TRUE(ppmd_start_model(16, 20));
        EXPECT_EQ(ppmdtest::decode(cut, text.size(), &out), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        // Even a failed decode writes no more than the length asked.
        EXPECT_LE(out.size(), text.size());
    }
}

// Order 6 with 1 MB, on text followed by a run of 500 0xFF bytes. The fixed seed makes the 300
// rounds the same on every run.
TEST(PpmdSystem, MutatedStreamsNeverCrashOrOverrun) {
    Bytes text = ppmdtest::varied_text(6000, 8);
    text.insert(text.end(), 500, 0xFF);
    ASSERT_TRUE(ppmd_start_model(6, 1));
    const Bytes stream = ppmdtest::encode(text);
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes mutated = stream;
        unsigned edits = 1 + next() % 4;
        for (unsigned e = 0; e < edits; ++e) {
            // The stream is never empty, as even empty input encodes to 4 bytes, so the modulo
            // never divides by zero.
            size_t at = next() % mutated.size();
            // Edits are one flipped bit, one replaced byte, or the whole tail from that point
            // filled with one byte.
            switch (next() % 3) {
                case 0:
                    mutated[at] ^= uint8_t(1u << (next() % 8));
                    break;
                case 1:
                    mutated[at] = uint8_t(next() >> 24);
                    break;
                default:
                    std::fill(mutated.begin() + long(at), mutated.end(), uint8_t(next() >> 24));
                    break;
            }
        }
        Bytes out;
        ASSERT_TRUE(ppmd_start_model(6, 1));
        int rc = ppmdtest::decode(mutated, text.size(), &out);
        // A success must yield exactly the asked length, and a failure may stop early but never
        // overrun.
        ASSERT_LE(out.size(), text.size());
        if (rc != 0) {
            ++failures;
            ASSERT_EQ(get_last_error(), ERR_BAD_DATA);
        } else {
            ASSERT_EQ(out.size(), text.size());
        }
    }
    // At least one of the 300 damaged streams must be refused, or the ERR_BAD_DATA path would go
    // untested.
    EXPECT_GT(failures, 0);
}

TEST(PpmdSystem, CraftedStreamsEndInDataOrBadData) {
    // A code word above every interval can never be valid; zeros are a valid (if dull)
    // stream until the input runs out.
    const struct {
        uint8_t fill;
        bool must_fail;
    } cases[] = {{0xFF, true}, {0x00, false}, {0x80, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fill));
        Bytes crafted(4096, c.fill);
        Bytes out;
        ASSERT_TRUE(ppmd_start_model(16, 1));
        set_last_error(0);
        // 4 << 20 = 4194304 bytes are asked of only 4096 input bytes. A fill that decodes must
        // therefore keep yielding symbols after the input runs out.
        int rc = ppmdtest::decode(crafted, 4 << 20, &out);
        if (c.must_fail) {
            EXPECT_EQ(rc, 1);
        }
        if (rc != 0) {
            EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        }
        EXPECT_LE(out.size(), size_t(4) << 20);
    }
}

TEST(PpmdMethod, ReadsOrderAndMemoryWithinBounds) {
    struct Case {
        const char* text;
        int rc;
        unsigned order, mb;
    };
    // Defaults are order 12 and 40 MB. "d o4/ o9 m3" gives 4 and 40, so nothing after the '/' is
    // read. Accepted ranges are orders 2 to 16 and 1 to 256 MB; a number too big for its type is
    // refused.
    const Case cases[] = {
        {"d o16 m20", 0, 16, 20},    {"d ", 0, 12, 40},      {"d o8", 0, 8, 40},
        {"d m7", 0, 12, 7},          {"d m20 o2", 0, 2, 20}, {"d o16 m256", 0, 16, 256},
        {"d o4/ o9 m3", 0, 4, 40},   {"d o1", 1, 0, 0},      {"d o17", 1, 0, 0},
        {"d m0", 1, 0, 0},           {"d m257", 1, 0, 0},    {"d oX", 1, 0, 0},
        {"d o99999999999", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned order = 0, mb = 0;
        set_last_error(0);
        ASSERT_EQ(ppmd_parse_method(c.text, &order, &mb), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(order, c.order);
            EXPECT_EQ(mb, c.mb);
        } else {
            EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        }
    }
}

TEST(PpmdModel, StartRefusesSettingsOutOfRange) {
    // Each pair is one step outside the ranges the parser accepts.
    for (auto [order, mb] : {std::pair{1u, 20u}, {17u, 20u}, {16u, 0u}, {16u, 257u}}) {
        // Order and memory are traced as one number, e.g. 16 and 257 become 16257.
        SCOPED_TRACE(order * 1000 + mb);
        EXPECT_FALSE(ppmd_start_model(order, mb));
        EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    }
}

TEST(PpmdModel, RunWithoutStartedModelIsRefused) {
    ASSERT_TRUE(ppmd_start_model(16, 20));
    // This first run uses up the start, so the second run below finds no started model.
    ppmdtest::encode(ppmdtest::text_bytes("abc"));
    // Each run uses up its start.
    int rc = 0;
    ppmdtest::encode(ppmdtest::text_bytes("abc"), &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

TEST(PpmdProgress, ReportsEvery64KiBFromOneMebibyte) {
    for (size_t size : {size_t(1 << 20) - 1, size_t(1 << 20) + 10}) {
        SCOPED_TRACE(size);
        Bytes input = ppmdtest::varied_text(size, 9);
        std::vector<uint64_t> seen;
        ASSERT_TRUE(ppmd_start_model(16, 20));
        Bytes stream = ppmdtest::encode(input, nullptr, [&](uint64_t done) {
            seen.push_back(done);
            return true;
        });
        std::vector<uint64_t> expected;
        // There are events only from 1 MiB up, one at each multiple of 65536 below the size,
        // starting at 0. With 1048586 bytes that is 0 through 1048576, which makes 17 events. The
        // decoder must report the same positions.
        if (size >= (1u << 20))
            for (uint64_t at = 0; at < size; at += 65536) expected.push_back(at);
        EXPECT_EQ(seen, expected);

        std::vector<uint64_t> seen_decoding;
        Bytes out;
        ASSERT_TRUE(ppmd_start_model(16, 20));
        ASSERT_EQ(ppmdtest::decode(stream, size, &out,
                                   [&](uint64_t done) {
                                       seen_decoding.push_back(done);
                                       return true;
                                   }),
                  0);
        EXPECT_EQ(seen_decoding, expected);
    }
}

TEST(PpmdProgress, CancelAtFirstEventClearsTheCompletionFlag) {
    Bytes input = ppmdtest::varied_text(1 << 20, 10);
    ASSERT_TRUE(ppmd_start_model(16, 20));
    int rc = 0;
    // Refusing the event at 0 stops the run before any symbol. The output is only the flush, and
    // the completion flag is cleared.
    Bytes stream = ppmdtest::encode(input, &rc, [](uint64_t) { return false; });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(get_last_error(), ERR_CANCELLED);
    EXPECT_FALSE(ppmd_completed());
    EXPECT_EQ(stream.size(), 4u);  // flushed, nothing coded

    ASSERT_TRUE(ppmd_start_model(16, 20));
    Bytes full = ppmdtest::encode(input);
    EXPECT_TRUE(ppmd_completed());

    Bytes out;
    ASSERT_TRUE(ppmd_start_model(16, 20));
    // The event at 0 is allowed and the one at 65536 refused, so exactly 65536 bytes come out
    // before the cancel.
    EXPECT_EQ(ppmdtest::decode(full, input.size(), &out, [](uint64_t done) { return done < 65536; }), 1);
    EXPECT_EQ(get_last_error(), ERR_CANCELLED);
    EXPECT_FALSE(ppmd_completed());
    EXPECT_EQ(out.size(), 65536u);
}

// A run started from inside another run's callback is refused. The outer run still completes, and
// its stream still decodes.
TEST(PpmdProgress, NestedRunFromTheCallbackIsRefused) {
    Bytes input = ppmdtest::varied_text(1 << 20, 11);
    ASSERT_TRUE(ppmd_start_model(16, 20));
    int nested_start = -1, nested_run = -1, nested_error = 0;
    Bytes stream = ppmdtest::encode(input, nullptr, [&](uint64_t done) {
        if (done == 0) {
            nested_start = ppmd_start_model(16, 20);
            nested_run =
                ppmd_encode([](const uint8_t**) -> size_t { return 0; }, [](const uint8_t*, size_t) {}, 0);
            nested_error = get_last_error();
        }
        return true;
    });
    // ppmd_start_model returns false during a run; the bool converts to 0.
    EXPECT_EQ(nested_start, 0);
    EXPECT_EQ(nested_run, 1);
    EXPECT_EQ(nested_error, ERR_FAILED);
    EXPECT_TRUE(ppmd_completed());

    Bytes out;
    ASSERT_TRUE(ppmd_start_model(16, 20));
    ASSERT_EQ(ppmdtest::decode(stream, input.size(), &out), 0);
    EXPECT_TRUE(out == input);
}

TEST(PpmdModel, RestartsWhenMemoryIsUsedUpAndStaysInStep) {
    const Bytes text = ppmdtest::varied_text(600000, 12);
    // Drives ppmd::Model directly with two separate models of 1 MiB each. 600000 bytes of varied
    // text must fill that memory more than once.
    ppmd::Model encoder;
    ASSERT_TRUE(encoder.allocate(1u << 20));
    encoder.start(16, ppmd::kSystemProfile);
    Bytes stream;
    const ppmd::WriteBytes sink = ppmdtest::appender(&stream);
    {
        ppmd::RangeEncoder rc(sink);
        for (uint8_t b : text) encoder.encode_symbol(rc, b);
        rc.finish();
    }
    EXPECT_GT(encoder.restarts(), 1u);

    ppmd::Model decoder;
    ASSERT_TRUE(decoder.allocate(1u << 20));
    decoder.start(16, ppmd::kSystemProfile);
    size_t pos = 0;
    // The decoder reads 1000-byte chunks, so symbols are decoded across chunk boundaries.
    const ppmd::ReadChunk source = ppmdtest::chunk_reader(stream, 1000, &pos);
    ppmd::RangeDecoder rc(source);
    Bytes out;
    for (size_t i = 0; i < text.size(); ++i) {
        int sym = decoder.decode_symbol(rc);
        ASSERT_GE(sym, 0) << "at byte " << i;
        out.push_back(uint8_t(sym));
    }
    // The decoder never read past the stream. Equal restart counts show that both sides restarted
    // at the same symbols.
    EXPECT_FALSE(rc.overrun());
    EXPECT_EQ(decoder.restarts(), encoder.restarts());
    EXPECT_TRUE(out == text);
}

// Over 2^31 bytes of one value keep the binary contexts hitting: the run count passes the
// top of its 32-bit range. Takes minutes, so it runs only when asked for
// (--gtest_also_run_disabled_tests); under UBSan it shows an overflow in the run count.
TEST(PpmdModel, DISABLED_RunCountOfMoreThan2GiBOfOneByte) {
    // The sink only counts bytes, so more than 2 GiB of input needs no memory for output. One
    // repeated byte never fills the 1 MiB, so no restart is expected.
    ppmd::Model model;
    ASSERT_TRUE(model.allocate(1u << 20));
    model.start(16, ppmd::kSystemProfile);
    uint64_t coded = 0;
    const ppmd::WriteBytes sink = [&coded](const uint8_t*, size_t n) { coded += n; };
    {
        ppmd::RangeEncoder rc(sink);
        for (uint64_t i = 0; i < (uint64_t(1) << 31) + 1000; ++i) model.encode_symbol(rc, 0);
        rc.finish();
    }
    EXPECT_GT(coded, 4u);
    EXPECT_EQ(model.restarts(), 0u);
}

// Runs the built tool on files in a temporary folder.
class PpmdTool : public testsupport::TempDirTest {};

TEST_F(PpmdTool, EncodesAndDecodesRawSystemStreams) {
    const Bytes text = ppmdtest::varied_text(40000, 13);
    testsupport::write_file(path("in.txt"), std::string(text.begin(), text.end()));
    const std::string tool = testsupport::tool_path();
    auto run = [&](const std::string& args) {
        return std::system(("'" + tool + "' ppmd " + args + " 2>/dev/null").c_str());
    };

    // Encodes with order 8 and 2 MB. The stream is then decoded through the library with the same
    // settings, which shows that the tool writes a plain system stream.
    ASSERT_EQ(run("encode '" + path("in.txt") + "' '" + path("s.ppmd") + "' --order 8 --mem 2"), 0);
    std::string stream = testsupport::read_file(path("s.ppmd"));
    ASSERT_TRUE(ppmd_start_model(8, 2));
    Bytes restored;
    ASSERT_EQ(ppmdtest::decode(Bytes(stream.begin(), stream.end()), text.size(), &restored), 0);
    EXPECT_TRUE(restored == text);

    ASSERT_EQ(run("decode '" + path("s.ppmd") + "' '" + path("out.txt") + "' --order 8 --mem 2 --size " +
                  std::to_string(text.size())),
              0);
    EXPECT_EQ(testsupport::read_file(path("out.txt")), std::string(text.begin(), text.end()));

    // A system stream carries no length: decoding needs --size; a bad order is refused.
    EXPECT_NE(run("decode '" + path("s.ppmd") + "' '" + path("out2.txt") + "'"), 0);
    // Order 40 is above the highest accepted order of 16.
    EXPECT_NE(run("encode '" + path("in.txt") + "' '" + path("s2.ppmd") + "' --order 40"), 0);
}

}  // namespace
