// What the layers below ask of the window system, answered by Qt: message boxes (the
// core's and the client's), the wait cursor, event pumping during long work, the main
// window disabled around a modal wait, the open-file dialogs, and the user's programs per
// file extension. Hooks someone else has set already (a test's recorder) are left alone,
// and removing takes back only what installing set.
#pragma once

class QWidget;

void install_interface_hooks(QWidget* main_window);
void remove_interface_hooks();
