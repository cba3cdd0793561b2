#include "tests/codec/pack_test_util.h"
#include "tests/support/command_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Outcome = testsupport::CommandRun;

Outcome run_pack_tool(const std::string& arguments) {
    return testsupport::run_tool("pack " + arguments);
}

class PackTool : public packtest::PackTest {};

TEST_F(PackTool, CreateListAndExtractWithTheKeyFromAFile) {
    make_file("src/tree/a.txt", "alpha");
    make_file("src/tree/sub/b.txt", "beta");
    testsupport::write_file(path("list.xml"), packtest::filelist_xml(1, {path("src/tree")}, "Trip", "bob"));
    testsupport::write_file(path("key"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n");
    const std::string key = " --key-file '" + path("key") + "'";

    EXPECT_EQ(run_pack_tool("create '" + path("list.xml") + "' '" + path("p.pck") + "'" + key).exit_code, 0);
    const Outcome listed = run_pack_tool("list '" + path("p.pck") + "'" + key);
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_NE(listed.output.find("owner\tbob\ntitle\tTrip\ncompress\t1\n"), std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("\t5\t"), std::string::npos);
    EXPECT_NE(listed.output.find("tree/sub/b.txt\n"), std::string::npos);

    const Outcome extracted = run_pack_tool("extract '" + path("p.pck") + "' '" + path("x") + "'" + key);
    EXPECT_EQ(extracted.exit_code, 0);
    EXPECT_EQ(extracted.output, path("x") + "/tree/a.txt\n");
    EXPECT_TRUE(packtest::trees_equal(path("src"), path("x")));

    testsupport::write_file(path("wrong"), "not the key");
    const Outcome refused = run_pack_tool("list '" + path("p.pck") + "' --key-file '" + path("wrong") + "'");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.output.find("10104"), std::string::npos);
    EXPECT_EQ(run_pack_tool("list '" + path("p.pck") + "' --key K").exit_code, 2);
}

}  // namespace
