// The clipboard and drag formats packs and files travel in: the program's private type,
// which marks a folder or pack of this program, the file list ("text/uri-list") that file
// managers take and give, and the cut or copy mark of GNOME-style file managers. The
// private type's content is this run's own token, so data that merely carries the type
// (another program, another run) is never taken for ours.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QMimeData;

namespace exchange {

constexpr const char* MIME_PRIVATE = "application/x-cofferette-clipboardformat";
constexpr const char* MIME_URI_LIST = "text/uri-list";
constexpr const char* MIME_GNOME_COPIED = "x-special/gnome-copied-files";

// This run's token (random, made once).
const QByteArray& own_token();
// Marks the data as this program's.
void mark_own(QMimeData* data);
// The data carries the private type with this run's token.
bool is_own(const QMimeData* data);
// The data carries the private type at all (ours or not).
bool has_private(const QMimeData* data);

// The local files of the data's file list, or else of its cut or copy mark, as paths;
// none when it has neither. not_local, when given, gets the entries that are no local files
// (addresses of other machines or schemes), as they read.
std::vector<std::string> local_files(const QMimeData* data, std::vector<std::string>* not_local = nullptr);
// Whether the data holds local files.
bool holds_local_files(const QMimeData* data);
// The cut mark of a file manager: "cut" as the first line of the gnome-copied-files data.
bool marked_cut(const QMimeData* data);
// Puts the paths as a file list and a "copy" mark (cut = false) into the data.
void put_files(QMimeData* data, const std::vector<std::string>& paths, bool cut = false);

}  // namespace exchange
