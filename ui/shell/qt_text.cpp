#include "ui/shell/qt_text.h"

#include "core/translation.h"

#include <vector>

QString to_qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string to_utf8(const QString& text) {
    return text.toStdString();
}

QString qtr(int id) {
    return to_qstring(tr(id));
}

QString qtr_caption(int id) {
    return to_qstring(tr_caption(id));
}

QString qtr_format(int id, const QString& text1, const QString& text2) {
    return to_qstring(tr_format(id, std::string_view(to_utf8(text1)), std::string_view(to_utf8(text2))));
}

QString qtr_fill(int id, const QStringList& args) {
    const std::string_view format = tr(id);
    // The placeholders in order, so each argument gets the type its place asks for.
    std::vector<char> kinds;
    for (size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        size_t j = i + 1;
        if (format[j] == '%') {
            i = j;
            continue;
        }
        while (j < format.size() && (format[j] == '.' || (format[j] >= '0' && format[j] <= '9'))) ++j;
        if (j < format.size()) kinds.push_back(format[j]);
        i = j;
    }
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(args.size()));
    for (const QString& a : args) texts.push_back(to_utf8(a));
    std::vector<FormatArg> values;
    for (size_t i = 0; i < texts.size(); ++i) {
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
