/*
 * Converts text between UTF-8 std::string and QString and wraps the translation layer's lookups so
 * widgets get QStrings. It also turns a strftime date form into a date edit's display format. It
 * fills a translated format's placeholders from a QStringList, choosing for each place whether its
 * argument goes to format_text as a number or as text.
 */
#include "ui/shell/qt_text.h"

#include "core/translation.h"
#include "core/visible_text.h"

#include <algorithm>
#include <vector>

QString shown_name(std::string_view utf8) {
    return to_qstring(visible_text(utf8));
}

QString to_qstring(std::string_view utf8) {
    // The explicit size converts the whole view, including views that are not null-terminated.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string to_utf8(const QString& text) {
    return text.toStdString();
}

namespace {

// Literal text of a date form: plain separators as they are, a quote doubled, anything else
// quoted (letters would be read as fields).
QString date_literal(std::string_view text) {
    QString out;
    // Characters that are not separators gather here, so a run of them becomes one quoted block.
    // For example, "at " becomes "'at' ".
    std::string other;
    auto flush_other = [&] {
        if (other.empty()) return;
        out += QLatin1Char('\'') + to_qstring(other) + QLatin1Char('\'');
        other.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '.' || c == '/' || c == '-' || c == ',' || c == ':' || c == '\'') {
            flush_other();
            // A quote is written twice, which the date format reads as one literal quote.
            out += c == '\'' ? QStringLiteral("''") : QString(QLatin1Char(c));
        } else {
            other += c;
        }
    }
    flush_other();
    return out;
}

}  // namespace

QString qt_date_format(std::string_view strftime_form) {
    const QString fallback = QStringLiteral("yyyy-MM-dd");
    QString out;
    size_t i = 0;
    while (i < strftime_form.size()) {
        if (strftime_form[i] != '%') {
            // A literal run goes up to the next '%' or to the end; find returns npos when there is
            // none, and min turns that into the size.
            const size_t end = std::min(strftime_form.find('%', i), strftime_form.size());
            out += date_literal(strftime_form.substr(i, end - i));
            i = end;
            continue;
        }
        // The E and O modifiers are skipped, so "%Ey" reads as "%y".
        if (++i < strftime_form.size() && (strftime_form[i] == 'E' || strftime_form[i] == 'O')) ++i;
        // A '%' (or "%E") at the very end gives the fallback.
        if (i >= strftime_form.size()) return fallback;
        // For example, "%d.%m.%Y" becomes "dd.MM.yyyy".
        switch (strftime_form[i++]) {
            case 'd':
                out += QStringLiteral("dd");
                break;
            case 'e':
                out += QStringLiteral("d");
                break;
            case 'm':
                out += QStringLiteral("MM");
                break;
            case 'y':
                out += QStringLiteral("yy");
                break;
            case 'Y':
                out += QStringLiteral("yyyy");
                break;
            case 'D':
                out += QStringLiteral("MM/dd/yy");
                break;
            case 'F':
                out += QStringLiteral("yyyy-MM-dd");
                break;
            default:
                return fallback;  // month or day names, eras: no digit form
        }
    }
    // The program never shows a date's closing '.'.
    if (out.endsWith(QLatin1Char('.'))) out.chop(1);
    // An empty form, or one that was only a dot, gives the fallback.
    return out.isEmpty() ? fallback : out;
}

QString qtr(int id) {
    return to_qstring(tr(id));
}

QString qtr_caption(int id) {
    return to_qstring(tr_caption(id));
}

QString qtr_format(int id, const QString& text1, const QString& text2) {
    // The UTF-8 temporaries live until the end of the full expression, so the views stay valid
    // while tr_format runs.
    return to_qstring(tr_format(id, std::string_view(to_utf8(text1)), std::string_view(to_utf8(text2))));
}

QString qtr_fill(int id, const QStringList& args) {
    const std::string_view format = tr(id);
    // The placeholders in order, so each argument gets the type its place asks for.
    std::vector<char> kinds;
    // Records the conversion letter of each placeholder in order. Width and precision digits and
    // dots are skipped, so "%5.2d" records 'd', and "%%" is passed over as a literal percent. The
    // bound keeps a lone '%' at the end from being read.
    for (size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        size_t j = i + 1;
        if (format[j] == '%') {
            i = j;
            continue;
        }
        while (j < format.size() && (format[j] == '.' || (format[j] >= '0' && format[j] <= '9'))) ++j;
        // A placeholder that runs to the end with digits only adds no kind.
        if (j < format.size()) kinds.push_back(format[j]);
        i = j;
    }
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(args.size()));
    for (const QString& a : args) texts.push_back(to_utf8(a));
    // The values hold views into texts, which stays unchanged and alive until format_text has run.
    std::vector<FormatArg> values;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Arguments beyond the recorded placeholders count as text. With "%s has %d" and arguments
        // "a" and "3", "a" goes in as text and 3 as a number; "x" for the %d would go in as text.
        const char kind = i < kinds.size() ? kinds[i] : 's';
        bool number = false;
        const qlonglong value = args[static_cast<qsizetype>(i)].toLongLong(&number);
        if ((kind == 'd' || kind == 'u') && number)
            values.emplace_back(static_cast<std::int64_t>(value));
        else
            values.emplace_back(std::string_view(texts[i]));
    }
    return to_qstring(format_text(format, std::span<const FormatArg>(values)));
}
