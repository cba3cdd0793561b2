// The program's help: HTML pages per language, opened in the desktop's browser. The pages
// lie in the build tree's res/help when the program runs from the build, else in the
// installed share/cofferette/help; a language without its own page reads the English one.
#pragma once

#include <QString>
#include <QStringList>

class MessageBoxes;
class QWidget;

// The pages the Help commands open.
inline constexpr const char* HELP_CONTENTS_PAGE = "contents.html";
inline constexpr const char* HELP_INDEX_PAGE = "index.html";
inline constexpr const char* HELP_SEARCH_PAGE = "search.html";

// The folders the pages are looked for in, in the order they are tried.
QStringList help_folders();

// The page's file in the current language, else in English; empty when no folder has it.
QString help_page_file(const QString& page);

// The page of a dialog, chosen by the dialog's class; empty for a window without one.
QString help_page_of(const QWidget* window);

// Opens the page in the desktop's browser. When no folder holds it, a message names the
// page and the folders looked in, so a missing help never passes as nothing happening; when
// no program takes the page, a message says so and names its file.
void open_help_page(QWidget* parent, MessageBoxes& messages, const QString& page);

// F1 in a dialog that has a page opens that page. One application-wide key filter;
// installing it again only changes where its messages go.
void install_help_key(MessageBoxes& messages);
