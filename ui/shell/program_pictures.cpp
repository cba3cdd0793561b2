/*
 * Paints the program's pictures with QPainter instead of loading image files. One coffer drawing,
 * scaled to whatever box it is given, appears in the login banner, the splash picture and every
 * size of the window icon. The banner and the splash fill their whole pixmap first, while the icon
 * pixmaps are cleared to transparent.
 */
#include "ui/shell/program_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Shared colours: kDeep for dark fills and splash text, kLight for the banner gradient's right
// end, kGold for the band and the lock plate.
const QColor kDeep(22, 52, 96);
const QColor kLight(70, 130, 190);
const QColor kGold(232, 184, 72);

// A coffer seen from the front: body, lid line, hinges and the lock plate, in a box of
// the given size at the origin.
void draw_coffer(QPainter& p, const QRectF& box) {
    // save and restore keep the antialiasing, pens and brushes set here from reaching the caller's
    // later painting.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal w = box.width(), h = box.height();
    // Every measure is a fraction of the box, so the drawing scales. For the banner's 52 x 52 box,
    // the body starts 3.12 px in and 11.44 px down and is 45.76 x 37.44.
    QRectF body(box.left() + w * 0.06, box.top() + h * 0.22, w * 0.88, h * 0.72);
    QLinearGradient wood(body.topLeft(), body.bottomLeft());
    wood.setColorAt(0, QColor(150, 92, 46));
    wood.setColorAt(1, QColor(104, 58, 26));
    // qMax keeps outlines at least one pixel wide; in the 16-px icon, w / 40 alone would be 0.4.
    p.setPen(QPen(QColor(60, 34, 14), qMax(1.0, w / 40)));
    p.setBrush(wood);
    p.drawRoundedRect(body, w * 0.06, w * 0.06);
    QRectF lid(box.left() + w * 0.06, box.top() + h * 0.06, w * 0.88, h * 0.3);
    QPainterPath arch;
    arch.moveTo(lid.bottomLeft());
    // The lid is a Bézier arch from the lid's bottom-left to its bottom-right, with both control
    // points on its top edge, closed along the bottom.
    arch.cubicTo(lid.left(), lid.top(), lid.right(), lid.top(), lid.right(), lid.bottom());
    arch.closeSubpath();
    p.drawPath(arch);
    p.setPen(QPen(kGold, qMax(1.0, w / 28)));
    p.drawLine(QPointF(body.left(), body.top() + h * 0.1), QPointF(body.right(), body.top() + h * 0.1));
    p.setPen(QPen(QColor(120, 86, 20), qMax(1.0, w / 60)));
    p.setBrush(kGold);
    // The lock plate is centred horizontally on the box and starts just below the gold band.
    QRectF plate(box.center().x() - w * 0.11, body.top() + h * 0.14, w * 0.22, h * 0.26);
    p.drawRoundedRect(plate, w * 0.03, w * 0.03);
    p.setBrush(QColor(40, 26, 8));
    p.setPen(Qt::NoPen);
    const QPointF hole(plate.center().x(), plate.top() + plate.height() * 0.4);
    p.drawEllipse(hole, w * 0.035, w * 0.035);
    // The keyhole is a round hole with a slot running down from its centre.
    p.drawRect(QRectF(hole.x() - w * 0.015, hole.y(), w * 0.03, plate.height() * 0.35));
    p.restore();
}

}  // namespace

QPixmap login_banner() {
    // The 52-px coffer at y = 6 leaves 6 px above and below in the 64-px height. The text box runs
    // from x = 80 to 410.
    QPixmap banner(420, 64);
    QPainter p(&banner);
    QLinearGradient sky(0, 0, banner.width(), 0);
    sky.setColorAt(0, kDeep);
    sky.setColorAt(1, kLight);
    p.fillRect(banner.rect(), sky);
    draw_coffer(p, QRectF(14, 6, 52, 52));
    QFont font = p.font();
    font.setPixelSize(28);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(80, 0, banner.width() - 90, banner.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Cofferette"));
    return banner;
}

QPixmap splash_picture() {
    QPixmap picture(SPLASH_WIDTH, SPLASH_HEIGHT);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, SPLASH_HEIGHT);
    sky.setColorAt(0, QColor(236, 242, 250));
    sky.setColorAt(0.55, QColor(190, 210, 234));
    sky.setColorAt(1, QColor(120, 160, 205));
    p.fillRect(picture.rect(), sky);
    // The bottom strip stays light: the maker's line is drawn there in a dark colour.
    p.fillRect(QRect(0, 0, 180, SPLASH_HEIGHT - 24), kDeep);
    p.fillRect(QRect(0, SPLASH_HEIGHT - 24, SPLASH_WIDTH, 24), QColor(236, 242, 250));
    // The 132-px coffer at x = 24 leaves 24 px on each side within the 180-px column.
    draw_coffer(p, QRectF(24, 86, 132, 132));
    QFont font = p.font();
    font.setPixelSize(31);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kDeep);
    p.drawText(QRect(190, 110, SPLASH_WIDTH - 200, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Cofferette"));
    font.setPixelSize(14);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRect(192, 160, SPLASH_WIDTH - 200, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Files, folders and passwords, encrypted and mirrored."));
    p.setPen(QColor(90, 110, 140));
    p.drawRect(0, 0, SPLASH_WIDTH - 1, SPLASH_HEIGHT - 1);
    return picture;
}

QIcon program_icon() {
    QIcon icon;
    // Each size is painted separately and added to the one icon, so the toolkit can choose the
    // nearest size.
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        draw_coffer(p, QRectF(0, 0, size, size));
        // Painting is ended before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
