// The cached standard pictures: the style's own pictures, and a style's pictures never
// outlive it (a colour scheme replaces the application's style).
#include "ui/shell/standard_icons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

QImage picture(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

// Fusion with a folder picture of one colour.
class PlainFolderStyle : public QProxyStyle {
public:
    explicit PlainFolderStyle(QColor colour)
        : QProxyStyle(QStyleFactory::create("Fusion")), colour_(colour) {}
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which != SP_DirIcon) return QProxyStyle::standardIcon(which, option, widget);
        QPixmap plain(16, 16);
        plain.fill(colour_);
        return QIcon(plain);
    }

private:
    QColor colour_;
};

TEST(StandardIcons, AreTheStylesOwnAndFollowAReplacedStyle) {
    for (QStyle::StandardPixmap which : {QStyle::SP_DirIcon, QStyle::SP_DirHomeIcon, QStyle::SP_FileIcon,
                                         QStyle::SP_DriveHDIcon, QStyle::SP_MessageBoxInformation}) {
        EXPECT_EQ(picture(standard_icon(which)), picture(QApplication::style()->standardIcon(which)))
            << which;
        // Asked again, the same icon, not one made anew.
        EXPECT_EQ(standard_icon(which).cacheKey(), standard_icon(which).cacheKey()) << which;
    }
    for (QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        // One style after the other, possibly at the same address.
        auto* style = new PlainFolderStyle(colour);
        EXPECT_EQ(picture(standard_icon(QStyle::SP_DirIcon, style)).pixelColor(8, 8), colour);
        delete style;
    }
    EXPECT_EQ(picture(standard_icon(QStyle::SP_DirIcon)),
              picture(QApplication::style()->standardIcon(QStyle::SP_DirIcon)));
}

}  // namespace
