/*
 * Tests base64 encoding and decoding against the RFC 4648 vectors, output buffer limits, strict
 * rejection of malformed text, the system base64 tool on random data, and Python's strict decoder
 * on where '=' may stand.
 */
#include "core/base64.h"
#include "core/last_error.h"
#include "tests/core/reference_tool.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

TEST(Base64, Rfc4648Vectors) {
    const char* vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"},
                                {"abc", "YWJj"},
                                {"ab", "YWI="},
                                {"a", "YQ=="}};
    for (auto& v : vectors) {
        EXPECT_EQ(base64_encode(v[0]), v[1]);
        // Empty text is only encoded: decoding it fails, as DecodeRejectsBadInput expects.
        if (*v[0]) {
            std::string decoded;
            EXPECT_EQ(base64_decode(v[1], decoded), 0);
            EXPECT_EQ(decoded, v[0]);
        }
    }
}

TEST(Base64, EncodeBufferBounds) {
    char out[5] = {'x', 'x', 'x', 'x', 'x'};
    size_t n = 0;
    EXPECT_EQ(base64_encode("abc", 3, out, 4, &n), 0);  // exactly four: no terminator
    EXPECT_EQ(std::string(out, 5), "YWJjx");
    EXPECT_EQ(n, 4u);
    set_last_error(0);
    // Four bytes need eight characters, more than the five given, so the call fails with
    // ERR_BUFFER_LENGTH.
    EXPECT_EQ(base64_encode("abcd", 4, out, 5, &n), 1);
    EXPECT_EQ(get_last_error(), ERR_BUFFER_LENGTH);
}

TEST(Base64, DecodeRejectsBadInput) {
    struct Case {
        std::string text;
        size_t output_size;
    } cases[] = {
        {"YWI", 16},   // length not a multiple of 4
        {"", 16},      // empty
        {"YW!=", 16},  // invalid character
        {"YW\x80=", 16},
        {"YWJjYWJj", 4},  // more than the output holds (length check)
        {"YWJjYWJj", 5},  // passes the length check, the second group overflows
        {"YWI=", 1},      // last group does not fit
        // '=' pads the last group only
        {"====", 16},
        {"AB==AB==", 16},
        {"A===", 16},
        {"AB=C", 16},
        {"=BCD", 16},
        {"YWI=YWI=", 16},
    };
    for (const Case& c : cases) {
        // Eight guard bytes past output_size must stay '#', which shows that a failed decode
        // writes nothing beyond the stated size.
        std::string out(c.output_size + 8, '#');
        set_last_error(0);
        EXPECT_EQ(base64_decode(c.text.data(), c.text.size(), out.data(), c.output_size, nullptr), 1)
            << c.text;
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA) << c.text;
        EXPECT_EQ(out.substr(c.output_size), std::string(8, '#')) << "wrote past the output: " << c.text;
    }
}

TEST(Base64, DecodeTerminatesWhenThereIsRoom) {
    char out[3] = {'#', '#', '#'};
    size_t n = 0;
    // Two bytes are decoded into a buffer of three: the spare byte gets a terminator, and n counts
    // only the two.
    EXPECT_EQ(base64_decode("YWI=", 4, out, 3, &n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(out, 3), std::string("ab\0", 3));
}

class Base64Reference : public testsupport::TempDirTest {};

TEST_F(Base64Reference, MatchesTheBase64Tool) {
    std::mt19937 rng(7);
    // Sizes 1, 2 and 3 give each padding length; -w0 turns off the tool's line wrapping, so its
    // output is one line like base64_encode's.
    for (size_t size : {1u, 2u, 3u, 57u, 1000u, 4097u}) {
        std::string data(size, '\0');
        for (char& c : data) c = static_cast<char>(rng());
        testsupport::write_file(path("in.bin"), data);
        std::string expected = run_reference("base64 -w0 '" + path("in.bin") + "'");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(base64_encode(data), expected) << size;
        std::string decoded;
        EXPECT_EQ(base64_decode(expected, decoded), 0);
        EXPECT_EQ(decoded, data);
    }
}

// The padding rule agrees with Python's strict decoder on every placement of '=' (GNU
// base64 -d accepts padding between groups, so it is no reference here).
TEST_F(Base64Reference, PaddingAgreesWithAStrictDecoder) {
    // The accepted forms with two, one or no '=' sit beside rejected ones, so agreement is checked
    // both ways.
    const std::vector<std::string> texts = {
        "YQ==", "YWI=", "YWJj", "====", "AB==AB==", "A===", "AB=C", "YWI=YWI=", "=BCD"};
    std::string lines;
    for (const std::string& text : texts) lines += text + "\n";
    testsupport::write_file(path("in.txt"), lines);
    // One interpreter judges every text, a verdict a line: starting it costs more than a case.
    const std::string verdicts = run_reference(
        "python3 -c 'import base64,sys\nfor line in open(sys.argv[1]).read().splitlines():\n"
        "    try: base64.b64decode(line, validate=True); print(\"ok\")\n"
        "    except Exception: print(\"bad\")' '" +
        path("in.txt") + "'");
    std::vector<std::string> verdict;
    // Splits on newlines; a last line without one is dropped, which the count check below catches.
    for (size_t at = 0, end; (end = verdicts.find('\n', at)) != std::string::npos; at = end + 1)
        verdict.push_back(verdicts.substr(at, end - at));
    ASSERT_EQ(verdict.size(), texts.size()) << verdicts;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string decoded;
        // Only acceptance is compared, not the decoded bytes.
        EXPECT_EQ(base64_decode(texts[i], decoded) == 0, verdict[i] == "ok") << texts[i];
    }
}
