#include "core/utf.h"

#include <gtest/gtest.h>

TEST(Utf, RoundTripsAllPlanes) {
    const std::string text = "a\u00e9\u20ac\U0001F600\U0010FFFF\uFFFD\uE000z";
    const std::u16string wide = utf8_to_utf16(text);
    EXPECT_EQ(wide, u"a\u00e9\u20ac\U0001F600\U0010FFFF\uFFFD\uE000z");
    EXPECT_EQ(utf16_to_utf8(wide), text);
    EXPECT_EQ(utf16_length(text), wide.size());
}

TEST(Utf, NullGivesEmpty) {
    EXPECT_EQ(utf8_to_utf16(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(utf16_to_utf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(Utf, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\x80", u"\uFFFD"},              // stray continuation
        {"a\xC3", u"a\uFFFD"},            // cut at the end
        {"\xC3(", u"\uFFFD("},            // bad continuation keeps the next byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong lead
        {"\xE0\x80\xAF", u"\uFFFD"},      // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD"},      // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
        {"\xFF\xFEx", u"\uFFFD\uFFFDx"},  // never valid
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\uFFFD");
    EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00), u'a'}), "\uFFFDa");
    EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D), char16_t(0xDE00)}), "\U0001F600");
}

// Every cut of texts with characters of two, three and four bytes: a character that does
// not fit whole is left out, never cut in half.
TEST(Utf, CutKeepsWholeCharacters) {
    const std::string texts[] = {"ab\u00e9cd", "a\u20acb", "\U0001F600x", "\u00e9\u20ac\U0001F600"};
    for (const std::string& text : texts) {
        for (size_t max = 0; max <= text.size() + 1; ++max) {
            const std::string cut = utf8_cut(text, max);
            SCOPED_TRACE(text + " at " + std::to_string(max));
            EXPECT_LE(cut.size(), max);
            EXPECT_EQ(text.compare(0, cut.size(), cut), 0);
            // Whole characters only: the text round-trips, and no character that fits is dropped.
            EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(cut)), cut);
            if (cut.size() < text.size()) {
                size_t next = cut.size() + 1;
                while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
                EXPECT_GT(next, max);
            }
        }
    }
    EXPECT_EQ(utf8_cut("Sz\u00e1ml\u00e1k", 4), "Sz\u00e1");
    EXPECT_EQ(utf8_cut("Sz\u00e1ml\u00e1k", 3), "Sz");
}

// Bounds counted in letters: the cut falls before the first character past the count, be it
// of two, three or four bytes.
TEST(Utf, CharacterCutCountsWholeCharacters) {
    struct Case {
        const char* text;
        size_t characters;
        const char* kept;
    };
    const Case cases[] = {
        {"ab\u00e9cd", 3, "ab\u00e9"},
        {"ab\u00e9cd", 2, "ab"},
        {"a\u20acb", 2, "a\u20ac"},
        {"a\u20acb", 1, "a"},
        {"\U0001F600x", 1, "\U0001F600"},
        {"\U0001F600x", 0, ""},
        {"\u00e9\u20ac\U0001F600", 9, "\u00e9\u20ac\U0001F600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_cut_characters(c.text, c.characters), c.kept) << c.text << " at " << c.characters;
}

// Bytes that lead no character are cut as bytes: a run of them is not thrown away whole.
TEST(Utf, CutTakesStrayBytesAsBytes) {
    EXPECT_EQ(utf8_cut("\x80\x80\x80\x80\x80\x80", 4), "\x80\x80\x80\x80");
    EXPECT_EQ(utf8_cut("a\x80\x80", 2), "a\x80");
    EXPECT_EQ(utf8_cut("\xC3\xA9\x80\x80\x80\x80", 4), "\xC3\xA9\x80\x80");
}
