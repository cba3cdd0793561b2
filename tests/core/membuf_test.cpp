#include "core/membuf.h"

#include "core/last_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

unsigned char* bytes(void* p) {
    return static_cast<unsigned char*>(p);
}

TEST(MemBuf, FirstBlockSizeIsClamped) {
    EXPECT_EQ(MemBuf(100).first_block_size(), 2048u);
    EXPECT_EQ(MemBuf(100000).first_block_size(), 100000u);
    EXPECT_EQ(MemBuf(100000000).first_block_size(), 16u << 20);
}

TEST(MemBuf, ExactSizeIsReusedAtOnce) {
    MemBuf pool(8192);
    void* a = pool.alloc(nullptr, 20);
    pool.alloc(nullptr, 5);  // keeps later pieces off 8-byte boundaries
    pool.free(a, 20);
    EXPECT_EQ(pool.alloc(nullptr, 20), a);
    EXPECT_NE(pool.alloc(nullptr, 20), a);
}

TEST(MemBuf, MiddleListPieceIsSplitFromTheTail) {
    MemBuf pool(8192);
    pool.alloc(nullptr, 3);
    void* a = pool.alloc(nullptr, 100);
    pool.free(a, 100);
    // The last 20 bytes are handed out; the front 80 go to the exact list of 80 bytes.
    EXPECT_EQ(pool.alloc(nullptr, 20), bytes(a) + 80);
    EXPECT_EQ(pool.alloc(nullptr, 80), a);
}

TEST(MemBuf, LargestListIsSearchedOnlyWhenMiddleListIsEmpty) {
    MemBuf pool(8192);
    void* small = pool.alloc(nullptr, 100);
    void* large = pool.alloc(nullptr, 400);
    void* fence = pool.alloc(nullptr, 1);
    pool.free(small, 100);
    pool.free(large, 400);

    // 200 bytes: the middle list is not empty but holds nothing large enough, so new room
    // comes from the block rather than from the 400-byte piece.
    void* fresh = pool.alloc(nullptr, 200);
    EXPECT_EQ(fresh, bytes(fence) + 1);

    // 300 bytes: the largest list serves it, keeping the front 100 bytes free.
    EXPECT_EQ(pool.alloc(nullptr, 300), bytes(large) + 100);
    EXPECT_EQ(pool.alloc(nullptr, 100), large);  // the exact fit is taken first
    EXPECT_EQ(pool.alloc(nullptr, 100), small);
}

TEST(MemBuf, BestFitTakesSmallestLargerPieceEarliestOnTies) {
    MemBuf pool(8192);
    void* p[4];
    size_t sizes[4] = {300, 280, 500, 280};
    for (int i = 0; i < 4; ++i) {
        p[i] = pool.alloc(nullptr, sizes[i]);
        pool.alloc(nullptr, 1);
    }
    for (int i = 3; i >= 0; --i) pool.free(p[i], sizes[i]);  // list order: 300, 280, 500, 280
    // Smallest larger than 270 is 280; the first of the two is chosen. 280 < 270 + 8, whole.
    EXPECT_EQ(pool.alloc(nullptr, 275), p[1]);
    EXPECT_EQ(pool.alloc(nullptr, 275), p[3]);
}

TEST(MemBuf, NewBlockFilesTheRestAndFitsLargeRequests) {
    MemBuf pool(2048);
    void* a = pool.alloc(nullptr, 2000);
    EXPECT_EQ(pool.block_count(), 1u);
    void* b = pool.alloc(nullptr, 100);  // does not fit: the 48 left go to an exact list
    EXPECT_EQ(pool.block_count(), 2u);
    EXPECT_EQ(pool.alloc(nullptr, 48), bytes(a) + 2000);
    pool.alloc(nullptr, 5000);  // larger than the growth size: a block of growth + n
    EXPECT_EQ(pool.block_count(), 3u);
    EXPECT_NE(b, nullptr);
}

TEST(MemBuf, TinyPiecesAreNeverKept) {
    MemBuf pool(4096);
    void* a = pool.alloc(nullptr, 7);
    pool.free(a, 7);
    pool.free(nullptr, 50);
    EXPECT_NE(pool.alloc(nullptr, 7), a);
}

