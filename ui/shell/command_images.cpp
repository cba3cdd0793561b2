/*
 * Gives each command in a fixed list its 16 by 16 picture. command_icon first checks the list,
 * then takes the style's standard pixmap where standard_of names one. Otherwise drawn paints the
 * picture itself with a few shared colours and helpers for pages, a magnifier and a key. Commands
 * outside the list get the null icon.
 */
#include "ui/shell/command_images.h"

#include "ui/shell/command_table.h"
#include "ui/shell/standard_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <array>

namespace {

constexpr int kSize = 16;

// Twenty-one commands; both has_command_image and imaged_commands read this order.
constexpr std::array kImaged = {
    cmd::NEW_DIRECTORY, cmd::NEW_PACK, cmd::NEW_FILE,        cmd::NEW_PASSWORD_FILE,
    cmd::BACKUP,        cmd::EXPORT,   cmd::PACK_OPEN,       cmd::PROPERTIES,
    cmd::CUT,           cmd::COPY,     cmd::PASTE,           cmd::DELETE,
    cmd::RENAME,        cmd::FIND,     cmd::CHANGE_PASSWORD, cmd::LOGIN_INFO,
    cmd::CONTAINERS,    cmd::ABOUT,    cmd::HELP_CONTENTS,   cmd::HELP_INDEX,
    cmd::HELP_SEARCH,
};

const QColor kInk(40, 52, 70);
const QColor kPaper(250, 250, 246);
const QColor kBlue(52, 101, 164);
const QColor kGold(214, 160, 40);
const QColor kBrown(156, 104, 52);

// Every drawn picture starts from a fully transparent 16 by 16 pixmap, so anything left unpainted
// shows the background.
QPixmap blank() {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Coordinates ending in .5 put the 1-pixel pen on pixel centres, so the outline stays sharp under
// antialiasing.
void page(QPainter& p, const QRectF& r) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(r);
}

void magnifier(QPainter& p, const QPointF& centre, qreal radius) {
    p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn before the lens so the lens covers its inner end; for centre 6.5 and
    // radius 4.5 it runs from 9.65 to 15.05, the pixmap's edge.
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.9, radius * 1.9));
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(centre, radius, radius);
}

