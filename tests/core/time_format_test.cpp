/*
 * Checks time_format against one timestamp parsed with milliseconds: its letter patterns, its
 * empty result for a zero timestamp and its locale keywords. Pattern letters fill fields, and any
 * other character is copied as it stands.
 */
#include "core/time_format.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char* format;
    const char* expected;
};

TEST(TimeFormat, LetterPatterns) {
    Timestamp t = time_parse("2024-01-05T10:20:30.123");
    const FormatCase cases[] = {
        {nullptr, "2024-01-05T10:20:30Z"},
        {"", "2024-01-05T10:20:30Z"},
        {"yyyy-mm-ddThh:ii:ssZ", "2024-01-05T10:20:30Z"},
        {"hh:ii:ss.ccc", "10:20:30.123"},
        {"yy", "24"},
        {"dd.mm.yyyy", "05.01.2024"},
        // Letters past a field's digits: a blank for the year, '0' for the rest.
        {"yyyyy", " 2024"},
        {"mmm", "001"},
        {"cccc", "0123"},
        {"Week: X, [hh]", "Week: X, [10]"},
    };
    // On failure the format is printed, with "(null)" for the null row, because streaming a null
    // char pointer is undefined.
    for (const FormatCase& c : cases)
        EXPECT_EQ(time_format(t, c.format), c.expected) << (c.format ? c.format : "(null)");
}

TEST(TimeFormat, ZeroTimestampGivesEmptyText) {
    // A zero timestamp counts as unset, so every format, letter pattern or locale form, gives an
    // empty string.
    EXPECT_EQ(time_format(0), "");
    EXPECT_EQ(time_format(0, "hh:ii:ss.ccc"), "");
    EXPECT_EQ(time_format(0, "date time"), "");
}

// The tests run in the C locale, whose forms are fixed.
TEST(TimeFormat, LocaleForms) {
    // Parsed with milliseconds, though the locale forms show at most whole seconds.
    Timestamp t = time_parse("2024-01-05T10:20:30.123");
    const FormatCase cases[] = {
        {"date", "01/05/24"},
        {"time", "10:20:30"},
        {"shorttime", "10:20"},
        {"date time", "01/05/24 10:20:30"},
        {"date shorttime", "01/05/24 10:20"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(time_format(t, c.format), c.expected) << c.format;
}

}  // namespace
