/*
 * Runs the command-line tool as a child process and checks several things: that its codec commands
 * agree with the library functions, that key files and standard input are read as expected, that
 * an empty pass phrase is refused, that errors print filled-in message text, and that a run killed
 * part way leaves no plaintext behind. Each test works in its own temporary folder from
 * TempDirTest, and every path is single-quoted inside the shell command line.
 */
#include "codec/envelope.h"
#include "codec/password_code.h"
#include "codec/string_crypt.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testsupport::read_file;
using testsupport::write_file;

namespace {

using Outcome = testsupport::CommandRun;

// Prefixes the codec subcommand; tests that need other subcommands call testsupport::run_tool
// directly.
Outcome run_tool(const std::string& arguments) {
    return testsupport::run_tool("codec " + arguments);
}

class CodecTool : public testsupport::TempDirTest {};

TEST_F(CodecTool, CommandsAgreeWithTheLibrary) {
    write_file(path("plain"), "tool round trip");
    // The key file ends in a newline, yet the library decrypts the result with plain "pw", so the
    // tool takes the line without its line end.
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
    // A missing key file is named in a message.
    const Outcome missing = run_tool("decrypt-file '" + path("sealed") + "' '" + path("x") +
                                     "' --key-file '" + path("missing") + "'");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.output.find("cannot read the key file " + path("missing")), std::string::npos)
        << missing.output;

    // The text to encrypt comes from standard input, never from the command line.
    std::string expected;
    ASSERT_EQ(encrypt_string("some value", expected, "pw"), 0);
    write_file(path("text"), "some value\n");
    // The tool must print exactly what encrypt_string gives, followed by a newline.
    EXPECT_EQ(run_tool("encrypt-string" + key_file + " < '" + path("text") + "'").output, expected + "\n");
    write_file(path("key-and-text"), "pw\nsome value\n");
    // With the key on standard input, the first line is the pass phrase and the next line is the
    // text.
    EXPECT_EQ(run_tool("encrypt-string --key-file - < '" + path("key-and-text") + "'").output,
              expected + "\n");
    // Text given as an argument is rejected with exit code 2, distinct from the exit code 1 of
    // runtime errors.
    EXPECT_EQ(run_tool("encrypt-string 'some value'" + key_file).exit_code, 2);
    write_file(path("password"), "secret\n");
    EXPECT_EQ(run_tool("password-code anna < '" + path("password") + "'").output,
              make_password_code("anna", "secret") + "\n");

    const Outcome key = run_tool("new-coffer-key");
    EXPECT_EQ(key.exit_code, 0);
    // 32 key symbols plus a newline.
    EXPECT_EQ(key.output.size(), 33u);

    // Decrypting a file that was never encrypted, with no key file, must fail and print an error.
    const Outcome bad = run_tool("decrypt-file '" + path("plain") + "' '" + path("x") + "'");
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.output.find("error"), std::string::npos);
}

// An empty pass phrase would silently mean the built-in default key: the tool refuses it.
TEST_F(CodecTool, AnEmptyPassPhraseIsRefused) {
    write_file(path("plain"), "data");
    // Three ways to give an empty first line: an empty file, a bare newline, and CRLF before a
    // second line.
    for (const char* key : {"", "\n", "\r\nsecond line"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        write_file(path("key"), key);
        const Outcome refused = run_tool("encrypt-file '" + path("plain") + "' '" + path("sealed") +
                                         "' --key-file '" + path("key") + "'");
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.output.find("holds no pass phrase"), std::string::npos) << refused.output;
        // The refusal comes before any output file is created.
        EXPECT_FALSE(std::filesystem::exists(path("sealed")));
        const Outcome from_input = run_tool("encrypt-file '" + path("plain") + "' '" + path("sealed") +
                                            "' --key-file - < '" + path("key") + "'");
        EXPECT_EQ(from_input.exit_code, 1);
        EXPECT_FALSE(std::filesystem::exists(path("sealed")));
    }
}

// Errors show the system's text with its arguments filled in, never a bare number or "%s".
TEST_F(CodecTool, ErrorsShowTheTextWithItsArguments) {
    const Outcome bad =
        testsupport::run_tool("compress '" + path("missing.txt") + "' '" + path("m.PCM") + "'");
    EXPECT_EQ(bad.exit_code, 1);
    // The message carries its numeric code as a prefix, then the text with the missing path filled
    // in.
    EXPECT_NE(bad.output.find("error 10304: "), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find(path("missing.txt")), std::string::npos) << bad.output;
    EXPECT_EQ(bad.output.find("%s"), std::string::npos) << bad.output;
}

// Runs killed part way (here by the file-size limit) leave no plain content under any name:
// neither beside the target nor in the private temporary folder.
TEST_F(CodecTool, AKilledRunLeavesNoPlainContentBehind) {
    // 3 MiB of varying bytes, far above the file-size limit set below, so each run is killed while
    // writing.
    std::string data(3 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file(path("plain"), data);
    write_file(path("key"), "pw\n");
    // Produces the encrypted and compressed inputs that the decrypt and decompress runs need.
    ASSERT_EQ(encrypt_file(path("plain"), path("sealed"), "pw", nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(testsupport::run_tool("compress '" + path("plain") + "' '" + path("plain.PCM") + "' --method n")
                  .exit_code,
              0);
    std::filesystem::create_directory(path("out"));
    const std::string key_file = " --key-file '" + path("key") + "'";
    const std::string runs[] = {
        "codec decrypt-file '" + path("sealed") + "' '" + path("out/opened") + "'" + key_file,
        "decompress '" + path("plain.PCM") + "' '" + path("out") + "'",
        "compress '" + path("plain") + "' '" + path("out/again.PCM") + "' --method n",
    };
    for (const std::string& arguments : runs) {
        SCOPED_TRACE(arguments);
        // ulimit -f caps the size of files the tool may write; exec makes the tool replace the
        // shell, so the signal ends the command itself.
        const testsupport::CommandRun killed = testsupport::run_command(
            "ulimit -f 256; exec '" + testsupport::tool_path() + "' " + arguments + " 2>/dev/null");
        EXPECT_EQ(killed.exit_code, -1);  // ended by the signal, not by an exit
        EXPECT_TRUE(std::filesystem::is_empty(path("out")));
        EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
    }
}

}  // namespace
