// The program's own pictures, drawn at run time: the banner across the login dialog, the
// splash picture (400 x 300) and the window icon. res/cofferette.svg is the same icon for
// the desktop's menus.
#pragma once

#include <QIcon>
#include <QPixmap>

constexpr int SPLASH_WIDTH = 400;
constexpr int SPLASH_HEIGHT = 300;

QPixmap login_banner();
QPixmap splash_picture();
QIcon program_icon();
