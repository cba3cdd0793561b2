// The dialogs the main window's commands open, as far as this build has them. A command
// whose dialog is not here stays disabled.
#include "ui/dialogs/CSettingsDlg.h"
#include "ui/shell/CMainFrame.h"
#include "ui/shell/command_table.h"

void install_frame_launchers(CMainFrame& frame) {
    frame.set_launcher(cmd::SETTINGS, [](CMainFrame& frame) {
        CSettingsDlg dialog(nullptr, frame.seams());
        dialog.exec();
    });
}
