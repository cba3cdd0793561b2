#include "core/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(TextFormat, FillsPlaceholdersInOrder) {
    EXPECT_EQ(format_text("%s and %s", {"a", "b"}), "a and b");
    EXPECT_EQ(format_text("%d/%u", {-7, 7u}), "-7/7");
    EXPECT_EQ(format_text("100%% of %d", {3}), "100% of 3");
    EXPECT_EQ(format_text("%%s stays", {"x"}), "%s stays");
    EXPECT_EQ(format_text("%.1f|%.0f|%f", {2.25, 2.5, 1.0}), "2.2|2|1.000000");
    EXPECT_EQ(format_text("no placeholders", {"unused", 1}), "no placeholders");
    EXPECT_EQ(format_text("", {}), "");
    EXPECT_EQ(format_text("%d %u", {std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::uint64_t>::max()}),
              "-9223372036854775808 18446744073709551615");
    // Integers of either signedness fit %d, and non-negative ones fit %u.
    EXPECT_EQ(format_text("%d %u", {5u, 6}), "5 6");
    EXPECT_EQ(format_text("%s", {std::string("Česky")}), "Česky");
    EXPECT_EQ(format_text("%.1f", {1e300}).size(), 303u);
}

TEST(TextFormat, MismatchesBecomeQuestionMarks) {
    struct Case {
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"%s-%s-%s", "a-?-?"},    // a number for a text, then no argument left
        {"%d %s", "? ?"},         // each placeholder takes its own argument, fitting or not
        {"%x %n %ls", "? ? ?s"},  // forms that are never filled
        {"%5d", "?d"},            // widths are not filled either
        {"%.2s", "?"},            // precision only for reals
        {"%f", "?"},              // a text for a real
        {"end %", "end ?"},       // a lone percent at the end
        {"end %.", "end ?"},
        {"%u", "?"},  // a text for an unsigned number
    };
    for (const Case& c : cases) EXPECT_EQ(format_text(c.format, {"a", 7}), c.expected) << c.format;
    EXPECT_EQ(format_text("%u", {-1}), "?");
    EXPECT_EQ(format_text("%d", {2.0}), "?");
    EXPECT_EQ(format_text("%s", {1}), "?");
}

}  // namespace
