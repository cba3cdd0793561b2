/*
 * Paints the language list's small flags into a pixmap with QPainter. flag_image fills the pixmap
 * white, picks a drawing helper by the language index, then draws a frame. The stripe helpers
 * split the fixed 22 by 16 size into three bands whose sizes add up to it exactly.
 */
#include "ui/shell/flag_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kRed(206, 17, 38);

void stripes_horizontal(QPainter& p, const QColor (&colours)[3]) {
    // 5+6+5 covers the 16-pixel height exactly, with the middle band taking the odd pixel.
    const int heights[3] = {5, 6, 5};
    int y = 0;
    for (int i = 0; i < 3; ++i) {
        p.fillRect(0, y, FLAG_WIDTH, heights[i], colours[i]);
        y += heights[i];
    }
}

void stripes_vertical(QPainter& p, const QColor (&colours)[3]) {
    // 7+8+7 covers the 22-pixel width exactly.
    const int widths[3] = {7, 8, 7};
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        p.fillRect(x, 0, widths[i], FLAG_HEIGHT, colours[i]);
        x += widths[i];
    }
}

void union_flag(QPainter& p) {
    const qreal w = FLAG_WIDTH, h = FLAG_HEIGHT;
    p.fillRect(0, 0, FLAG_WIDTH, FLAG_HEIGHT, QColor(1, 33, 105));
    p.setRenderHint(QPainter::Antialiasing, true);
    // The white saltire, then the thinner red one over it.
    p.setPen(QPen(kWhite, 3.4));
    p.drawLine(QPointF(0, 0), QPointF(w, h));
    p.drawLine(QPointF(0, h), QPointF(w, 0));
    p.setPen(QPen(QColor(200, 16, 46), 1.2));
    p.drawLine(QPointF(0, 0), QPointF(w, h));
    p.drawLine(QPointF(0, h), QPointF(w, 0));
    // The cross's rectangles are filled without antialiasing, drawn over the diagonals.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The cross of St George on its white border.
    p.fillRect(QRectF(w / 2 - 3, 0, 6, h), kWhite);
    p.fillRect(QRectF(0, h / 2 - 3, w, 6), kWhite);
    p.fillRect(QRectF(w / 2 - 2, 0, 4, h), QColor(200, 16, 46));
    p.fillRect(QRectF(0, h / 2 - 2, w, 4), QColor(200, 16, 46));
}

void czech_flag(QPainter& p) {
    // FLAG_HEIGHT / 2 is 8, so the two halves meet exactly.
    p.fillRect(0, 0, FLAG_WIDTH, FLAG_HEIGHT / 2, kWhite);
    p.fillRect(0, FLAG_HEIGHT / 2, FLAG_WIDTH, FLAG_HEIGHT / 2, QColor(215, 20, 26));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(17, 69, 126));
    // A triangle from the two hoist corners to a point 11 pixels in, half the width, at
    // mid-height.
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(11, FLAG_HEIGHT / 2.0), QPointF(0, FLAG_HEIGHT)}));
}

}  // namespace

QPixmap flag_image(int language) {
    // Only 0..3 have flags; any other index gives a null pixmap.
    if (language < 0 || language > 3) return {};
    QPixmap flag(FLAG_WIDTH, FLAG_HEIGHT);
    flag.fill(kWhite);
    QPainter p(&flag);
    switch (language) {
        case 0:
            union_flag(p);
            break;
        case 1:
            stripes_horizontal(p, {kRed, kWhite, QColor(71, 112, 80)});
            break;
        case 2:
            stripes_vertical(p, {QColor(0, 146, 70), kWhite, kRed});
            break;
        // After the range check, only index 3 reaches this branch.
        default:
            czech_flag(p);
            break;
    }
    // A thin frame keeps the white parts apart from a white list background.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(128, 128, 128));
    p.setBrush(Qt::NoBrush);
    // An outlined drawRect covers one pixel more than the given size, so the size minus one keeps
    // the frame inside the pixmap.
    p.drawRect(0, 0, FLAG_WIDTH - 1, FLAG_HEIGHT - 1);
    return flag;
}
