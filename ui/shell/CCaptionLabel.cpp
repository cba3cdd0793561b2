/*
 * Keeps the caption text, cut to kCaptionCharacters, and paints it through the current theme,
 * passing the widget's colour depth so the theme chooses solid or gradient.
 */
#include "ui/shell/CCaptionLabel.h"

#include "ui/shell/CColorizedTheme2005.h"

#include <QPainter>

namespace {

constexpr qsizetype kCaptionCharacters = 127;

}  // namespace

CCaptionLabel::CCaptionLabel(QWidget* parent) : QWidget(parent) {}

void CCaptionLabel::set_text(const QString& text) {
    text_ = text.left(kCaptionCharacters);
    update();
}

QSize CCaptionLabel::sizeHint() const {
    // The height is the font's line height plus 6 pixels; the width hint is always 100.
    return {100, fontMetrics().height() + 6};
}

void CCaptionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CColorizedTheme2005::current().paint_caption_background(painter, rect(), text_, depth());
}
