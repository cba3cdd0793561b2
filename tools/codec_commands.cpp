// cofferette-tool codec ...: the envelope, string encryption, password codes and coffer
// keys on the command line.
#include "codec/coffer_key.h"
#include "codec/envelope.h"
#include "codec/password_code.h"
#include "codec/string_crypt.h"
#include "core/last_error.h"
#include "tools/key_argument.h"
#include "tools/tool_command.h"
#include "tools/tool_error.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Splits "--key-file FILE" off the arguments and reads the pass phrase from it ("-" reads
// standard input); without it the pass phrase is empty, which means the default key. The
// rest must number `positional`. Returns the exit code to stop with, or 0 to go on.
int split_key_file(const std::vector<std::string>& args, size_t positional, std::vector<std::string>& rest,
                   Secret& pass) {
    std::string key_file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key-file" && i + 1 < args.size())
            key_file = args[++i];
        else
            rest.push_back(args[i]);
    }
    if (rest.size() != positional) return 2;
    if (!key_file.empty() && !tool::read_key_file(key_file, pass)) return 1;
    return 0;
}

int report(int result, const std::string& subject) {
    return result ? tool::report_failure(subject) : 0;
}

int encrypt_file_command(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    Secret pass;
    if (const int stop = split_key_file(args, 2, paths, pass)) return stop;
    return report(encrypt_file(paths[0], paths[1], pass.c_str(), nullptr, nullptr, nullptr), paths[0]);
}

int decrypt_file_command(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    Secret pass;
    if (const int stop = split_key_file(args, 2, paths, pass)) return stop;
    return report(decrypt_file(paths[0], paths[1], pass.c_str(), nullptr), paths[0]);
}

// The text comes from standard input (after the pass phrase when that is read there too): on
// the command line every local user could read it.
int encrypt_string_command(const std::vector<std::string>& args) {
    std::vector<std::string> none;
    Secret pass;
    if (const int stop = split_key_file(args, 0, none, pass)) return stop;
    Secret text;
    if (!tool::read_input_line(text)) {
        std::fprintf(stderr, "no text on standard input\n");
        return 2;
    }
    std::string result;
    if (encrypt_string(std::string(text.view()), result, pass.c_str())) return report(1, "");
    std::printf("%s\n", result.c_str());
    return 0;
}

// The password comes from standard input: on the command line every local user could read it.
int password_code_command(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    Secret password;
    if (!tool::read_input_line(password)) return 2;
    std::printf("%s\n", make_password_code(args[0], password.view()).c_str());
    return 0;
}

int new_coffer_key_command(const std::vector<std::string>& args) {
    if (!args.empty()) return 2;
    char key[COFFER_KEY_LENGTH + 1];
    if (make_random_key(key, sizeof key) != 0) return report(1, "");
    std::printf("%s\n", key);
    return 0;
}

const tool::ToolCommand encrypt_file_cmd("codec", "encrypt-file", "IN OUT [--key-file FILE]",
                                         &encrypt_file_command);
const tool::ToolCommand decrypt_file_cmd("codec", "decrypt-file", "IN OUT [--key-file FILE]",
                                         &decrypt_file_command);
const tool::ToolCommand encrypt_string_cmd("codec", "encrypt-string", "[--key-file FILE] < TEXT",
                                           &encrypt_string_command);
const tool::ToolCommand password_code_cmd("codec", "password-code", "LOGIN < PASSWORD",
                                          &password_code_command);
const tool::ToolCommand new_coffer_key_cmd("codec", "new-coffer-key", "", &new_coffer_key_command);

}  // namespace
