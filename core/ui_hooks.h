// What the layers below the user interface need of it. The interface installs these at
// start-up; until then (and in tests of a single layer) every hook is a no-op that answers
// as a user who pressed the default button would.
#pragma once

#include <string>
#include <vector>

// Message box buttons, icons and answers, with their classic numeric values.
enum MessageBoxFlags : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

enum MessageBoxAnswer : int {
    ID_OK = 1,
    ID_CANCEL = 2,
    ID_ABORT = 3,
    ID_RETRY = 4,
    ID_IGNORE = 5,
    ID_YES = 6,
    ID_NO = 7,
};

struct UiHooks {
    // Handles pending window events so the interface stays responsive during long work.
    void (*pump_messages)() = nullptr;
    // Shows a message box (texts in UTF-8) and returns the button pressed.
    int (*message_box)(const std::string& text, const std::string& caption, unsigned flags) = nullptr;
    // Disables or enables the main window around a modal wait.
    void (*enable_main_window)(bool enable) = nullptr;
    // Lets the user choose a file to open; false when cancelled.
    bool (*choose_open_file)(const std::string& title, const std::string& filter,
                             std::string& path) = nullptr;
    // The open-file dialog of the shell helpers: starts in initial_folder, requires existing
    // files, no type filter; with multiple set the user may pick several. False when cancelled.
    bool (*choose_open_files)(const std::string& initial_folder, bool multiple,
                              std::vector<std::string>& paths) = nullptr;
    // Shows the progress of a request on the main window's status bar (0..100, -1 hides it).
    void (*status_progress)(int percent) = nullptr;
};

UiHooks& ui_hooks();

// Convenience callers that fall back to the defaults when no hook is installed.
void ui_pump_messages();
int ui_message_box(const std::string& text, const std::string& caption, unsigned flags);
