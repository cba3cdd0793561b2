/*
 * Converts between 100 ns tick counts from 1601 and calendar fields, and does clock reads and
 * calendar arithmetic on them. Day numbers counted from 1601-01-01 are the pivot: day_number and
 * civil_date map between them and dates. time_split derives the fields from a timestamp. Every
 * path that makes a timestamp from fields goes through build_clamped, which keeps results within
 * years 1900 to 30827. time_now reads the process-wide clock pointer that set_time_now_source
 * installs.
 */
#include "core/time_value.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86'400;
constexpr std::int64_t MIN_YEAR = 1900;
// The last year whose every day fits the 64-bit scale with room to spare; later years
// would wrap the count.
constexpr std::int64_t MAX_YEAR = 30827;
// Wide enough to reach past either end of the year range from any valid day.
constexpr std::int64_t MAX_DAY_SHIFT = 20'000'000;

// 1601 opens a 400-year cycle, so day numbers start at a cycle boundary.
constexpr std::int64_t DAYS_PER_400_YEARS = 146'097;
// 100 years hold 24 leap days, and one more falls in each 400-year cycle, so the 400-year count is
// 4 * 36524 + 1.
constexpr std::int64_t DAYS_PER_100_YEARS = 36'524;
constexpr std::int64_t DAYS_PER_4_YEARS = 1'461;

// Null means time_now reads the system clock.
ClockSource g_clock_source = nullptr;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Counts the leap years from year 1 through the given year, for a year of 0 or later.
std::int64_t leap_days_through(std::int64_t year) {
    return year / 4 - year / 100 + year / 400;
}

// Days from 1601-01-01 to the date (valid fields, year 1601 or later).
std::int64_t day_number(std::int64_t year, unsigned month, unsigned day) {
    // For example, 1602-03-01 gives 365 * 1, plus 0 leap days, plus 31 + 28 for January and
    // February, plus 0, which is 424.
    std::int64_t days = 365 * (year - 1601) + leap_days_through(year - 1) - leap_days_through(1600);
    for (unsigned m = 1; m < month; ++m) days += days_in_month(static_cast<unsigned>(year), m);
    return days + day - 1;
}

// Needs days of 0 or more, since the divisions truncate toward zero.
CivilDate civil_date(std::int64_t days) {
    std::int64_t cycles = days / DAYS_PER_400_YEARS;
    std::int64_t rest = days % DAYS_PER_400_YEARS;
    // The last day of a 400-year cycle would give 4 centuries; the cap makes it day 366 of the
    // final year instead. For example, day 146096 ends as 2000-12-31.
    std::int64_t centuries = std::min<std::int64_t>(rest / DAYS_PER_100_YEARS, 3);
    rest -= centuries * DAYS_PER_100_YEARS;
    std::int64_t quads = rest / DAYS_PER_4_YEARS;
    rest -= quads * DAYS_PER_4_YEARS;
    // The same cap handles the last day of a leap quad: day 1460 gives years 3 and rest 365, which
    // is 1604-12-31.
    std::int64_t years = std::min<std::int64_t>(rest / 365, 3);
    rest -= years * 365;
    CivilDate date{1601 + 400 * cycles + 100 * centuries + 4 * quads + years, 1, 1};
    while (rest >= days_in_month(static_cast<unsigned>(date.year), date.month)) {
        rest -= days_in_month(static_cast<unsigned>(date.year), date.month);
        ++date.month;
    }
    date.day = static_cast<unsigned>(rest) + 1;
    return date;
}

