/*
 * Turns a timestamp into display text, through either the C library's locale forms or a letter
 * pattern. time_format splits the timestamp once and tries format_locale first. format_locale
 * builds a struct tm and runs strftime for the date and time words found in the format. Only when
 * that yields nothing does time_format fall back to format_pattern. Locale results follow the
 * process's current LC_TIME setting.
 */
#include "core/time_format.h"

#include <langinfo.h>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The digits a pattern letter draws on, and how many of them it may take.
struct PatternField {
    char letter;
    char digits[5];
    int count;
};

// The digits are prepared right-aligned, then the format is walked from its end, so each letter
// takes its field's next digit from the right. A field that has run out of digits gives '0', or '
// ' for y. For example, day 7 in "ddd" gives "007", and year 2024 in "yy" gives "24".
std::string format_pattern(const DateTime& dt, const char* format) {
    PatternField fields[7] = {{'y', {}, 4}, {'m', {}, 2}, {'d', {}, 2}, {'h', {}, 2},
                              {'i', {}, 2}, {'s', {}, 2}, {'c', {}, 3}};
    std::snprintf(fields[0].digits, sizeof fields[0].digits, "%04u", dt.year % 10000u);
    const unsigned values[6] = {dt.month, dt.day, dt.hour, dt.minute, dt.second, dt.milliseconds};
    for (int i = 1; i < 7; ++i)
        std::snprintf(fields[i].digits, sizeof fields[i].digits, "%0*u", fields[i].count,
                      values[i - 1] % 1000u);

    std::string text(format);
    for (size_t pos = text.size(); pos-- > 0;) {
        for (PatternField& f : fields) {
            if (text[pos] != f.letter) continue;
            if (f.count > 0)
                text[pos] = f.digits[--f.count];
            else
                text[pos] = f.letter == 'y' ? ' ' : '0';
            break;
        }
    }
    return text;
}

tm to_tm(const DateTime& dt) {
    tm fields{};
    fields.tm_year = dt.year - 1900;
    fields.tm_mon = dt.month - 1;
    fields.tm_mday = dt.day;
    fields.tm_wday = dt.weekday;
    fields.tm_hour = dt.hour;
    fields.tm_min = dt.minute;
    fields.tm_sec = dt.second;
    return fields;
}

std::string format_tm(const tm& fields, const char* format) {
    char buffer[128];
    // strftime returns 0 both when the text would not fit in 128 bytes and when it is empty;
    // either way the result is the empty text.
    size_t n = std::strftime(buffer, sizeof buffer, format, &fields);
    return std::string(buffer, n);
}

// The locale's date ends with a '.' in some languages; the program never shows it.
std::string locale_date(const tm& fields) {
    std::string text = format_tm(fields, "%x");
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The locale has no time form without seconds, so drop the seconds (and the separator
// before them) from its form with seconds.
std::string locale_time_without_seconds(const tm& fields) {
    std::string form = nl_langinfo(T_FMT);
    // %T and %r are expanded first, so the seconds they contain show up as %S and can be removed.
    for (size_t at; (at = form.find("%T")) != std::string::npos;) form.replace(at, 2, "%H:%M:%S");
    for (size_t at; (at = form.find("%r")) != std::string::npos;)
        form.replace(at, 2, nl_langinfo(T_FMT_AMPM));
    for (size_t at; (at = form.find("%S")) != std::string::npos;) {
        size_t from = at;
        // For example, "%H:%M:%S" becomes "%H:%M". In "%M%S" the character before %S ends a
        // directive, so it is kept.
        if (from > 0 && (from < 2 || form[from - 2] != '%')) --from;  // the separator, not a directive
        form.erase(from, at + 2 - from);
    }
    return format_tm(fields, form.c_str());
}

std::string format_locale(const DateTime& dt, const char* format) {
    tm fields = to_tm(dt);
    std::string text;
    if (std::strstr(format, "date")) text = locale_date(fields);
    std::string time;
    // "shorttime" is tested before "time" because it contains that word. "datetime" gives the date
    // and the time joined by one space.
    if (std::strstr(format, "shorttime"))
        time = locale_time_without_seconds(fields);
    else if (std::strstr(format, "time"))
        time = format_tm(fields, "%X");
    if (!time.empty()) text += (text.empty() ? "" : " ") + time;
    return text;
}

}  // namespace

std::string time_format(Timestamp t, const char* format) {
    if (!time_is_set(t)) return {};
    if (!format || !*format) format = TIME_FORMAT_DEFAULT;
    DateTime dt = time_split(t);
    std::string text = format_locale(dt, format);
    // Empty locale text sends the format to the letter pattern, whether no word matched or
    // strftime produced nothing. The default form matches no word, so it always goes there.
    if (!text.empty()) return text;
    return format_pattern(dt, format);
}

std::string locale_date_form() {
    return nl_langinfo(D_FMT);
}
