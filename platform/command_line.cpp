/*
 * Splits a command template into arguments with shell-like quoting, then puts a file path into
 * those arguments without any shell.
 */
#include "platform/command_line.h"

#include <cstring>

bool split_command_line(const std::string& command, std::vector<std::string>& argv) {
    argv.clear();
    std::string current;
    bool in_argument = false;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_argument) argv.push_back(current), current.clear(), in_argument = false;
            continue;
        }
        // Set even for quotes with nothing inside, so "" or '' yields an empty argument.
        in_argument = true;
        if (c == '"') {
            for (++i;; ++i) {
                if (i >= command.size()) return false;
                if (command[i] == '"') break;
                // Any other backslash inside double quotes is kept: "a\nb" keeps the backslash.
                if (command[i] == '\\' && i + 1 < command.size() && std::strchr("\"\\$`", command[i + 1]))
                    ++i;
                current += command[i];
            }
        } else if (c == '\'') {
            size_t end = command.find('\'', i + 1);
            if (end == std::string::npos) return false;
            current.append(command, i + 1, end - i - 1);
            i = end;
        } else if (c == '\\' && i + 1 < command.size()) {
            current += command[++i];
        } else {
            current += c;
        }
    }
    if (in_argument) argv.push_back(current);
    return true;
}

void substitute_file(std::vector<std::string>& argv, const std::string& file) {
    const std::string safe_file = (!file.empty() && file[0] == '-') ? "./" + file : file;
    for (std::string& arg : argv) {
        std::string out;
        for (size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == 's') {
                // "./" is added only when the whole argument is "%s". With file "-x" and argument
                // "--out=%s", the result is "--out=-x".
                out += arg == "%s" ? safe_file : file;
                ++i;
            } else if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') {
                out += '%';
                ++i;
            } else {
                // A '%' followed by anything but 's' or '%' is kept as is.
                out += arg[i];
            }
        }
        arg = std::move(out);
    }
}
