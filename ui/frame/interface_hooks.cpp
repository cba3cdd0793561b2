/*
 * Answers the callbacks of the core's UiHooks and the client's ClientHost with Qt: message boxes,
 * event pumping, the progress pane, enabling the main window, the open-file dialogs and the wait
 * cursor. install_interface_hooks stores the main window and finds the progress bar by the pane
 * id's object name. It fills each hook only while that hook is empty, and records in g_installed
 * which ones it set. remove_interface_hooks clears a hook only when this file set it and the hook
 * still points here. The window and bar are held in QPointers that turn null when the widgets are
 * destroyed, and every callback checks them before use.
 */
#include "ui/frame/interface_hooks.h"

#include "client/client_host.h"
#include "core/shell_helpers.h"
#include "core/ui_hooks.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/extension_commands.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/ui_seams.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QProgressBar>

#include <algorithm>

namespace {

QPointer<QWidget> g_main_window;
QPointer<QProgressBar> g_status_progress;

struct Installed {
    bool pump = false, message = false, enable = false, open_file = false, open_files = false;
    bool client_message = false, wait_cursor = false, status_progress = false;
} g_installed;

// The parent is the active modal dialog if there is one, else the main window only while it is
// visible, else none. An empty caption becomes the application's display name. The result is
// whatever exec_message_box returns.
int show_box(const std::string& text, const std::string& caption, unsigned flags) {
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent && g_main_window && g_main_window->isVisible()) parent = g_main_window;
    const QString title = caption.empty() ? QApplication::applicationDisplayName() : to_qstring(caption);
    return exec_message_box(parent, title, to_qstring(text), flags);
}

// The client's first argument is ignored, and its box always takes the default title.
int client_box(int, const std::string& text, unsigned flags) {
    return show_box(text, std::string(), flags);
}

void pump() {
    QApplication::processEvents();
}

// A request runs without the event loop, so the pane must be painted at once: the bar's
// own setValue does that whenever the change shows. A second repaint here painted every
// step twice, and a value already shown once more.
void status_progress(int percent) {
    if (!g_status_progress) return;
    // Clamps to 0..100: -5 shows 0, 140 shows 100 and 42 shows 42.
    g_status_progress->setValue(percent < 0 ? 0 : std::min(percent, 100));
}

void enable_main_window(bool enable) {
    if (g_main_window) g_main_window->setEnabled(enable);
}

bool open_file(const std::string& title, const std::string& filter, std::string& path) {
    const QString chosen =
        QFileDialog::getOpenFileName(g_main_window, to_qstring(title), QString(), to_qstring(filter));
    // path is overwritten even when the dialog is cancelled; only the return value tells a choice
    // from a cancel.
    path = to_utf8(chosen);
    return !chosen.isEmpty();
}

bool open_files(const std::string& initial_folder, bool multiple, std::vector<std::string>& paths) {
    // The list is emptied first, so a cancel leaves it empty. initial_folder is passed as the
    // dialog's starting directory.
    paths.clear();
    if (multiple) {
        for (const QString& f :
             QFileDialog::getOpenFileNames(g_main_window, QString(), to_qstring(initial_folder)))
            paths.push_back(to_utf8(f));
    } else {
        const QString f = QFileDialog::getOpenFileName(g_main_window, QString(), to_qstring(initial_folder));
        if (!f.isEmpty()) paths.push_back(to_utf8(f));
    }
    return !paths.empty();
}

void wait_cursor(bool on) {
    // Qt stacks override cursors, so each call with true needs one matching call with false.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

template <typename T>
void set_if_free(T& hook, T value, bool& installed) {
    // A hook someone else already set is kept, and its flag stays as it was.
    if (hook) return;
    hook = value;
    installed = true;
}

template <typename T>
void take_back(T& hook, T value, bool& installed) {
    // The flag is reset even when the hook was not cleared, so a second removal does nothing.
    if (installed && hook == value) hook = nullptr;
    installed = false;
}

}  // namespace

void install_interface_hooks(QWidget* main_window) {
    g_main_window = main_window;
    UiHooks& ui = ui_hooks();
    set_if_free(ui.pump_messages, &pump, g_installed.pump);
    set_if_free(ui.message_box, &show_box, g_installed.message);
    set_if_free(ui.enable_main_window, &enable_main_window, g_installed.enable);
    // Looked up before the progress hook is installed. A null main window leaves no bar, and the
    // hook then does nothing.
    g_status_progress =
        main_window ? main_window->findChild<QProgressBar*>(QString::number(CMainFrame::PROGRESS_PANE_ID))
                    : nullptr;
    set_if_free(ui.status_progress, &status_progress, g_installed.status_progress);
    set_if_free(ui.choose_open_file, &open_file, g_installed.open_file);
    set_if_free(ui.choose_open_files, &open_files, g_installed.open_files);
    ClientHost& host = client_host();
    set_if_free(host.message_box, &client_box, g_installed.client_message);
    set_if_free(host.wait_cursor, &wait_cursor, g_installed.wait_cursor);
    // Unlike the hooks above, this is installed without checking for an existing provider, and
    // removal sets it to null without checking either.
    install_extension_command_provider();
}

void remove_interface_hooks() {
    UiHooks& ui = ui_hooks();
    take_back(ui.pump_messages, &pump, g_installed.pump);
    take_back(ui.message_box, &show_box, g_installed.message);
    take_back(ui.enable_main_window, &enable_main_window, g_installed.enable);
    take_back(ui.status_progress, &status_progress, g_installed.status_progress);
    g_status_progress = nullptr;
    take_back(ui.choose_open_file, &open_file, g_installed.open_file);
    take_back(ui.choose_open_files, &open_files, g_installed.open_files);
    ClientHost& host = client_host();
    take_back(host.message_box, &client_box, g_installed.client_message);
    take_back(host.wait_cursor, &wait_cursor, g_installed.wait_cursor);
    set_extension_command_provider(nullptr);
    g_main_window = nullptr;
}
