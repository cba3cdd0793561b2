/*
 * Reads and writes the clipboard and drag formats. A random token per run, stored in the private
 * type, tells this run's data apart from anything else that carries the type. File lists are read
 * from the standard URL list or, when that is absent, from the gnome-copied-files mark. put_files
 * writes both forms at once, so file managers of either kind can take the paths.
 */
#include "ui/shell/exchange_formats.h"

#include <QMimeData>
#include <QRandomGenerator>
#include <QUrl>

namespace exchange {

const QByteArray& own_token() {
    // Built once, on the first call: 16 random bytes filled as four 32-bit words and kept as 32
    // hex characters.
    static const QByteArray token = [] {
        QByteArray bytes(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
        return bytes.toHex();
    }();
    return token;
}

void mark_own(QMimeData* data) {
    data->setData(QString::fromLatin1(MIME_PRIVATE), own_token());
}

bool has_private(const QMimeData* data) {
    return data && data->hasFormat(QString::fromLatin1(MIME_PRIVATE));
}

bool is_own(const QMimeData* data) {
    // Compares the content and not just the type's presence, so data from another run or program
    // that carries the type is not taken as ours.
    return has_private(data) && data->data(QString::fromLatin1(MIME_PRIVATE)) == own_token();
}

namespace {

// The addresses of a file manager's cut or copy mark: the lines after "cut" or "copy".
QList<QUrl> gnome_copied_urls(const QMimeData* data) {
    QList<QUrl> urls;
    if (!data->hasFormat(QString::fromLatin1(MIME_GNOME_COPIED))) return urls;
    const QList<QByteArray> lines = data->data(QString::fromLatin1(MIME_GNOME_COPIED)).split('\n');
    // Starts at the second line because the first holds the "cut" or "copy" word; blank lines,
    // such as one left by a trailing newline, are skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (!line.isEmpty()) urls.push_back(QUrl::fromEncoded(line, QUrl::StrictMode));
    }
    return urls;
}

}  // namespace

std::vector<std::string> local_files(const QMimeData* data, std::vector<std::string>* not_local) {
    std::vector<std::string> out;
    if (!data) return out;
    // Some file managers offer their cut or copy mark alone, without a file list.
    const QList<QUrl> urls = data->hasUrls() ? data->urls() : gnome_copied_urls(data);
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            // Entries that are not local are reported as readable text and never taken; a caller
            // that passes no vector simply loses them.
            if (not_local) not_local->push_back(url.toDisplayString().toStdString());
            continue;
        }
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) out.push_back(path.toStdString());
    }
    return out;
}

bool holds_local_files(const QMimeData* data) {
    return !local_files(data).empty();
}

bool marked_cut(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(MIME_GNOME_COPIED))) return false;
    const QByteArray mark = data->data(QString::fromLatin1(MIME_GNOME_COPIED));
    const qsizetype end = mark.indexOf('\n');
    return mark.left(end < 0 ? mark.size() : end).trimmed() == "cut";
}

void put_files(QMimeData* data, const std::vector<std::string>& paths, bool cut) {
    QList<QUrl> urls;
    QByteArray mark = cut ? "cut" : "copy";
    for (const std::string& p : paths) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(p));
        urls.push_back(url);
        mark += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(QString::fromLatin1(MIME_GNOME_COPIED), mark);
}

}  // namespace exchange
