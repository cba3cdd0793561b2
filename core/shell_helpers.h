// Between the program and the desktop: keeping the interface responsive during long work,
// running a viewer or helper program and waiting for it, the true form of a folder path,
// the open-file dialog and the command that opens files of a given extension.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Handles the interface's pending events (through the hook the interface installs).
// Always returns 1.
int pump_messages();

// Runs a command template (see platform/command_line.h): it is split into arguments
// first, then every "%s" gets file as part of its own argument; started without a shell.
// Without waiting: 0 when started, -1 when not. With waiting: the main window is
// disabled, events are pumped every 50 ms until the program ends, the window is enabled
// again, and the exit code is returned (128 + signal for a program a signal ended; -1
// when it cannot be waited for). A program that cannot start gives -1 and disables nothing.
[[nodiscard]] int run_process(const std::string& command, const std::string& file, bool wait);

// Rewrites path as an absolute path of an existing folder, "." and ".." resolved and each
// component as the file system stores it. Not an existing folder, or a component not
// found: ERR_BAD_DATA. A result longer than capacity (UTF-16 units): ERR_BAD_PARAMETER, path unchanged.
[[nodiscard]] int path_expand_long(std::string& path, size_t capacity);

// The open-file dialog; ERR_OPEN when the user cancels or there is no interface.
[[nodiscard]] int choose_open_file(std::vector<std::string>& chosen, const std::string& initial_folder,
                                   bool multiple);

// The settings file's "Extensions" section lives in the settings store; until it installs
// a provider, no extension has a configured command.
using ExtensionCommandProvider = std::string (*)(const std::string& extension);
void set_extension_command_provider(ExtensionCommandProvider provider);

// The command template that opens files with the extension (a leading '.' is skipped):
// the configured command first, then the desktop's default application. "%1", "%L", "%l"
// and "%S" become "%s"; without a "%s", ` "%s"` is appended. Never a command that would
// run the file itself, and none at all for a program, script or package (see
// extension_runs_code). ERR_NOT_EXIST and an empty out when none.
[[nodiscard]] int find_open_command(std::string& out, const std::string& extension);
