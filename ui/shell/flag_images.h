// The four flags of the language list, 22 x 16 pixels, drawn by the program itself:
// English (the Union Flag), Hungarian, Italian and Czech, in the text table's language order.
#pragma once

#include <QPixmap>

constexpr int FLAG_WIDTH = 22;
constexpr int FLAG_HEIGHT = 16;

// The flag of language 0..3; a null pixmap for any other index.
QPixmap flag_image(int language);
