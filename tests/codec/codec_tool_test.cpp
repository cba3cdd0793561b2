#include "codec/envelope.h"
#include "codec/password_code.h"
#include "codec/string_crypt.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::read_file;
using testsupport::write_file;

namespace {

using Outcome = testsupport::CommandRun;

Outcome run_tool(const std::string& arguments) {
    return testsupport::run_tool("codec " + arguments);
}

class CodecTool : public testsupport::TempDirTest {};

TEST_F(CodecTool, CommandsAgreeWithTheLibrary) {
    write_file(path("plain"), "tool round trip");
    write_file(path("key"), "pw\n");
    const std::string key_file = " --key-file '" + path("key") + "'";
    EXPECT_EQ(run_tool("encrypt-file '" + path("plain") + "' '" + path("sealed") + "'" + key_file).exit_code,
              0);
    EXPECT_EQ(verify_encrypted_file(path("sealed")), 0);
    ASSERT_EQ(decrypt_file(path("sealed"), path("by-library"), "pw", nullptr), 0);
    EXPECT_EQ(read_file(path("by-library")), "tool round trip");
    // The key also comes through standard input.
    EXPECT_EQ(run_tool("decrypt-file '" + path("sealed") + "' '" + path("opened") + "' --key-file - < '" +
                       path("key") + "'")
                  .exit_code,
              0);
    EXPECT_EQ(read_file(path("opened")), "tool round trip");
    EXPECT_EQ(run_tool("decrypt-file '" + path("sealed") + "' '" + path("x") + "' --key-file '" +
                       path("missing") + "'")
                  .exit_code,
              2);

    std::string expected;
    ASSERT_EQ(encrypt_string("some value", expected, "pw"), 0);
    EXPECT_EQ(run_tool("encrypt-string 'some value'" + key_file).output, expected + "\n");
    write_file(path("password"), "secret\n");
    EXPECT_EQ(run_tool("password-code anna < '" + path("password") + "'").output,
              make_password_code("anna", "secret") + "\n");

    const Outcome key = run_tool("new-coffer-key");
    EXPECT_EQ(key.exit_code, 0);
    EXPECT_EQ(key.output.size(), 33u);

    const Outcome bad = run_tool("decrypt-file '" + path("plain") + "' '" + path("x") + "'");
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.output.find("error"), std::string::npos);
}

}  // namespace
