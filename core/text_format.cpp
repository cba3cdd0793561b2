/*
 * Fills a printf-like format from typed arguments without ever handing the format to printf.
 * format_text copies plain characters and turns "%%" into one '%'. Each other '%' goes to
 * read_placeholder, which gives the conversion letter, the precision and how far to skip.
 * append_argument then checks the next argument's kind against that letter and appends it. A
 * placeholder that cannot be filled leaves one '?' in the output and a trace line from
 * report_mismatch, and the walk goes on to the end of the format.
 */
#include "core/text_format.h"

#include "core/trace.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// Tag of the trace lines written by report_mismatch.
constexpr const char* kTag = "TextFormat";

// One placeholder as read from the format: its conversion letter and precision.
struct Placeholder {
    char conversion = 0;  // 's', 'd', 'u', 'f'; 0 for a form we do not fill
    int precision = 6;
    std::size_t length = 0;  // characters of the format it covers
};

Placeholder read_placeholder(std::string_view format, std::size_t at) {
    // format[at] is the '%'.
    Placeholder p;
    std::size_t i = at + 1;
    bool has_precision = false;
    // Only one digit after the '.' is read, so the precision is 0 to 9.
    if (i + 1 < format.size() && format[i] == '.' && format[i + 1] >= '0' && format[i + 1] <= '9') {
        p.precision = format[i + 1] - '0';
        has_precision = true;
        i += 2;
    }
    // The format ends right after the '%' or its precision, so the placeholder spans to the end
    // and its conversion stays 0.
    if (i >= format.size()) {
        p.length = i - at;
        return p;
    }
    char c = format[i];
    p.length = i - at + 1;
    // A precision is accepted only with 'f', so "%.2d" or any unknown letter leaves conversion 0.
    // The length still covers the letter, so the letter is skipped rather than copied.
    if (c == 'f' || (!has_precision && (c == 's' || c == 'd' || c == 'u'))) p.conversion = c;
    return p;
}

// 24 bytes hold the 20 characters of the longest 64-bit value with its sign, so to_chars has room
// here.
void append_number(std::string& out, std::int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void append_number(std::string& out, std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void append_real(std::string& out, double value, int precision) {
    // The largest double in fixed notation has 309 digits before the point.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec == std::errc())
        out.append(buf, r.ptr);
    else
        out += '?';
}

// Appends the argument for one placeholder; false when the two do not fit together.
bool append_argument(std::string& out, const Placeholder& p, const FormatArg& arg) {
    using Kind = FormatArg::Kind;
    switch (p.conversion) {
        case 's':
            if (arg.kind() != Kind::Text) return false;
            out += arg.text();
            return true;
        case 'd':
            if (arg.kind() == Kind::Signed) {
                append_number(out, arg.signed_value());
                return true;
            }
            if (arg.kind() == Kind::Unsigned) {
                append_number(out, arg.unsigned_value());
                return true;
            }
            return false;
        case 'u':
            if (arg.kind() == Kind::Unsigned) {
                append_number(out, arg.unsigned_value());
                return true;
            }
            // A signed argument passes %u only when it is non-negative; -1 gives '?'.
            if (arg.kind() == Kind::Signed && arg.signed_value() >= 0) {
                append_number(out, static_cast<std::uint64_t>(arg.signed_value()));
                return true;
            }
            return false;
        case 'f':
            if (arg.kind() != Kind::Real) return false;
            append_real(out, arg.real_value(), p.precision);
            return true;
        default:
            return false;
    }
}

// Shows the placeholder number counted from 1, and at most the first 80 characters of the format,
// with "..." when the format is longer.
void report_mismatch(std::string_view format, std::size_t placeholder_index, const char* why) {
    constexpr std::size_t shown = 80;
    trace(kTag, "placeholder %zu of \"%.*s%s\": %s", placeholder_index + 1,
          static_cast<int>(std::min(format.size(), shown)), format.data(), format.size() > shown ? "..." : "",
          why);
}

}  // namespace

std::string format_text(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next_arg = 0;
    std::size_t placeholder_index = 0;
    for (std::size_t i = 0; i < format.size();) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        Placeholder p = read_placeholder(format, i);
        i += p.length;
        // An unsupported form consumes no argument, so the next placeholder takes the argument
        // this one would have used.
        if (p.conversion == 0) {
            out += '?';
            report_mismatch(format, placeholder_index++, "unsupported placeholder");
            continue;
        }
        if (next_arg >= args.size()) {
            out += '?';
            report_mismatch(format, placeholder_index++, "no argument");
            continue;
        }
        // A type mismatch still consumes its argument, so later placeholders stay paired with
        // their own arguments. For example, "%d %s" with {"x", "y"} gives "? y".
        if (!append_argument(out, p, args[next_arg])) {
            out += '?';
            report_mismatch(format, placeholder_index, "argument of another type");
        }
        ++next_arg;
        ++placeholder_index;
    }
    return out;
}

std::string format_text(std::string_view format, std::initializer_list<FormatArg> args) {
    return format_text(format, std::span<const FormatArg>(args.begin(), args.size()));
}
