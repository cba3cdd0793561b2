/*
 * Tests bounded helpers for byte and char16_t strings. Copy and append cut to the buffer size and
 * terminate. Comparison uses unsigned byte order, search folds ASCII case only, and there are
 * trimming, digit checks and concatenation that skips null pieces. Numbers are formatted with
 * separators and grouping patterns.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

TEST(Strings, BoundedCopyAndAppendCutAndTerminate) {
    char buf[4];
    std::memset(buf, 'X', sizeof buf);
    // A 4-element buffer holds three characters and the terminator.
    EXPECT_STREQ(str_copy(buf, sizeof buf, "abcdef"), "abc");
    str_copy(buf, sizeof buf, "ab");
    EXPECT_EQ(buf[3], 0);  // rest zero-filled
    // "ab" leaves room for one more character, so only the "x" of "xyz" is added.
    EXPECT_STREQ(str_append(buf, sizeof buf, "xyz"), "abx");
    EXPECT_STREQ(str_copy(buf, sizeof buf, nullptr), "");
    char16_t wbuf[4];
    EXPECT_EQ(std::u16string(u16_copy(wbuf, 4, u"abcdef")), u"abc");
    u16_copy(wbuf, 4, u"ab");
    EXPECT_EQ(std::u16string(u16_append(wbuf, 4, u"xyz")), u"abx");
}

TEST(Strings, CompareIsUnsignedByteOrder) {
    // 'B' is 0x42 and 'a' is 0x61, so there is no case folding; a prefix sorts before the longer
    // text.
    EXPECT_EQ(str_compare("B", "a"), -1);
    EXPECT_EQ(str_compare("a", "ab"), -1);
    EXPECT_EQ(str_compare("ab", "ab"), 0);
    EXPECT_EQ(str_compare("\xc3\xa9", "z"), 1);  // bytes above 0x7F sort after ASCII
}

TEST(Strings, FindNoCaseAndTrim) {
    const char* text = "Hello World";
    EXPECT_EQ(str_find_nocase(text, "WORLD"), text + 6);
    // An empty needle finds nothing rather than matching at the start.
    EXPECT_EQ(str_find_nocase(text, ""), nullptr);
    EXPECT_EQ(str_find_nocase(text, "worlds"), nullptr);
    EXPECT_EQ(str_find_nocase(nullptr, "a"), nullptr);
    const char16_t* wide = u"\u00e9t\u00c9 Abc";
    // é, t, É and the space come first, so "Abc" starts at index 4.
    EXPECT_EQ(u16_find_nocase(wide, u"aBC"), wide + 4);
    EXPECT_EQ(u16_find_nocase(wide, u"\u00e9T\u00e9"), nullptr);  // only ASCII letters fold
    char16_t trim[] = u"abc \t\r\n";
    EXPECT_EQ(std::u16string(u16_trim_right(trim)), u"abc");
    EXPECT_EQ(u16_trim_right(static_cast<char16_t*>(nullptr)), nullptr);
}

// Only the ten ASCII digits count: no sign, space, other script's digit or empty text.
TEST(Strings, AllDigitsTable) {
    const struct {
        std::string_view text;
        bool digits;
    } cases[] = {
        {"0", true},
        {"0123456789", true},
        {"", false},
        {"12a", false},
        {"-1", false},
        {"+1", false},
        {" 1", false},
        {"1 ", false},
        {"\xd9\xa3", false},  // ARABIC-INDIC DIGIT THREE
        {std::string_view("1\0002", 3), false},
    };
    // The string_view keeps the embedded NUL, so all three bytes are checked.
    for (const auto& c : cases) EXPECT_EQ(all_digits(c.text), c.digits) << c.text;
}

TEST(Strings, Concat) {
    // Null pieces are skipped.
    EXPECT_EQ(str_concat("a", nullptr, "b", "c"), "abc");
    EXPECT_EQ(u16_concat(u"a", nullptr, u"b"), u"ab");
}

TEST(Strings, FormatNumberTable) {
    // The fields are group separator, decimal separator and group sizes; "\3\2" takes the last
    // three digits and then groups of two, as in 1,23,45,678.
    const NumberFormat english{",", ".", "\3"};
    const NumberFormat hungarian{"\u00a0", ",", "\3"};
    const NumberFormat indian{",", ".", "\3\2"};
    struct Case {
        const char* in;
        const NumberFormat* format;
        const char* out;
    } cases[] = {
        {"-12345.678", &english, "-12,345.68"},
        {"abc", &english, "0"},
        {"1234", &english, "1,234"},
        {"1000", &english, "1,000"},  // never trimmed to "1"
        {"1230", &english, "1,230"},
        {"+007", &english, "7"},
        {"x1y2.3z4", &english, "12.34"},
        {"9.995", &english, "10.00"},
        {"999.999", &english, "1,000.00"},
        {"0.5", &english, "0.50"},
        {"1234567.5", &hungarian, "1\u00a0234\u00a0567,50"},
        {"12345678", &indian, "1,23,45,678"},
    };
    // Non-digits are dropped ("x1y2.3z4" gives 12.34), and a fraction is rounded to two places
    // with carry: 999.999 becomes 1000.00, then 1,000.00.
    for (const Case& c : cases) EXPECT_EQ(format_number(c.in, *c.format), c.out) << c.in;
    EXPECT_EQ(format_number(nullptr, english), "");
}

TEST(Strings, FormatIntUsesTheUserFormat) {
    // The tests run in the C locale, which falls back to the English grouping.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(format_int(1000), "1,000");
    EXPECT_EQ(format_int(-5), "-5");
    // The minimum is written as -max - 1 because 9223372036854775808 does not fit a long long
    // literal.
    EXPECT_EQ(format_int64(-9223372036854775807LL - 1), "-9,223,372,036,854,775,808");
    unsetenv("LC_ALL");
}
