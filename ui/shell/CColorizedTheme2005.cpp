/*
 * Keeps the colours of each scheme in a table indexed by scheme number. palette_for expands one
 * entry into a full QPalette, and apply installs Fusion wrapped in TextRoomStyle, that palette,
 * and the scheme's window and accent colours as fill and accent. The caption colours are read from
 * the table through scheme_, so they follow the last apply. current() returns the one shared
 * instance that holds scheme_, fill_ and accent_.
 */
#include "ui/shell/CColorizedTheme2005.h"

#include "ui/shell/text_room_style.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QWidget>

namespace {

struct SchemeColors {
    QRgb window;  // dialogs, bars and buttons
    QRgb light;   // the light end of the caption gradient
    QRgb dark;    // its dark end, also the solid caption colour
    QRgb accent;  // selection and highlights
    QRgb caption_text;
};

// The row order must match the SCHEME_ constants, because the scheme number is the index.
constexpr SchemeColors kSchemes[CColorizedTheme2005::SCHEME_COUNT] = {
    {0xFFD6E4F7, 0xFFE3EFFF, 0xFF7BA2E7, 0xFF316AC5, 0xFF000000},  // Luna Blue
    {0xFFE7E7EF, 0xFFF3F3F7, 0xFFA8A7BE, 0xFF8C8AAC, 0xFF000000},  // Luna Silver
    {0xFFEEEDE5, 0xFFFAF9F5, 0xFFC1D2EE, 0xFF316AC5, 0xFF000000},  // Visual Studio 2005
};

// Any number out of range falls back to row 0: -1 and 3 both give Luna Blue.
const SchemeColors& colors_of(int scheme) {
    return kSchemes[scheme >= 0 && scheme < CColorizedTheme2005::SCHEME_COUNT ? scheme : 0];
}

void repaint_all() {
    // Schedules a repaint of each top-level window.
    for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

}  // namespace

CColorizedTheme2005& CColorizedTheme2005::current() {
    // Created on first use. fill_ and accent_ stay default-constructed QColors until apply or
    // set_colors runs.
    static CColorizedTheme2005 theme;
    return theme;
}

// Starts from a default QPalette. Midlight is the window colour 10% lighter, and Dark and Shadow
// are the dark caption colour darkened by factors 130 and 200.
QPalette CColorizedTheme2005::palette_for(int scheme) {
    const SchemeColors& c = colors_of(scheme);
    QPalette p;
    const QColor window(c.window);
    const QColor text(Qt::black);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(c.light));
    p.setColor(QPalette::ToolTipBase, QColor(0xFFFFFFE1));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xFF808080));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(c.light));
    p.setColor(QPalette::Midlight, window.lighter(110));
    p.setColor(QPalette::Mid, QColor(c.dark));
    p.setColor(QPalette::Dark, QColor(c.dark).darker(130));
    p.setColor(QPalette::Shadow, QColor(c.dark).darker(200));
    p.setColor(QPalette::Highlight, QColor(c.accent));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(c.accent));
    // Only the Disabled group gets grey text; the active and inactive groups keep black.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0xFF8D8D8D));
    return p;
}

void CColorizedTheme2005::apply(int scheme) {
    // The scheme is clamped here as well, so scheme_ never holds an out-of-range value: 7 is
    // stored as Luna Blue.
    scheme_ = scheme >= 0 && scheme < SCHEME_COUNT ? scheme : SCHEME_LUNA_BLUE;
    // When Fusion cannot be created, the style stays as it was, but the palette and colours below
    // are still applied.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new TextRoomStyle(fusion));
    QApplication::setPalette(palette_for(scheme_));
    const SchemeColors& c = colors_of(scheme_);
    // set_colors repaints every window, so nothing more is needed after it.
    set_colors(QColor(c.window), QColor(c.accent));
}

void CColorizedTheme2005::set_colors(const QColor& fill, const QColor& accent) {
    fill_ = fill;
    accent_ = accent;
    repaint_all();
}

bool CColorizedTheme2005::get_colors(QColor* fill, QColor* accent) const {
    if (fill) *fill = fill_;
    if (accent) *accent = accent_;
    return true;
}

QColor CColorizedTheme2005::caption_solid() const {
    // Returns the same colour as caption_dark.
    return QColor(colors_of(scheme_).dark);
}

QColor CColorizedTheme2005::caption_light() const {
    return QColor(colors_of(scheme_).light);
}

QColor CColorizedTheme2005::caption_dark() const {
    return QColor(colors_of(scheme_).dark);
}

void CColorizedTheme2005::paint_caption_background(QPainter& painter, const QRect& rect, const QString& text,
                                                   int depth) const {
    if (rect.isEmpty()) return;
    // A depth of 8 gets the solid colour; 24 gets a left-to-right gradient from light to dark.
    if (depth < 9) {
        painter.fillRect(rect, caption_solid());
    } else {
        QLinearGradient gradient(rect.topLeft(), rect.topRight());
        gradient.setColorAt(0, caption_light());
        gradient.setColorAt(1, caption_dark());
        painter.fillRect(rect, gradient);
    }
    painter.setPen(QColor(colors_of(scheme_).caption_text));
    // Leaves a 4-pixel margin on each side, so a 120-pixel strip elides the text to 112 pixels.
    painter.drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, rect.width() - 8));
}
