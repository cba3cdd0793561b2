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
