// The desktop program: the application object's start-up, the event loop, its shut-down.
#include "core/program_version.h"
#include "ui/frame/CMainApp.h"
#include "ui/shell/program_pictures.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // Answered before Qt starts, so it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Cofferette %s\n", PROGRAM_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cofferette"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setDesktopFileName(QStringLiteral("cofferette"));
    QApplication::setWindowIcon(program_icon());
    CMainApp main_app;
    if (!main_app.init_instance()) return main_app.exit_instance(main_app.ended_by_signal() ? 0 : 1);
    return main_app.exit_instance(QApplication::exec());
}
