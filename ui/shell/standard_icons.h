// The style's standard pictures, made once per style. Qt's common style reads and decodes
// every size of a standard picture's image files each time one is asked for; the main
// window asked again for each toolbar command and at every refresh of its tree and list.
#pragma once

#include <QIcon>
#include <QStyle>

// The style's standard icon (the application's style when null): the same icon until that
// style is replaced or deleted.
QIcon standard_icon(QStyle::StandardPixmap which, const QStyle* style = nullptr);
