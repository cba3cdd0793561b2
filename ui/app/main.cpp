// The desktop program: the application object's start-up, the event loop, its shut-down.
#include "ui/frame/CMainApp.h"
#include "ui/shell/command_line.h"
#include "ui/shell/program_pictures.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // A non-negative answer from the command-line handling ends the program before any window is
    // made; a negative one goes on to start the GUI.
    if (const int answered = answer_command_line(argc, argv, stdout); answered >= 0) return answered;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cofferette"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setDesktopFileName(QStringLiteral("cofferette"));
    QApplication::setWindowIcon(program_icon());
    CMainApp main_app;
    // A failed start-up exits with 0 when it was ended by a signal, and with 1 otherwise.
    if (!main_app.init_instance()) return main_app.exit_instance(main_app.ended_by_signal() ? 0 : 1);
    return main_app.exit_instance(QApplication::exec());
}
