/*
 * Tests the timestamp core: parsing text into ticks, splitting into and building from calendar
 * fields, shifting by days and seconds, differences, the replaceable clock and conversion to local
 * time. Values are read back through a format that shows every field, so each table row compares
 * the whole value. The split is checked against gmtime_r across two centuries. The zone tests set
 * TZ through a fixture that restores it afterward.
 */
#include "core/time_value.h"
#include "core/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Every field, milliseconds included, so a table row shows the whole value.
std::string full(Timestamp t) {
    // Uses letter patterns so that milliseconds show, since the default form would drop them.
    return time_format(t, "yyyy-mm-dd hh:ii:ss.ccc");
}

Timestamp at(const char* text) {
    return time_parse(text);
}

struct ParseCase {
    const char* text;
    const char* expected;
};

TEST(TimeParse, ReadsDigitsPadsAndClamps) {
    // Parsing takes the digits in order, skips other characters and clamps each field.
    // "abc2024x01" reads year 2024 and then month 01, and an empty text gives the lowest date,
    // 1900-01-01. "2024-13-00T99:99:99.9999" clamps month 13 to 12, day 0 to 1 and hour 99 to 24,
    // which rolls to midnight on 2024-12-02. The 17 digits are 4 for the year, 2 each for month,
    // day, hour, minute and second, and 3 for milliseconds.
    const ParseCase cases[] = {
        {"2024-01-05T10:20:30Z", "2024-01-05 10:20:30.000"},
        {"2024-01-05 10:20:30.123", "2024-01-05 10:20:30.123"},
        {"", "1900-01-01 00:00:00.000"},
        {"abc2024x01", "2024-01-01 00:00:00.000"},
        {"2007-02-31", "2007-02-28 00:00:00.000"},
        {"2008-02-31", "2008-02-29 00:00:00.000"},
        // Gregorian: centuries are leap years only when divisible by 400.
        {"1900-02-29", "1900-02-28 00:00:00.000"},
        {"2000-02-29", "2000-02-29 00:00:00.000"},
        {"2100-02-29", "2100-02-28 00:00:00.000"},
        {"1850-06-15T01:02:03Z", "1900-06-15 01:02:03.000"},
        {"2024-00-00", "2024-01-01 00:00:00.000"},
        {"2024-04-31T23:60:61Z", "2024-04-30 23:59:59.000"},
        {"9999-12-31T23:59:59.999", "9999-12-31 23:59:59.999"},
        // Hour 24 is midnight at the end of the day; anything above is taken as 24.
        {"2024-12-31T24:30:30Z", "2025-01-01 00:00:00.000"},
        {"2024-13-00T99:99:99.9999", "2024-12-02 00:00:00.000"},
        // Only the first 17 digits count.
        {"2024-01-05T10:20:30.123456789", "2024-01-05 10:20:30.123"},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(full(at(c.text)), c.expected) << "text: '" << c.text << "'";
}

TEST(TimeParse, KnownValuesOnTheFileTimeScale) {
    // The 1970 value divided by 10,000,000 ticks per second gives 11644473600, the offset used in
    // the gmtime test below.
    EXPECT_EQ(time_parse("1970-01-01T00:00:00Z"), 116444736000000000ULL);
    EXPECT_EQ(time_parse("2024-01-05T10:20:30Z"), 133489236300000000ULL);
}

// The calendar against the C library's, over 1900..2100 with odd steps.
TEST(TimeSplit, AgreesWithGmtime) {
    const std::int64_t unix_epoch = 11644473600;
    // Runs from -2208988800 to 4102444800 Unix seconds, the span named above. Each step is 37 days
    // plus 3727 seconds, so the time of day changes on every pass instead of staying fixed.
    for (std::int64_t s = -2208988800; s < 4102444800; s += 86400 * 37 + 3727) {
        // Adds 1234567 ticks, 0.1234567 s, so milliseconds read 123 and 4567 ticks lie below
        // millisecond precision.
        Timestamp t = static_cast<Timestamp>(s + unix_epoch) * TICKS_PER_SECOND + 1234567;
        time_t unix_seconds = static_cast<time_t>(s);
        tm expected{};
        ASSERT_NE(gmtime_r(&unix_seconds, &expected), nullptr);
        DateTime dt = time_split(t);
        ASSERT_EQ(dt.year, expected.tm_year + 1900) << s;
        ASSERT_EQ(dt.month, expected.tm_mon + 1) << s;
        ASSERT_EQ(dt.day, expected.tm_mday) << s;
        // tm_wday counts Sunday as 0, so the split weekday must use the same numbering.
        ASSERT_EQ(dt.weekday, expected.tm_wday) << s;
        ASSERT_EQ(dt.hour, expected.tm_hour) << s;
        ASSERT_EQ(dt.minute, expected.tm_min) << s;
        ASSERT_EQ(dt.second, expected.tm_sec) << s;
        ASSERT_EQ(dt.milliseconds, 123) << s;
        // Building from the split fields loses only the 4567 sub-millisecond ticks.
        ASSERT_EQ(time_build(dt), t - 4567) << s;
        Timestamp whole_seconds = t - t % TICKS_PER_SECOND;
        // The default format has no milliseconds, so a round trip through it gives the whole
        // second.
        ASSERT_EQ(time_parse(time_format(t)), whole_seconds) << s;
        ASSERT_EQ(time_parse(full(t)), t - 4567) << s;
    }
}

TEST(TimeBuild, ClampsEveryField) {
    // The rows give the field order as year, month, a third field left at 0, day, hour, minute,
    // second and milliseconds. Year 1650 rises to 1900.
    DateTime early{1650, 3, 0, 15, 8, 9, 10, 11};
    EXPECT_EQ(full(time_build(early)), "1900-03-15 08:09:10.011");
    // Month 0 and day 0 become 1, minute 75 and second 80 become 59, and 5000 ms becomes 999.
    DateTime wild{2023, 0, 0, 0, 23, 75, 80, 5000};
    EXPECT_EQ(full(time_build(wild)), "2023-01-01 23:59:59.999");
    // Month 14 becomes 12, where day 31 is valid.
    DateTime late_month{2023, 14, 0, 31, 0, 0, 0, 0};
    EXPECT_EQ(full(time_build(late_month)), "2023-12-31 00:00:00.000");
    // Far years stay on the scale instead of wrapping it.
    DateTime far{65535, 6, 0, 1, 0, 0, 0, 0};
    // Year 65535 does not wrap. The built value splits back to year 30827, past the 9999 that
    // parsing reaches.
    Timestamp built = time_build(far);
    EXPECT_EQ(time_split(built).year, 30827);
    EXPECT_GT(built, time_parse("9999-12-31"));
}

struct ShiftCase {
    const char* from;
    std::int64_t amount;
    const char* expected;
};

TEST(TimeAddDays, MovesByCalendarDaysKeepingTheTime) {
    // Only the date moves. 2008 is a leap year, so March 1 minus one day is February 29, while
    // 2100 is not, so it gives February 28. A shift of a billion days back clamps at 1900-01-01
    // midnight.
    const ShiftCase cases[] = {
        {"2024-04-20 10:20:30.123", 15, "2024-05-05 10:20:30.123"},
        {"2008-03-01 00:00:00.000", -1, "2008-02-29 00:00:00.000"},
        {"2008-01-01 06:00:00.000", -1, "2007-12-31 06:00:00.000"},
        {"2099-12-31 23:59:59.999", 1, "2100-01-01 23:59:59.999"},
        {"2100-03-01 00:00:00.000", -1, "2100-02-28 00:00:00.000"},
        {"2024-01-05 00:00:00.000", 366, "2025-01-05 00:00:00.000"},
        {"2024-01-05 00:00:00.000", -1000000000, "1900-01-01 00:00:00.000"},
    };
    for (const ShiftCase& c : cases) {
        Timestamp t = at(c.from);
        time_add_days(t, c.amount);
        EXPECT_EQ(full(t), c.expected) << c.from << " + " << c.amount;
    }
}

TEST(TimeAddSeconds, CrossesDaysBothWays) {
    // Seconds carry across days and years in both directions and keep the 250 ms. Adding
    // 2*86400+3600 to 23:00 on December 31 lands on midnight of January 3.
    const ShiftCase cases[] = {
        {"2024-01-05 23:59:50.250", 20, "2024-01-06 00:00:10.250"},
        {"2024-01-05 00:00:10.250", -20, "2024-01-04 23:59:50.250"},
        {"2024-12-31 23:00:00.000", 2 * 86400 + 3600, "2025-01-03 00:00:00.000"},
        {"2024-03-01 00:00:00.000", -1, "2024-02-29 23:59:59.000"},
    };
    for (const ShiftCase& c : cases) {
        Timestamp t = at(c.from);
        time_add_seconds(t, c.amount);
        EXPECT_EQ(full(t), c.expected) << c.from << " + " << c.amount << " s";
    }
}

TEST(TimeDiff, TruncatesTowardZero) {
    Timestamp a = at("2024-01-05 10:20:30.000");
    Timestamp b = a + 19 * TICKS_PER_SECOND / 10;  // 1.9 s later
    // Differences truncate toward zero: 1.9 s gives 1, and -1.9 s gives -1, not -2.
    EXPECT_EQ(time_diff_seconds(b, a), 1);
    EXPECT_EQ(time_diff_seconds(a, b), -1);
    EXPECT_EQ(time_diff_ms(b, a), 1900);
    // Five extra ticks make the gap -1900.0005 ms, which truncates to -1900.
    EXPECT_EQ(time_diff_ms(a, b + 5), -1900);
    EXPECT_EQ(time_compare(a, b), -1);
    EXPECT_EQ(time_compare(b, a), 1);
    EXPECT_EQ(time_compare(a, a), 0);
    // The zero timestamp compares as earlier than a set one.
    EXPECT_EQ(time_compare(0, a), -1);
}

// The value the installed clock returns; each test sets it before installing the clock.
Timestamp g_fixed_now = 0;
Timestamp fixed_now() {
    return g_fixed_now;
}

TEST(TimeNow, TodayAndDateOnlyUseTheInstalledClock) {
    g_fixed_now = at("2024-01-05 10:20:30.123");
    // From here time_now returns g_fixed_now, and time_today takes that clock and drops the time
    // of day.
    set_time_now_source(&fixed_now);
    EXPECT_EQ(time_now(), g_fixed_now);
    EXPECT_EQ(full(time_today()), "2024-01-05 00:00:00.000");
    // A null source brings back the system clock, which must give a set value no earlier than
    // 2024.
    set_time_now_source(nullptr);
    Timestamp real = time_now();
    EXPECT_TRUE(time_is_set(real));
    EXPECT_GE(time_split(real).year, 2024);
    EXPECT_FALSE(time_is_set(0));
}

// Saves TZ before each test and afterward restores it, or removes it if it was absent. It calls
// tzset so the C library rereads the zone, and without this a zone set here would carry into later
// tests.
class TimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        had_tz_ = old != nullptr;
        if (old) old_tz_ = old;
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", old_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(TimeZone, ToLocalShiftsByTheZoneOffset) {
    use("XYZ-2");  // two hours east of UTC
    Timestamp t = at("2024-01-05 23:30:00.000");
    time_to_local(t);
    EXPECT_EQ(full(t), "2024-01-06 01:30:00.000");
    // POSIX TZ offsets count west as positive, so "ABC+5" is five hours behind UTC and 03:00 moves
    // back across midnight to the 4th.
    use("ABC+5");
    t = at("2024-01-05 03:00:00.000");
    time_to_local(t);
    EXPECT_EQ(full(t), "2024-01-04 22:00:00.000");
    Timestamp unset = 0;
    // A zero timestamp stays zero instead of being shifted by the offset.
    time_to_local(unset);
    EXPECT_EQ(unset, 0u);
}

}  // namespace
