// The data manager's selection getters read as QString and std::string for the views and
// the frame. A failed getter reads as the empty text.
#pragma once

#include "ui/shell/qt_text.h"

#include <QString>

#include <string>

inline QString to_qstring_any(const std::u16string& text) {
    return QString::fromStdU16String(text);
}
inline QString to_qstring_any(const std::string& text) {
    return to_qstring(text);
}
inline std::string to_utf8_any(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}
inline std::string to_utf8_any(const std::string& text) {
    return text;
}

template <typename T>
QString dm_qtext(int (*getter)(T&)) {
    T value;
    if (getter(value)) return {};
    return to_qstring_any(value);
}

template <typename T>
std::string dm_text(int (*getter)(T&)) {
    T value;
    if (getter(value)) return {};
    return to_utf8_any(value);
}

// Ids as the data manager takes them.
inline std::string dm_id(const std::string& utf8) {
    return utf8;
}

// Texts for the settings store, which keeps UTF-16.
inline std::u16string to_u16(const std::string& utf8) {
    return QString::fromStdString(utf8).toStdU16String();
}
