/*
 * Runs the openssl command through std::system, passing the bytes in and out through two files in
 * the caller's folder. It also converts between bytes and lowercase hex.
 */
#include "tests/support/openssl_runner.h"

#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport {

bool openssl_available() {
    // A zero exit status from "openssl version" means the command can be started.
    return std::system("openssl version >/dev/null 2>&1") == 0;
}

std::string run_openssl(const std::string& folder, const std::string& args, const std::string& input) {
    const std::string in = folder + "/openssl.in";
    const std::string out = folder + "/openssl.out";
    write_file(in, input);
    // Both paths are single-quoted and stderr is dropped, so a failure shows only as the command
    // text in the test failure.
    const std::string command = "openssl " + args + " < '" + in + "' > '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "failed: " << command;
        return {};
    }
    return read_file(out);
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    // Reads pairs of digits and ignores an odd trailing digit: "abc" gives the one byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace testsupport
