// What a start reads of the store before the engine runs: each of the three required files
// from the first container whose copy loads, so one damaged or missing copy in the primary
// no longer keeps the store shut.
#include "client/store_start.h"
#include "client/first_store.h"
#include "core/last_error.h"
#include "engine/store/store_layout.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

const std::string FILES[] = {store_catalog_file_name(), authent_database_file_name(),
                             coffer_catalog_file_name(FIRST_STORE_COFFER)};

class StoreStartTest : public testsupport::VaultFixture {
protected:
    StoreStartTest() { containers = 3; }
    std::string file(int i, const std::string& name) {
        return container(i) + "/" + store_file_folder(name) + "/" + name;
    }
};

TEST_F(StoreStartTest, EachFileComesFromTheFirstContainerWhoseCopyLoads) {
    std::map<std::string, std::string> whole;
    for (int i = 0; i < 3; ++i)
        for (const std::string& name : FILES) whole[file(i, name)] = testsupport::read_file(file(i, name));
    const std::vector<std::string> all = {container(0), container(1), container(2)};
    // Each damaged file (garbage, cut short or gone) in the first `spoiled` containers.
    const struct {
        int file;
        int spoiled;
        const char* how;
    } cases[] = {
        {0, 1, "garbage"}, {1, 1, "garbage"}, {2, 1, "garbage"}, {0, 1, "gone"},
        {1, 2, "short"},   {2, 2, "gone"},    {0, 2, "short"},
    };
    for (const auto& c : cases) {
        const std::string name = FILES[c.file];
        SCOPED_TRACE(name + " " + c.how + " in " + std::to_string(c.spoiled));
        for (int i = 0; i < c.spoiled; ++i) {
            const std::string target = file(i, name);
            if (std::string(c.how) == "gone")
                fs::remove(target);
            else if (std::string(c.how) == "short")
                testsupport::write_file(target, whole[target].substr(0, whole[target].size() / 2));
            else
                testsupport::write_file(target, "not a store file");
        }
        StoreStart start;
        std::string missing;
        ASSERT_EQ(find_store_files(container(0), start, missing), 0) << get_last_error();
        EXPECT_EQ(start.holder_name, testsupport::VAULT_USER_NAME);
        EXPECT_EQ(start.folders, all);
        const std::string* sources[] = {&start.catalog_source, &start.database_source,
                                        &start.coffer_catalog_source};
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(*sources[k], container(k == c.file ? c.spoiled : 0)) << FILES[k];
        for (const auto& [path, bytes] : whole) testsupport::write_file(path, bytes);
    }

    // No container has a copy that loads: the file is named.
    for (const std::string& name : FILES) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 3; ++i) testsupport::write_file(file(i, name), "not a store file");
        StoreStart start;
        std::string missing;
        set_last_error(0);
        EXPECT_EQ(find_store_files(container(0), start, missing), 1);
        EXPECT_EQ(get_last_error(), TEXT_REQUIRED_FILE_MISSING);
        EXPECT_EQ(missing, name);
        for (const auto& [path, bytes] : whole) testsupport::write_file(path, bytes);
    }
}

}  // namespace
