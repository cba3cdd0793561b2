// cofferette-tool store init|ls|get|put|rm: the store layer driven from a shell.
#include "codec/envelope.h"
#include "core/xml_document.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::run_tool;

class StoreToolTest : public testsupport::TempDirTest {
protected:
    // Each container lives in its own disk<i> folder under the temp directory, so container(1)
    // resolves to path("disk1/" + CONTAINER_FOLDER_NAME).
    std::string container(int i) const {
        return path("disk" + std::to_string(i) + "/" + CONTAINER_FOLDER_NAME);
    }
    // Every store command below names container 0, quoted so that spaces in the temp path survive
    // the shell.
    std::string with_container() const { return " --container '" + container(0) + "'"; }
};

TEST_F(StoreToolTest, InitPutGetListRemove) {
    xml init;
    // The init document lists two containers, which the later checks on container 1 rely on.
    testsupport::build_init_document(init, path("tmp/Cofferette"), {container(0), container(1)});
    ASSERT_EQ(init.save(0, path("init.xml").c_str(), 1), 0);
    const auto made = run_tool("store init '" + path("init.xml") + "'");
    ASSERT_EQ(made.exit_code, 0) << made.output;

    testsupport::write_file(path("plain"), "a document for the store");
    // The file handed to put is the encrypted envelope, and get is later compared with these
    // envelope bytes.
    ASSERT_EQ(encrypt_file(path("plain"), path("doc-00.dat"), nullptr, nullptr, nullptr, nullptr), 0);
    const auto put = run_tool("store put '" + path("doc-00.dat") + "'" + with_container());
    ASSERT_EQ(put.exit_code, 0) << put.output;
    const auto named = run_tool("store put '" + path("doc-00.dat") + "' other000-00.dat" + with_container());
    ASSERT_EQ(named.exit_code, 0) << named.output;
    // The put went through container 0, yet container 1 holds the file too: a put reaches every
    // container from the init document.
    EXPECT_TRUE(fs::exists(store_file_path(container(1), "doc-00.dat")));

    const auto listed = run_tool("store ls" + with_container(), false);
    ASSERT_EQ(listed.exit_code, 0) << listed.output;
    // A name followed by a space marks one listing entry; the init files must appear next to the
    // two put files.
    for (const std::string& name :
         {std::string("doc-00.dat"), std::string("other000-00.dat"), store_catalog_file_name(),
          authent_database_file_name(), userstate_table_file_name(),
          coffer_catalog_file_name(testsupport::STORE_COFFER_ID)})
        EXPECT_NE(listed.output.find(name + " "), std::string::npos) << name;

    const auto got = run_tool("store get other000-00.dat '" + path("out") + "'" + with_container());
    ASSERT_EQ(got.exit_code, 0) << got.output;
    EXPECT_EQ(testsupport::read_file(path("out")), testsupport::read_file(path("doc-00.dat")));

    EXPECT_EQ(run_tool("store rm other000-00.dat" + with_container()).exit_code, 0);
    EXPECT_FALSE(fs::exists(store_file_path(container(0), "other000-00.dat")));
    EXPECT_FALSE(fs::exists(store_file_path(container(1), "other000-00.dat")));
    // Once the file is removed, a second rm of the same name fails.
    EXPECT_NE(run_tool("store rm other000-00.dat" + with_container()).exit_code, 0);
    // A name that climbs out of the store is refused.
    EXPECT_NE(run_tool("store get ../../etc-00.dat '" + path("x") + "'" + with_container()).exit_code, 0);
    EXPECT_NE(run_tool("store put '" + path("plain") + "' bad/name-00.dat" + with_container()).exit_code, 0);
    // Without --container the tool exits with code 2.
    EXPECT_EQ(run_tool("store ls").exit_code, 2);
    // A second init into the same folders is refused.
    EXPECT_NE(run_tool("store init '" + path("init.xml") + "'").exit_code, 0);
}

}  // namespace
