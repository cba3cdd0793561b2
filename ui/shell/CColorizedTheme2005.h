// The colour theme of the whole interface: the Fusion style with one palette per colour
// scheme (0 Luna Blue, 1 Luna Silver, 2 Visual Studio 2005), the theme's fill and accent
// colours, and the gradient of the view captions.
#pragma once

#include <QColor>
#include <QPalette>

class QPainter;
class QRect;
class QString;

class CColorizedTheme2005 {
public:
    static constexpr int SCHEME_LUNA_BLUE = 0;
    static constexpr int SCHEME_LUNA_SILVER = 1;
    static constexpr int SCHEME_VISUAL_STUDIO_2005 = 2;
    static constexpr int SCHEME_COUNT = 3;

    // The theme the interface paints with; scheme 0 until one is chosen.
    static CColorizedTheme2005& current();

    // A scheme outside 0..2 is scheme 0.
    static QPalette palette_for(int scheme);

    // Makes scheme the application's: Fusion, its palette and colours; every window is
    // repainted.
    void apply(int scheme);
    int scheme() const { return scheme_; }

    // Stores the fill and accent colours and repaints every window.
    void set_colors(const QColor& fill, const QColor& accent);
    // The stored colours (either output may be null); always true.
    bool get_colors(QColor* fill, QColor* accent) const;

    // The caption strip: a gradient of the scheme's two caption colours, or its solid
    // caption colour on a display with fewer than 9 bits per pixel; then the text.
    void paint_caption_background(QPainter& painter, const QRect& rect, const QString& text, int depth) const;
    QColor caption_solid() const;
    QColor caption_light() const;
    QColor caption_dark() const;

private:
    int scheme_ = SCHEME_LUNA_BLUE;
    QColor fill_;
    QColor accent_;
};
