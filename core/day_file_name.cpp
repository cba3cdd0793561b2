/*
 * Builds per-day file names from a timestamp's date and recognises names of that layout. The day
 * code is three base-36 characters computed from the date, and the recogniser checks only the
 * layout, not that the code agrees with the date.
 */
#include "core/day_file_name.h"

#include <cctype>
#include <cstdio>

namespace {

// What follows the date in every day file name, before the extension.
constexpr const char* DAY_FILE_TAIL = "-00";
constexpr std::size_t DATE_DIGITS = 8;

bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string day_code(unsigned year, unsigned month, unsigned day) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // With month and day from 1, d runs from 0 (1 January of a year ending 00) to 37199 (31
    // December of a year ending 99). That is below 36^3 = 46656, so the third digit never wraps.
    unsigned d = (year % 100) * 372 + month * 31 + day - 32;
    return std::string{digits[d % 36], digits[d / 36 % 36], digits[d / 1296 % 36]};
}

std::string day_file_name(Timestamp t, const char* extension) {
    DateTime dt = time_split(t);
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04u%02u%02u%s%s", day_code(dt.year, dt.month, dt.day).c_str(),
                  static_cast<unsigned>(dt.year), static_cast<unsigned>(dt.month),
                  static_cast<unsigned>(dt.day), DAY_FILE_TAIL, extension ? extension : "");
    return name;
}

bool is_day_file_name(std::string_view name, std::string_view extension) {
    // 12 is three code characters, the '-' and eight date digits; a name no longer than that
    // cannot hold the tail.
    const std::size_t date_end = 4 + DATE_DIGITS;
    if (name.size() <= date_end || name.substr(date_end) != DAY_FILE_TAIL + std::string(extension))
        return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!is_digit(name[i]) && (name[i] < 'a' || name[i] > 'z')) return false;
    if (name[3] != '-') return false;
    for (std::size_t i = 4; i < date_end; ++i)
        if (!is_digit(name[i])) return false;
    return true;
}
