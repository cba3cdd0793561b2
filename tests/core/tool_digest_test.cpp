/*
 * Runs the built tool's sha1 and base64 commands through a shell on random data in a temporary
 * folder. Their output is compared with the system's sha1sum and base64 programs. The SHA-1 check
 * turns sha1sum's hex into raw bytes and expects the tool to print those bytes in base64.
 */
#include "core/base64.h"
#include "platform/random.h"
#include "tests/core/reference_tool.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

class ToolDigest : public testsupport::TempDirTest {};

TEST_F(ToolDigest, Sha1CommandMatchesSha1sum) {
    std::string data(70000, '\0');
    ASSERT_EQ(random_bytes(data.data(), data.size()), 0);
    testsupport::write_file(path("in.bin"), data);
    const std::string tool = testsupport::tool_path();
    // Paths are wrapped in single quotes for the shell.
    std::string ours = run_reference("'" + tool + "' sha1 file '" + path("in.bin") + "'");
    std::string hex = run_reference("sha1sum '" + path("in.bin") + "' | cut -c1-40");
    std::string expected;
    // Reads two hex digits at a time into one byte and stops at the line feed that cut leaves, so
    // 40 hex digits give the 20-byte digest.
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        expected += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(ours, base64_encode(expected) + "\n");
    // 20 bytes encode to 28 base64 characters, plus the line feed.
    EXPECT_EQ(ours.size(), 29u);
    // The word "file" is optional, since the bare path gives the same output.
    EXPECT_EQ(run_reference("'" + tool + "' sha1 '" + path("in.bin") + "'"), ours);
}

TEST_F(ToolDigest, Base64CommandsRoundTripThroughTheBase64Tool) {
    std::string data(5000, '\0');
    ASSERT_EQ(random_bytes(data.data(), data.size()), 0);
    testsupport::write_file(path("in.bin"), data);
    const std::string tool = "'" + testsupport::tool_path() + "'";
    // base64 -w0 prints one unwrapped line without a line feed, so the tool's output is expected
    // to be that plus one line feed.
    EXPECT_EQ(run_reference(tool + " base64 encode < '" + path("in.bin") + "'"),
              run_reference("base64 -w0 '" + path("in.bin") + "'") + "\n");
    EXPECT_EQ(run_reference("base64 -w0 '" + path("in.bin") + "' | " + tool + " base64 decode"), data);
    // The reference tool's usual form, in lines of 76 characters, decodes the same.
    EXPECT_EQ(run_reference("base64 '" + path("in.bin") + "' | " + tool + " base64 decode"), data);
}