// Clamps the fields and makes the timestamp; every builder of a time goes through here.
Timestamp build_clamped(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                        std::int64_t minute, std::int64_t second, std::int64_t ms) {
    // Year and month are clamped before the day, so the day meets the real month length:
    // 2023-02-30 becomes 2023-02-28. The year clamp also keeps day_number at 1601 or later.
    year = std::clamp(year, MIN_YEAR, MAX_YEAR);
    month = std::clamp<std::int64_t>(month, 1, 12);
    std::int64_t month_length = days_in_month(static_cast<unsigned>(year), static_cast<unsigned>(month));
    day = std::clamp<std::int64_t>(day, 1, month_length);
    hour = std::clamp<std::int64_t>(hour, 0, 24);
    minute = std::clamp<std::int64_t>(minute, 0, 59);
    second = std::clamp<std::int64_t>(second, 0, 59);
    ms = std::clamp<std::int64_t>(ms, 0, 999);
    // Hour 24 gives 86400 seconds, so the result is 00:00:00.000 of the next day.
    if (hour == 24) minute = second = ms = 0;  // midnight at the end of the day
    std::int64_t days = day_number(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    std::int64_t seconds = hour * 3600 + minute * 60 + second;
    return static_cast<Timestamp>(days) * TICKS_PER_DAY + static_cast<Timestamp>(seconds) * TICKS_PER_SECOND +
           static_cast<Timestamp>(ms) * TICKS_PER_MS;
}

Timestamp system_clock_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) + UNIX_EPOCH_SECONDS;
    // A system time before 1601 gives 0, the "not set" value.
    if (seconds < 0) return 0;
    // tv_nsec / 100 turns nanoseconds into ticks, keeping sub-millisecond precision.
    return static_cast<Timestamp>(seconds) * TICKS_PER_SECOND + static_cast<Timestamp>(now.tv_nsec / 100);
}

// Moves the date of t by whole days and sets its time of day, keeping the milliseconds.
Timestamp shift_date(Timestamp t, std::int64_t days, std::int64_t second_of_day) {
    DateTime dt = time_split(t);
    std::int64_t first = day_number(dt.year, dt.month, dt.day);
    std::int64_t last = day_number(MAX_YEAR + 1, 12, 31);
    // The shift is clamped so that first + days cannot overflow, and the target is clamped to 0
    // through last. build_clamped then brings any year outside 1900 to 30827 back into range. The
    // time is rebuilt from fields, so ticks below one millisecond are dropped.
    std::int64_t target =
        std::clamp(first + std::clamp(days, -MAX_DAY_SHIFT, MAX_DAY_SHIFT), std::int64_t{0}, last);
    CivilDate date = civil_date(target);
    return build_clamped(date.year, date.month, date.day, second_of_day / 3600, second_of_day / 60 % 60,
                         second_of_day % 60, dt.milliseconds);
}

}  // namespace

