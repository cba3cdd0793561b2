// Where a dialog opens and how wide it starts: centred over the window it belongs to, wide
// enough for its title in the window manager's bar and for its column headers' texts. One
// filter on the application does it for every dialog when it is first shown.
#pragma once

class QApplication;
class QPoint;
class QWidget;

// Room a window manager's title bar takes besides the title: the icon and three buttons.
constexpr int TITLE_BAR_ROOM = 110;

// The top-left corner that centres window over owner's window, kept inside the screen.
QPoint centred_over(const QWidget* window, const QWidget* owner);

// Widens the window to show its whole title and the columns of its lists to show their
// headers' texts.
void fit_title_and_headers(QWidget* window);

// Installs the filter that fits and places each dialog as it is shown (once per application);
// a dialog without a parent is centred over the active window, else over main.
void install_dialog_placement(QApplication& app, QWidget* main = nullptr);
