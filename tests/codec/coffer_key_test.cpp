/*
 * Tests the coffer key generator: the exact symbol sequence of its seeded generator, the 32-symbol
 * shape of its keys, their spread over the 34-symbol alphabet, and the buffer-size checks of both
 * the narrow and the UTF-16 writers.
 */
#include "codec/coffer_key.h"
#include "core/last_error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Vectors from an independent script that follows the generator's definition word by word.
TEST(RandomKeySymbol, FollowsItsDefinedSequence) {
    struct Case {
        uint32_t seed;
        std::vector<int> symbols;
    } cases[] = {
        {1, {8, 31, 0, 11, 0, 19, 26, 32, 8, 11, 30, 0}},
        {0xDEADBEEF, {26, 7, 4, 8, 14, 9, 32, 1, 19, 4, 9, 1}},
        {0x80000000, {26, 23, 14, 9, 13, 28, 31, 7, 31, 25, 0, 9}},
    };
    for (const Case& c : cases) {
        // A non-zero seed starts the sequence again, and later calls with 0 continue it.
        std::vector<int> got{random_key_symbol(c.seed)};
        while (got.size() < c.symbols.size()) got.push_back(random_key_symbol(0));
        EXPECT_EQ(got, c.symbols) << c.seed;
    }
}

// Each symbol must come from COFFER_KEY_ALPHABET, and positions 3, 6 and so on up to 30 must hold
// digits.
void expect_key_shape(const std::string& key) {
    ASSERT_EQ(key.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_NE(std::string(COFFER_KEY_ALPHABET).find(key[i]), std::string::npos) << key;
        if (i > 0 && i % 3 == 0) {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(key[i]))) << key << " at " << i;
        }
    }
}

TEST(CofferKey, KeysHaveTheShapeAndCoverTheAlphabet) {
    std::set<std::string> keys;
    std::map<char, int> letters_seen;
    for (int n = 0; n < 200; ++n) {
        char key[33];
        ASSERT_EQ(make_random_key(key, sizeof key), 0);
        expect_key_shape(key);
        keys.insert(key);
        for (int i = 0; i < 32; ++i) letters_seen[key[i]]++;
    }
    EXPECT_EQ(keys.size(), 200u);  // no repeats
    // 200 keys draw 6400 symbols: every one of the 34 must have turned up.
    EXPECT_EQ(letters_seen.size(), 34u);
    EXPECT_EQ(letters_seen.count('I') + letters_seen.count('O'), 0u);
}

TEST(CofferKey, GenerateWritesUtf16AndRefusesSmallBuffers) {
    char16_t key[33];
    ASSERT_EQ(generate_coffer_key(key, 33), 0);
    EXPECT_EQ(key[32], u'\0');
    expect_key_shape(std::string(key, key + 32));

    char16_t small[33];
    std::fill(std::begin(small), std::end(small), u'#');
    set_last_error(0);
    // 32 units leave no room for the terminator, so the call fails and writes nothing to the
    // buffer.
    EXPECT_EQ(generate_coffer_key(small, 32), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(std::u16string(small, 33), std::u16string(33, u'#'));

    char narrow[32];
    set_last_error(0);
    // The narrow writer likewise needs 33 chars, 32 symbols plus a NUL.
    EXPECT_EQ(make_random_key(narrow, 32), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

}  // namespace
