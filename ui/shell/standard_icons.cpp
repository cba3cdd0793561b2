/*
 * Caches standard icons in one process-wide table keyed by pixmap id. The table belongs to a
 * single style at a time and is emptied when that style changes or is destroyed.
 */
#include "ui/shell/standard_icons.h"

#include <QApplication>
#include <QHash>

namespace {

struct IconCache {
    const QStyle* style = nullptr;
    // Kept so the destroyed link to the old style can be cut when another style takes over.
    QMetaObject::Connection gone;
    QHash<int, QIcon> icons;
};

IconCache& cache() {
    static IconCache c;
    return c;
}

// The icons go with their style, before the application that owns it.
void forget_icons() {
    IconCache& c = cache();
    QObject::disconnect(c.gone);
    c.icons.clear();
    c.style = nullptr;
}

}  // namespace

QIcon standard_icon(QStyle::StandardPixmap which, const QStyle* style) {
    if (!style) style = QApplication::style();
    if (!style) return {};
    IconCache& c = cache();
    // A different style first drops every icon of the previous one.
    if (c.style != style) {
        forget_icons();
        c.style = style;
        c.gone = QObject::connect(style, &QObject::destroyed, [] { forget_icons(); });
    }
    auto it = c.icons.constFind(which);
    // The first request asks the style; later ones return the cached icon.
    if (it == c.icons.constEnd()) it = c.icons.insert(which, style->standardIcon(which));
    return *it;
}
