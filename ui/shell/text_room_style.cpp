/*
 * Wraps a base style and widens push buttons so their text gets the style's margin and frame on
 * both sides.
 */
#include "ui/shell/text_room_style.h"

#include <QStyleOptionButton>

#include <algorithm>

TextRoomStyle::TextRoomStyle(QStyle* base) : QProxyStyle(base) {}

QSize TextRoomStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                      const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type != CT_PushButton) return size;
    const int side =
        pixelMetric(PM_ButtonMargin, option, widget) + pixelMetric(PM_DefaultFrameWidth, option, widget);
    // For example, with text 80 wide, margin 6 and frame 2, the width is at least 96; a wider base
    // size is kept.
    size.setWidth(std::max(size.width(), contents.width() + 2 * side));
    return size;
}
