/*
 * Connects the program to the desktop. It runs helper programs and waits for them while the
 * interface stays responsive, resolves folder paths to their stored letter case, shows the
 * open-file dialog through the interface hooks, and finds the command that opens a file extension.
 * Interface work goes through ui_hooks, so each function does without a hook that is not
 * installed. Process work goes through the platform process runner, and finished detached children
 * are reaped each time a new program starts. Failures are reported through fail and the last-error
 * codes.
 */
#include "core/shell_helpers.h"

#include "core/last_error.h"
#include "core/strings.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "platform/command_line.h"
#include "platform/executable_types.h"
#include "platform/mime_lookup.h"
#include "platform/process_runner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

namespace {

constexpr long kWaitPollMs = 50;

ExtensionCommandProvider g_extension_provider = nullptr;

void pause_ms(long ms) {
    struct timespec ts {
        ms / 1000, (ms % 1000) * 1000000L
    };
    // nanosleep writes the remaining time back into ts, so a signal interrupting the sleep only
    // resumes it for what is left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void enable_main_window(bool enable) {
    if (ui_hooks().enable_main_window) ui_hooks().enable_main_window(enable);
}

// Folds only ASCII letters; bytes of any other character must match exactly.
bool ascii_equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The stored name of component inside folder: itself when it exists, else the one entry
// equal to it without letter case.
bool stored_name(const std::string& folder, std::string& component) {
    struct stat st;
    std::string candidate = folder;
    candidate += '/';
    candidate += component;
    // An exact match is taken without reading the folder. lstat does not follow a final symbolic
    // link, so a dangling link still counts as present.
    if (lstat(candidate.c_str(), &st) == 0) return true;
    // An empty folder stands for the root, because path_expand_long builds its result from an
    // empty string.
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* d = readdir(dir)) {
        // When several entries differ only in case, the first one in readdir order wins.
        if (ascii_equal_nocase(d->d_name, component)) {
            component = d->d_name;
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Placeholders of other desktops ("%1", "%L", "%l", "%S") become "%s"; a command without
// one gets it appended; a "/dde" switch is blanked out.
void finish_command(std::string& command) {
    for (size_t i = 0; i + 1 < command.size(); ++i) {
        if (command[i] != '%') continue;
        char c = command[i + 1];
        if (c == '1' || c == 'L' || c == 'l' || c == 'S') command[i + 1] = 's';
        // Skipping the character after each '%' keeps "%%1" as a literal percent sign followed by
        // 1.
        ++i;  // "%%" stays a literal percent sign
    }
    // Only a command that had " \"%s\"" appended gets a "/dde" switch blanked.
    if (command.find("%s") == std::string::npos) {
        command += " \"%s\"";
        std::string padded(1, ' ');
        padded += command;
        padded += ' ';
        if (const char* dde = str_find_nocase(padded.c_str(), " /dde ")) {
            // padded starts with an extra blank, so this offset in command lands on the slash of
            // "/dde". For "app /dde \"%s\"" it is 4, and the four characters "/dde" become blanks.
            size_t at = static_cast<size_t>(dde - padded.c_str());  // the blank before it
            command.replace(at, 4, "    ");
        }
    }
}

// A command whose program is the file itself would run the file.
bool runs_the_file(const std::string& command) {
    std::vector<std::string> argv;
    // A command that cannot be split, or that is empty, counts as running the file and is refused.
    if (!split_command_line(command, argv) || argv.empty()) return true;
    return argv[0].find("%s") != std::string::npos;
}

}  // namespace

int pump_messages() {
    ui_pump_messages();
    return 1;
}

int run_process(const std::string& command, const std::string& file, bool wait) {
    // Collects finished detached children before starting another.
    process_reap_detached();
    std::vector<std::string> argv;
    if (!split_command_line(command, argv) || argv.empty()) return -1;
    substitute_file(argv, file);
    int pid;
    if (process_start(argv, pid)) return -1;
    if (!wait) {
        process_detach(pid);
        return 0;
    }
    // The window is disabled only after the program has started, so a failed start leaves it
    // enabled.
    enable_main_window(false);
    int exit_code = -1;
    for (;;) {
        int state = process_poll(pid, exit_code);
        if (state != 0) {
            // A negative poll result means the program cannot be waited for, and the exit code
            // becomes -1 whatever the poll wrote.
            if (state < 0) exit_code = -1;
            break;
        }
        pump_messages();
        pause_ms(kWaitPollMs);
    }
    enable_main_window(true);
    return exit_code;
}

int path_expand_long(std::string& path, size_t capacity) {
    if (path.empty()) return fail(ERR_BAD_DATA);
    std::string absolute = path;
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return fail(ERR_BAD_DATA);
        // A relative path is resolved from the current directory.
        absolute = std::string(cwd) + "/" + absolute;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    // The <= lets the last component, which has no slash after it, still be taken.
    // "/home/u/a/../b/./c" gives home, u, b, c, and ".." at the root is dropped.
    while (pos <= absolute.size()) {
        size_t end = absolute.find('/', pos);
        if (end == std::string::npos) end = absolute.size();
        std::string part = absolute.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string result;
    for (std::string& part : parts) {
        // Each component is replaced by its stored name before being appended, so the lookup of
        // the next one searches the folder as stored.
        if (!stored_name(result, part)) return fail(ERR_BAD_DATA);
        result += '/';
        result += part;
    }
    if (result.empty()) result.push_back('/');
    // Names are looked up without letter case, as the stored form is what is asked for;
    // the result must then be a folder.
    struct stat st;
    if (stat(result.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(ERR_BAD_DATA);
    // path is written only after every check passes.
    if (utf16_length(result) > capacity) return fail(ERR_BAD_PARAMETER);
    path = result;
    return 0;
}

int choose_open_file(std::vector<std::string>& chosen, const std::string& initial_folder, bool multiple) {
    chosen.clear();
    const UiHooks& hooks = ui_hooks();
    // The multi-file hook is preferred whenever it is installed. The single-file hook is used only
    // when one file is asked for, and it receives the initial folder as its starting path.
    if (hooks.choose_open_files) {
        if (hooks.choose_open_files(initial_folder, multiple, chosen) && !chosen.empty()) return 0;
    } else if (!multiple && hooks.choose_open_file) {
        std::string path = initial_folder;
        if (hooks.choose_open_file("", "", path) && !path.empty()) {
            chosen.push_back(path);
            return 0;
        }
    }
    // A hook that failed may have left entries behind; the caller gets an empty list together with
    // ERR_OPEN.
    chosen.clear();
    return fail(ERR_OPEN);
}

void set_extension_command_provider(ExtensionCommandProvider provider) {
    g_extension_provider = provider;
}

int find_open_command(std::string& out, const std::string& extension) {
    out.clear();
    // Only one leading dot is removed, so "..txt" becomes ".txt".
    const std::string ext = (!extension.empty() && extension[0] == '.') ? extension.substr(1) : extension;
    if (ext.empty()) return fail(ERR_NOT_EXIST);
    // Programs, scripts and packages are never handed to what the desktop runs them with.
    if (extension_runs_code(ext)) return fail(ERR_NOT_EXIST);
    const std::string mime = mime_type_for_extension(ext);
    // A configured command takes precedence over the desktop's default for the MIME type.
    std::string command = g_extension_provider ? g_extension_provider(ext) : std::string();
    if (command.empty()) command = default_command_for_mime(mime);
    if (command.empty()) return fail(ERR_NOT_EXIST);
    finish_command(command);
    // The check runs after the placeholders are rewritten, so a program given as "%1" is caught
    // too.
    if (runs_the_file(command)) return fail(ERR_NOT_EXIST);
    out = command;
    return 0;
}