TEST(MemBuf, ResetRestoresAFreshPoolButKeepsGrowth) {
    MemBuf pool(2048);
    EXPECT_EQ(pool.set_growth(10000), 10000u);
    EXPECT_EQ(pool.set_growth(5000), 10000u);  // never lowered
    void* first = pool.alloc(nullptr, 10);
    pool.alloc(nullptr, 3000);
    pool.intern("name", 4);
    pool.free(first, 10);
    pool.reset();
    EXPECT_EQ(pool.block_count(), 1u);
    EXPECT_EQ(pool.string_table_count(), 0u);
    EXPECT_FALSE(pool.is_interned("name"));
    EXPECT_EQ(pool.growth_size(), 10000u);
    EXPECT_EQ(pool.alloc(nullptr, 10), first);  // bump from the start, free lists emptied
    EXPECT_EQ(pool.set_growth(100000000), 16u << 20);
}

TEST(MemBuf, InternStoresEqualTextsOnce) {
    MemBuf pool(8192);
    const char* abc = pool.intern("abc", 3);
    EXPECT_EQ(pool.intern("abcdef", 3), abc);  // only the first bytes are the key
    EXPECT_EQ(pool.intern("abc", MemBuf::INTERN_WHOLE), abc);
    EXPECT_STREQ(abc, "abc");
    EXPECT_TRUE(pool.is_interned("abc"));
    EXPECT_FALSE(pool.is_interned("ab"));
    EXPECT_FALSE(pool.is_interned(nullptr));
    EXPECT_EQ(pool.intern(nullptr, 0), pool.empty_text());
}

// Distinct texts, half of them with a byte above 0x7F.
std::string numbered_text(int i) {
    std::string text = "n";
    text += std::to_string(i);
    if (i % 2) text += "\xe9";
    return text;
}

// The table is a hash table kept at most three quarters full: it grows by doubling, and
// every text keeps its one copy across the growths.
TEST(MemBuf, InternTableGrowsAndKeepsOneCopyOfEachText) {
    MemBuf pool(2048);
    const char* stored[65];
    for (int i = 64; i >= 0; --i) {
        std::string text = numbered_text(i);
        stored[i] = pool.intern(text.c_str(), text.size());
        if (i == 64) {
            EXPECT_EQ(pool.string_table_capacity(), 64u);
        }
        EXPECT_LE(pool.string_table_count() * 4, pool.string_table_capacity() * 3);
    }
    EXPECT_EQ(pool.string_table_capacity(), 128u);
    EXPECT_EQ(pool.string_table_count(), 65u);
    for (int i = 0; i <= 64; ++i) {
        std::string text = numbered_text(i);
        EXPECT_EQ(pool.intern(text.c_str(), text.size()), stored[i]) << text;
    }
}

// A document with many distinct names (a crafted one, say) must not make the pool grow
// faster than the names themselves: each table growth abandons the old array.
TEST(MemBuf, ManyDistinctInternedTextsCostLinearMemory) {
    MemBuf pool(2048);
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        std::string text = numbered_text(i);
        ASSERT_NE(pool.intern(text.c_str(), text.size()), nullptr);
    }
    EXPECT_EQ(pool.string_table_count(), static_cast<size_t>(count));
    // A pointer and the text per name, with generous room for block tails and old arrays.
    EXPECT_LT(pool.total_size(), count * 64u);
}

TEST(MemBuf, CopiesOfTexts) {
    MemBuf pool(2048);
    EXPECT_EQ(pool.strdup(nullptr), pool.empty_text());
    EXPECT_STREQ(pool.strdup(nullptr), "");
    pool.alloc(nullptr, 1);
    char* copy = pool.strdup("hello");
    EXPECT_STREQ(copy, "hello");
    char16_t* wide = pool.wcsdup(u"h\u00e9");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % alignof(char16_t), 0u);
    EXPECT_EQ(std::u16string(wide), u"h\u00e9");
    EXPECT_EQ(pool.wcsdup(nullptr)[0], u'\0');
    char source[] = "0123456789";
    EXPECT_EQ(std::memcmp(pool.alloc(source, 10), source, 10), 0);
}

}  // namespace
