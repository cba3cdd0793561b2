#include "core/strbuf.h"

#include "core/last_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<size_t> capacities(const StrBuf& b) {
    std::vector<size_t> out;
    for (const StrBuf::Chunk* c = b.first_chunk(); c; c = c->next) out.push_back(c->capacity);
    return out;
}

TEST(StrBuf, ChunkSizeIsClamped) {
    EXPECT_EQ(StrBuf(10).chunk_size(), 2048u);
    EXPECT_EQ(StrBuf(1u << 24).chunk_size(), 1u << 20);
    EXPECT_EQ(StrBuf(16384).chunk_size(), 16384u);
}

TEST(StrBuf, LongTextGetsItsOwnChunkAndIsNeverSplit) {
    StrBuf b(2048);
    ASSERT_EQ(b.append("head"), 0);
    std::string big(5000, 'x');
    ASSERT_EQ(b.append(big.c_str()), 0);
    EXPECT_EQ(capacities(b), (std::vector<size_t>{2048, 5001}));

    std::string fits_nowhere(2000, 'y');
    ASSERT_EQ(b.append(fits_nowhere.c_str()), 0);  // the 5001-byte chunk is full
    EXPECT_EQ(capacities(b), (std::vector<size_t>{2048, 5001, 2048}));
    ASSERT_EQ(b.append("tail"), 0);  // fits in what is left
    EXPECT_EQ(capacities(b).size(), 3u);

    EXPECT_EQ(b.length(), 4 + 5000 + 2000 + 4u);
    EXPECT_EQ(b.str(), "head" + big + fits_nowhere + "tail");
    std::string copy(b.length() + 1, '?');
    b.copy_to(copy.data());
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

}  // namespace
