// Texts between the program (UTF-8 std::string) and the toolkit (QString), and the
// translation layer's lookups handed out as QString where a widget shows them.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

QString to_qstring(std::string_view utf8);
std::string to_utf8(const QString& text);
// A name from a pack, the catalog or the disk as it is shown: characters that reorder or
// hide text written visibly (visible_text). Never stored or sent back.
QString shown_name(std::string_view utf8);

// The text of id in the current language (the empty text for an unknown id).
// A date edit's display format for a strftime date form ("%m/%d/%y" → "MM/dd/yy"): digits
// only, so the field reads the same as the program's other dates in every interface language.
// Directives without a digit form fall back to day, month and year digits.
QString qt_date_format(std::string_view strftime_form);

QString qtr(int id);
// The text cut for a caption: no mnemonic, accelerator or tips.
QString qtr_caption(int id);
// The text with its %s placeholders filled by the two texts.
QString qtr_format(int id, const QString& text1 = {}, const QString& text2 = {});
// The text with its placeholders filled from args in order: a %d or %u takes its argument
// as a number, every other placeholder as a text.
QString qtr_fill(int id, const QStringList& args);