bool is_leap_year(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(unsigned year, unsigned month) {
    static const unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Months out of range count as 31 days.
    if (month < 1 || month > 12) return 31;
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

bool time_is_set(Timestamp t) {
    return t != 0;
}

Timestamp time_now() {
    return g_clock_source ? g_clock_source() : system_clock_now();
}

Timestamp time_today() {
    Timestamp t = time_now();
    time_date_only(t);
    return t;
}

void set_time_now_source(ClockSource source) {
    g_clock_source = source;
}

int time_compare(Timestamp a, Timestamp b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::int64_t time_diff_ms(Timestamp a, Timestamp b) {
    // The larger minus the smaller is taken in unsigned ticks, so the subtraction cannot overflow.
    // The sign is applied after the division, so both directions truncate toward zero: -1.5 s
    // gives -1.
    if (a >= b) return static_cast<std::int64_t>((a - b) / TICKS_PER_MS);
    return -static_cast<std::int64_t>((b - a) / TICKS_PER_MS);
}

std::int64_t time_diff_seconds(Timestamp a, Timestamp b) {
    if (a >= b) return static_cast<std::int64_t>((a - b) / TICKS_PER_SECOND);
    return -static_cast<std::int64_t>((b - a) / TICKS_PER_SECOND);
}

DateTime time_split(Timestamp t) {
    std::int64_t days = static_cast<std::int64_t>(t / TICKS_PER_DAY);
    Timestamp rest = t % TICKS_PER_DAY;
    CivilDate date = civil_date(days);
    DateTime dt;
    dt.year = static_cast<std::uint16_t>(date.year);
    dt.month = static_cast<std::uint8_t>(date.month);
    dt.day = static_cast<std::uint8_t>(date.day);
    // Day 0 gives 1, Monday, on the 0 = Sunday scale.
    dt.weekday = static_cast<std::uint8_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    std::uint64_t seconds = rest / TICKS_PER_SECOND;
    dt.hour = static_cast<std::uint8_t>(seconds / 3600);
    dt.minute = static_cast<std::uint8_t>(seconds / 60 % 60);
    dt.second = static_cast<std::uint8_t>(seconds % 60);
    dt.milliseconds = static_cast<std::uint16_t>(rest % TICKS_PER_SECOND / TICKS_PER_MS);
    return dt;
}

Timestamp time_build(const DateTime& dt) {
    return build_clamped(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, dt.milliseconds);
}

void time_date_only(Timestamp& t) {
    // Drops the ticks inside the day; 0 stays 0.
    t -= t % TICKS_PER_DAY;
}

void time_to_local(Timestamp& t) {
    if (t == 0) return;
    // The function-local static runs tzset once, on the first call.
    static const bool zone_read = (tzset(), true);
    (void)zone_read;
    time_t unix_seconds =
        static_cast<time_t>(static_cast<std::int64_t>(t / TICKS_PER_SECOND) - UNIX_EPOCH_SECONDS);
    tm local{};
    // tm_gmtoff is the offset east of UTC at that instant, daylight saving included. A failed
    // conversion leaves t unchanged.
    if (!localtime_r(&unix_seconds, &local)) return;
    std::int64_t offset =
        static_cast<std::int64_t>(local.tm_gmtoff) * static_cast<std::int64_t>(TICKS_PER_SECOND);
    // An offset that would take t below zero leaves t unchanged rather than wrapping.
    if (offset < 0 && t < static_cast<Timestamp>(-offset)) return;
    t += static_cast<Timestamp>(offset);
}

void time_add_days(Timestamp& t, std::int64_t days) {
    DateTime dt = time_split(t);
    // Passes the current time of day, so only the date moves; shift_date keeps the milliseconds.
    t = shift_date(t, days, dt.hour * 3600 + dt.minute * 60 + dt.second);
}

void time_add_seconds(Timestamp& t, std::int64_t seconds) {
    const std::int64_t limit = MAX_DAY_SHIFT * SECONDS_PER_DAY;
    DateTime dt = time_split(t);
    // The clamp keeps the sum far from overflow.
    std::int64_t total = std::clamp(seconds, -limit, limit) + dt.second + 60 * dt.minute + 3600 * dt.hour;
    // This is floor division by days. At 00:00:05, -10 seconds gives total -5, second_of_day 86395
    // and days -1, which is 23:59:55 the day before. At 23:59:50, +20 gives 86410, second_of_day
    // 10 and days 1.
    std::int64_t second_of_day = (total % SECONDS_PER_DAY + SECONDS_PER_DAY) % SECONDS_PER_DAY;
    std::int64_t days = (total - second_of_day) / SECONDS_PER_DAY;
    t = shift_date(t, days, second_of_day);
}

Timestamp time_parse(std::string_view text) {
    char digits[17];
    std::fill(std::begin(digits), std::end(digits), '0');
    size_t count = 0;
    for (char c : text) {
        // At most 17 digits are taken, and unfilled places stay '0', so a short text is padded on
        // the right.
        if (count == sizeof digits) break;
        if (c >= '0' && c <= '9') digits[count++] = c;
    }
    auto field = [&digits](size_t at, size_t width) {
        std::int64_t value = 0;
        for (size_t i = at; i < at + width; ++i) value = value * 10 + (digits[i] - '0');
        return value;
    };
    // For example, "2024-03-05 07:08" gives 2024-03-05 07:08:00.000. An empty text gives year,
    // month and day 0, which clamp to 1900-01-01 00:00, not to the zero timestamp.
    return build_clamped(field(0, 4), field(4, 2), field(6, 2), std::min<std::int64_t>(field(8, 2), 24),
                         field(10, 2), field(12, 2), field(14, 3));
}
