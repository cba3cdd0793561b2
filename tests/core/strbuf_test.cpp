/*
 * Tests a string builder that appends text into a linked list of chunks, checking chunk
 * capacities, total length and joined text. A builder given a callback instead hands filled text
 * to it and keeps a single chunk. After a failed hand-over no more text goes out, and finish()
 * reports the failure. Append methods return 0 on success and 1 on failure, with the code left in
 * last_error.
 */
#include "core/strbuf.h"

#include "core/last_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Follows next from first_chunk() and collects each capacity, so a test can compare the whole
// chunk layout as one vector.
std::vector<size_t> capacities(const StrBuf& b) {
    std::vector<size_t> out;
    for (const StrBuf::Chunk* c = b.first_chunk(); c; c = c->next) out.push_back(c->capacity);
    return out;
}

TEST(StrBuf, ChunkSizeIsClamped) {
    // Requested sizes are clamped to the range 2048 to 1<<20: 10 rises to 2048, 1<<24 falls to
    // 1<<20, and 16384 is kept.
    EXPECT_EQ(StrBuf(10).chunk_size(), 2048u);
    EXPECT_EQ(StrBuf(1u << 24).chunk_size(), 1u << 20);
    EXPECT_EQ(StrBuf(16384).chunk_size(), 16384u);
}

TEST(StrBuf, LongTextGetsItsOwnChunkAndIsNeverSplit) {
    StrBuf b(2048);
    ASSERT_EQ(b.append("head"), 0);
    std::string big(5000, 'x');
    ASSERT_EQ(b.append(big.c_str()), 0);
    // The 5000 bytes do not fit the 2044 bytes left after "head", so they get a chunk of their own
    // sized to the text plus its terminator.
    EXPECT_EQ(capacities(b), (std::vector<size_t>{2048, 5001}));

    std::string fits_nowhere(2000, 'y');
    ASSERT_EQ(b.append(fits_nowhere.c_str()), 0);  // the 5001-byte chunk is full
    // A fresh 2048 chunk is linked although the first chunk still has room, so appends only ever
    // go to the last chunk and the text stays in order.
    EXPECT_EQ(capacities(b), (std::vector<size_t>{2048, 5001, 2048}));
    // 2048 - 2001 leaves 47 bytes, enough for "tail" and its terminator.
    ASSERT_EQ(b.append("tail"), 0);  // fits in what is left
    EXPECT_EQ(capacities(b).size(), 3u);

    EXPECT_EQ(b.length(), 4 + 5000 + 2000 + 4u);
    EXPECT_EQ(b.str(), "head" + big + fits_nowhere + "tail");
    std::string copy(b.length() + 1, '?');
    b.copy_to(copy.data());
    // copy_to writes the text and one terminating NUL, so the destination needs length() + 1
    // bytes.
    EXPECT_EQ(copy, b.str() + '\0');
}

TEST(StrBuf, SmallTextUsesTheRestOfALargeChunk) {
    StrBuf b(2048);
    std::string big(5000, 'x');
    EXPECT_EQ(b.append(big.c_str()), 0);  // 2048 chunk stays empty, 5001 chunk is linked
    EXPECT_EQ(b.append(""), 0);
    EXPECT_EQ(capacities(b).size(), 2u);
    EXPECT_EQ(b.length(), 5000u);
}

TEST(StrBuf, SpacesAndFailures) {
    StrBuf b(2048);
    set_last_error(0);
    // set_last_error(0) comes first so each check sees the code set by that call: a count of zero
    // gives ERR_BAD_PARAMETER and a null text gives ERR_BAD_DATA.
    EXPECT_EQ(b.append_spaces(0), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(b.append(nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_EQ(b.append_spaces(3), 0);
    EXPECT_EQ(b.append("x"), 0);
    EXPECT_EQ(b.str(), "   x");
    // Each chunk's text is terminated where its used bytes end.
    EXPECT_EQ(b.first_chunk()->data()[b.first_chunk()->used], '\0');
}

// A draining builder keeps one chunk and hands the text over in order, a text longer than
// the chunk included; after a failed drain nothing more is handed over and finish() fails.
TEST(StrBuf, ADrainingBuilderHandsItsTextOverInOneChunk) {
    std::string taken;
    int calls = 0;
    int fail_at = 0;
    // calls is counted up before the comparison, so fail_at 0 never matches and every hand-over
    // succeeds.
    StrBuf b(2048, [&](const char* text, size_t length) {
        if (++calls == fail_at) return fail(ERR_NO_SPACE_ON_DISK);
        taken.append(text, length);
        return 0;
    });
    std::string whole;
    const auto add = [&](const std::string& text) {
        ASSERT_EQ(b.append(text.c_str()), 0);
        whole += text;
    };
    add("head");
    add(std::string(5000, 'x'));
    for (int i = 0; i < 1000; ++i) add("piece " + std::to_string(i) + ";");
    // The length argument takes only the first 4 bytes, "tail".
    b.append("tail and more", 4);
    whole += "tail";
    ASSERT_EQ(b.finish(), 0);
    EXPECT_EQ(taken, whole);
    EXPECT_EQ(b.length(), whole.size());
    EXPECT_EQ(capacities(b).size(), 1u);
    b.wipe();
    EXPECT_EQ(std::string(b.first_chunk()->data(), 4), std::string(4, '\0'));

    calls = 0;
    fail_at = 2;
    taken.clear();
    StrBuf failing(2048, [&](const char* text, size_t length) {
        if (++calls == fail_at) return fail(ERR_NO_SPACE_ON_DISK);
        taken.append(text, length);
        return 0;
    });
    // 1000 ten-byte texts are far more than one 2048 chunk holds, so hand-overs happen during
    // append. The second one fails, yet append still returns 0 and the failure shows at finish().
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(failing.append("0123456789"), 0);
    set_last_error(0);
    EXPECT_EQ(failing.finish(), 1);
    EXPECT_EQ(get_last_error(), ERR_NO_SPACE_ON_DISK);
    EXPECT_EQ(calls, 2);
    // Only what was handed over before the failure arrives, which is under two chunks' worth.
    EXPECT_LT(taken.size(), 4096u);
}

}  // namespace
