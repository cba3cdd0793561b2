// Runs the openssl command line on bytes, as an independent reference for the codec
// tests. Tests skip when openssl is missing.
#pragma once

#include <string>

namespace testsupport {

bool openssl_available();

// Runs `openssl ARGS < IN > OUT` on `input` inside `folder`; returns the output
// bytes, or nothing with a test failure when openssl fails.
std::string run_openssl(const std::string& folder, const std::string& args, const std::string& input);

std::string to_hex(const std::string& bytes);
std::string from_hex(const std::string& hex);

}  // namespace testsupport