// A key lying left to right at full size: a ring centred at (4.5, 8), a shaft reaching x 15, two
// teeth below the shaft and a white hole in the ring.
void key(QPainter& p) {
    p.setPen(QPen(kGold.darker(140), 1.2));
    p.setBrush(kGold);
    p.drawEllipse(QPointF(4.5, 8), 3.2, 3.2);
    p.drawRect(QRectF(7.5, 7, 7.5, 2));
    p.drawRect(QRectF(12, 9, 1.6, 2.5));
    p.drawRect(QRectF(9.5, 9, 1.6, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(4, 8), 1, 1);
}

// The pictures this program draws itself; the others come from the style.
QPixmap drawn(int id) {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Ids with no case here, the ones taken from the style among them, leave the transparent
    // pixmap.
    switch (id) {
        case cmd::NEW_PACK: {
            p.setPen(QPen(kBrown.darker(150), 1));
            p.setBrush(kBrown);
            p.drawRect(QRectF(1.5, 5.5, 13, 9));
            p.setBrush(kBrown.lighter(125));
            p.drawRect(QRectF(0.5, 3.5, 15, 3));
            p.setPen(QPen(kGold, 2));
            p.drawLine(QPointF(8, 3.5), QPointF(8, 14.5));
            break;
        }
        case cmd::NEW_PASSWORD_FILE:
            page(p, QRectF(2.5, 0.5, 10, 14));
            p.setPen(QPen(kInk, 1));
            p.drawLine(QPointF(4.5, 4), QPointF(10.5, 4));
            // Shrinks the full-size key to fit under the page's top line. Its ring spans x 1.3 to
            // 7.7, which becomes 3.04 to 8.16 after scaling by 0.8 and shifting by 2. Its lowest
            // tooth at y 11.5 lands at 13.2, inside the page.
            p.translate(2, 4);
            p.scale(0.8, 0.8);
            key(p);
            break;
        case cmd::CUT:
            p.setPen(QPen(kInk, 1.4));
            p.drawLine(QPointF(4, 1), QPointF(10.5, 10));
            p.drawLine(QPointF(12, 1), QPointF(5.5, 10));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kBlue, 1.6));
            p.drawEllipse(QPointF(4, 12.5), 2.5, 2.5);
            p.drawEllipse(QPointF(12, 12.5), 2.5, 2.5);
            break;
        case cmd::COPY:
            page(p, QRectF(1.5, 1.5, 8, 10));
            page(p, QRectF(6.5, 4.5, 8, 11));
            p.setPen(QPen(kBlue, 1));
            // Three text lines at y 8, 10 and 12 on the front page.
            for (int y = 8; y <= 12; y += 2) p.drawLine(QPointF(8.5, y), QPointF(12.5, y));
            break;
        case cmd::PASTE:
            p.setPen(QPen(kBrown.darker(150), 1));
            p.setBrush(kBrown);
            p.drawRoundedRect(QRectF(1.5, 2.5, 11, 13), 1.5, 1.5);
            p.setBrush(QColor(190, 190, 190));
            p.drawRect(QRectF(4.5, 1, 5, 3));
            page(p, QRectF(6.5, 6.5, 8.5, 9));
            break;
        case cmd::RENAME:
            p.setPen(QPen(kInk, 1));
            p.setBrush(kPaper);
            p.drawRect(QRectF(0.5, 4.5, 15, 7));
            p.setPen(QPen(kBlue, 1.6));
            p.drawLine(QPointF(3, 8), QPointF(8, 8));
            p.setPen(QPen(kInk, 1.2));
            p.drawLine(QPointF(11, 2.5), QPointF(11, 13.5));
            p.drawLine(QPointF(9.5, 2.5), QPointF(12.5, 2.5));
            p.drawLine(QPointF(9.5, 13.5), QPointF(12.5, 13.5));
            break;
        case cmd::FIND:
            magnifier(p, QPointF(6.5, 6.5), 4.5);
            break;
        case cmd::HELP_SEARCH: {
            magnifier(p, QPointF(6.5, 6.5), 4.5);
            QFont font = p.font();
            font.setPixelSize(8);
            font.setBold(true);
            p.setFont(font);
            p.setPen(kBlue.darker(130));
            // The question mark sits in the lens square (2,2)-(11,11) around the magnifier's
            // centre.
            p.drawText(QRectF(2, 2, 9, 9), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case cmd::CHANGE_PASSWORD:
            key(p);
            break;
        case cmd::HELP_CONTENTS: {
            p.setPen(QPen(kBlue.darker(130), 1));
            p.setBrush(kBlue);
            p.drawEllipse(QRectF(1, 1, 14, 14));
            QFont font = p.font();
            font.setPixelSize(11);
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        default:
            break;
    }
    return pixmap;
}

// Returns SP_CustomBase as a marker for "no standard pixmap", which sends command_icon to drawn.
QStyle::StandardPixmap standard_of(int id) {
    switch (id) {
        case cmd::NEW_DIRECTORY:
            return QStyle::SP_FileDialogNewFolder;
        case cmd::NEW_FILE:
            return QStyle::SP_FileIcon;
        case cmd::BACKUP:
            return QStyle::SP_BrowserReload;
        case cmd::EXPORT:
            return QStyle::SP_DialogSaveButton;
        case cmd::PACK_OPEN:
            return QStyle::SP_DialogOpenButton;
        case cmd::PROPERTIES:
            return QStyle::SP_FileDialogInfoView;
        case cmd::DELETE:
            return QStyle::SP_TrashIcon;
        case cmd::LOGIN_INFO:
            return QStyle::SP_FileDialogContentsView;
        case cmd::CONTAINERS:
            return QStyle::SP_DriveHDIcon;
        case cmd::ABOUT:
            return QStyle::SP_MessageBoxInformation;
        case cmd::HELP_INDEX:
            return QStyle::SP_FileDialogListView;
        default:
            return QStyle::SP_CustomBase;
    }
}

}  // namespace

std::span<const int> imaged_commands() {
    return kImaged;
}

bool has_command_image(int id) {
    // A linear search, cheap for twenty-one entries.
    return std::find(kImaged.begin(), kImaged.end(), id) != kImaged.end();
}

QIcon command_icon(int id) {
    if (!has_command_image(id)) return {};
    QStyle::StandardPixmap standard = standard_of(id);
    // The style's icon is rendered at 16 by 16 and wrapped as a fixed pixmap, so both kinds of
    // picture have one size.
    if (standard != QStyle::SP_CustomBase) return QIcon(standard_icon(standard).pixmap(kSize, kSize));
    return QIcon(drawn(id));
}
