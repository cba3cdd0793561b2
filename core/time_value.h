// Timestamps: unsigned 64-bit counts of 100 ns since 1 January 1601, 00:00 UTC, kept in
// UTC; 0 means "not set". The calendar is the Gregorian one.
#pragma once

#include <cstdint>
#include <string_view>

using Timestamp = std::uint64_t;

constexpr Timestamp TICKS_PER_MS = 10'000;
constexpr Timestamp TICKS_PER_SECOND = 10'000'000;
constexpr Timestamp TICKS_PER_DAY = 864'000'000'000;
// Seconds from 1601-01-01 (where timestamps count from) to 1970-01-01 (where the system's do).
constexpr std::int64_t UNIX_EPOCH_SECONDS = 11'644'473'600;

// The broken-down form of a timestamp.
struct DateTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0;    // 1..12
    std::uint8_t weekday = 0;  // 0 = Sunday; set by time_split, ignored by time_build
    std::uint8_t day = 0;      // 1..31
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint16_t milliseconds = 0;
};

bool time_is_set(Timestamp t);

// The current UTC time, from the installed clock (the system clock unless a test set one).
Timestamp time_now();
// Today at 00:00:00.000 UTC.
Timestamp time_today();

// Tests replace the clock; nullptr restores the system clock.
using ClockSource = Timestamp (*)();
void set_time_now_source(ClockSource source);

// -1, 0 or 1 as a is earlier than, equal to or later than b.
int time_compare(Timestamp a, Timestamp b);
// a - b in whole seconds / milliseconds, truncated toward zero.
std::int64_t time_diff_seconds(Timestamp a, Timestamp b);
std::int64_t time_diff_ms(Timestamp a, Timestamp b);

DateTime time_split(Timestamp t);
// Clamps each field first: year 1900..30827, month 1..12, day 1..month length, hour at most
// 24 (24 is midnight at the end of the day), minute and second at most 59, ms at most 999.
Timestamp time_build(const DateTime& dt);

// In place: the same day at 00:00:00.000.
void time_date_only(Timestamp& t);
// In place: UTC to the user's local time, for display only. 0 stays 0.
void time_to_local(Timestamp& t);
// In place: whole calendar days / seconds forward or back, keeping the rest.
void time_add_days(Timestamp& t, std::int64_t days);
void time_add_seconds(Timestamp& t, std::int64_t seconds);

// Reads the first 17 decimal digits of the text as yyyymmddhhiissccc, skipping anything
// else and padding a short text with '0' digits, then clamps and builds.
Timestamp time_parse(std::string_view text);

bool is_leap_year(unsigned year);
unsigned days_in_month(unsigned year, unsigned month);
