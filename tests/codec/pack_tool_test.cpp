/*
 * Runs the pack command-line tool as a child process and checks its exit status and output. The
 * tool creates, lists and extracts packs with a key read from a file. One test builds a pack by
 * hand with control characters in its names and checks that the listing escapes them. Others check
 * that a pack with one flipped bit is refused with a readable message and no output folder, and
 * that a run killed by a file-size limit leaves no plain temporary file behind.
 */
#include "codec/envelope.h"
#include "codec/pack_info.h"
#include "tests/codec/pack_test_util.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using Outcome = testsupport::CommandRun;

// Every run goes through the "pack" subcommand.
Outcome run_pack_tool(const std::string& arguments) {
    return testsupport::run_tool("pack " + arguments);
}

class PackTool : public packtest::PackTest {};

const char kKey[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

TEST_F(PackTool, CreateListAndExtractWithTheKeyFromAFile) {
    make_file("src/tree/a.txt", "alpha");
    make_file("src/tree/sub/b.txt", "beta");
    // Compress type 1, one folder source, title "Trip" and owner "bob", which the listing must
    // report.
    testsupport::write_file(path("list.xml"), packtest::filelist_xml(1, {path("src/tree")}, "Trip", "bob"));
    // The key file ends in a newline. The later test seals with kKey alone and still lists through
    // such a file, so the newline is not taken as part of the key.
    testsupport::write_file(path("key"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n");
    const std::string key = " --key-file '" + path("key") + "'";

    EXPECT_EQ(run_pack_tool("create '" + path("list.xml") + "' '" + path("p.pck") + "'" + key).exit_code, 0);
    const Outcome listed = run_pack_tool("list '" + path("p.pck") + "'" + key);
    EXPECT_EQ(listed.exit_code, 0);
    // The header lines come in a fixed order, each as a name and value separated by a tab.
    EXPECT_NE(listed.output.find("owner\tbob\ntitle\tTrip\ncompress\t1\n"), std::string::npos)
        << listed.output;
    // The 5 is the size of a.txt ("alpha").
    EXPECT_NE(listed.output.find("\t5\t"), std::string::npos);
    // Member names are relative to the listed folder's parent, so they begin with "tree/".
    EXPECT_NE(listed.output.find("tree/sub/b.txt\n"), std::string::npos);

    const Outcome extracted = run_pack_tool("extract '" + path("p.pck") + "' '" + path("x") + "'" + key);
    EXPECT_EQ(extracted.exit_code, 0);
    // The output is exactly one line: a.txt's path under x.
    EXPECT_EQ(extracted.output, path("x") + "/tree/a.txt\n");
    // src holds only tree, so the whole of src must match x.
    EXPECT_TRUE(packtest::trees_equal(path("src"), path("x")));

    testsupport::write_file(path("wrong"), "not the key");
    const Outcome refused = run_pack_tool("list '" + path("p.pck") + "' --key-file '" + path("wrong") + "'");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.output.find("10104"), std::string::npos);
    // A key given inline as "K" ends with status 2, apart from the 1 returned for a key that fails
    // on the pack.
    EXPECT_EQ(run_pack_tool("list '" + path("p.pck") + "' --key K").exit_code, 2);
}

// A pack's names, owner and title reach the terminal escaped: a pack cannot drive it.
TEST_F(PackTool, ListingEscapesControlCharacters) {
    // No builder takes such a name, so the file list is made by hand.
    PackInfo info;
    // ESC and BEL in the owner, and a tab plus the UTF-8 form of U+009B in the title.
    info.owner = "o\x1b]0;wn\x07";
    info.title = "T\title \xc2\x9b";
    PackMember m;
    m.name = "a\x1b[31mred.txt";
    m.size = 5;
    info.members.push_back(m);
    std::string text, sealed;
    ASSERT_EQ(pack_info_build(info, text), 0);
    ASSERT_EQ(pack_info_seal(text, kKey, sealed), 0);
    // Four zero bytes form a lone end mark. Listing reads only the sealed file list, so the 5
    // bytes it claims for the member never have to exist.
    testsupport::write_file(path("plain"), std::string(4, '\0'));
    ASSERT_EQ(encrypt_file(path("plain"), path("p.pck"), kKey, sealed.c_str(), info.owner.c_str(), nullptr),
              0);
    testsupport::write_file(path("key"), std::string(kKey) + "\n");

    const Outcome listed = run_pack_tool("list '" + path("p.pck") + "' --key-file '" + path("key") + "'");
    EXPECT_EQ(listed.exit_code, 0);
    for (const char control : {'\x1b', '\x07'}) EXPECT_EQ(listed.output.find(control), std::string::npos);
    EXPECT_EQ(listed.output.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(listed.output.find("\ta\\x1b[31mred.txt\n"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("title\tT\\title \\u009b\n"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("owner\to\\x1b]0;wn\\x07\n"), std::string::npos) << listed.output;
}

// A damaged pack is reported with the system's text, and the folder stays as it was.
TEST_F(PackTool, ADamagedPackIsReportedInWords) {
    make_file("src/a.txt", "alpha");
    testsupport::write_file(path("list.xml"), packtest::filelist_xml(0, {path("src/a.txt")}));
    testsupport::write_file(path("key"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n");
    const std::string key = " --key-file '" + path("key") + "'";
    ASSERT_EQ(run_pack_tool("create '" + path("list.xml") + "' '" + path("p.pck") + "'" + key).exit_code, 0);
    std::string pack = testsupport::read_file(path("p.pck"));
    // Flips the low bit of one byte near the end of the encrypted pack.
    pack[pack.size() - 3] ^= 1;
    testsupport::write_file(path("p.pck"), pack);
    const Outcome refused = run_pack_tool("extract '" + path("p.pck") + "' '" + path("x") + "'" + key);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.output.find("error 10104: Bad data"), std::string::npos) << refused.output;
    // A failed extraction does not even create the target folder.
    EXPECT_FALSE(std::filesystem::exists(path("x")));
}

// A run killed part way leaves no plain content of the pack under any name.
TEST_F(PackTool, AKilledExtractionLeavesNoPlainContentBehind) {
    // 3 MiB of random bytes, so the stored copy is far larger than the ulimit allows.
    make_file("src/big.bin", packtest::random_bytes(3 << 20, 5));
    testsupport::write_file(path("list.xml"), packtest::filelist_xml(0, {path("src/big.bin")}));
    testsupport::write_file(path("key"), std::string(kKey) + "\n");
    const std::string key = " --key-file '" + path("key") + "'";
    ASSERT_EQ(run_pack_tool("create '" + path("list.xml") + "' '" + path("p.pck") + "'" + key).exit_code, 0);
    std::filesystem::create_directory(path("x"));
    for (const std::string& arguments :
         {"pack extract '" + path("p.pck") + "' '" + path("x") + "'" + key,
          "pack create '" + path("list.xml") + "' '" + path("x/q.pck") + "'" + key}) {
        SCOPED_TRACE(arguments);
        const testsupport::CommandRun killed = testsupport::run_command(
            "ulimit -f 256; exec '" + testsupport::tool_path() + "' " + arguments + " 2>/dev/null");
        EXPECT_EQ(killed.exit_code, -1);
        EXPECT_TRUE(temp_files().empty());
        for (const auto& e : std::filesystem::directory_iterator(path("x")))
            EXPECT_EQ(e.path().filename().string().rfind(".~", 0), std::string::npos) << e.path();
    }
}

}  // namespace
