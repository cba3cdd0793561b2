// The program's style: Fusion, with push buttons as wide as their text plus the style's own
// margin and frame on both sides (Fusion's size leaves the margin on one side only, so long
// translations touch or lose their edges).
#pragma once

#include <QProxyStyle>

class TextRoomStyle final : public QProxyStyle {
public:
    explicit TextRoomStyle(QStyle* base);
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
};
