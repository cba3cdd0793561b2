#include "ui/shell/qt_text.h"

#include "core/translation.h"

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
