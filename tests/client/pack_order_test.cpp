// The one pack builder on a real store: a typed order becomes a pack whose members are the
// entries' files (a walked folder as it was walked, a bare path as the build finds it), and
// a failed build leaves no file behind.
#include "client/pack_order.h"
#include "codec/pack_file.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "tests/client/client_test_support.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

class PackOrderTest : public testsupport::VaultFixture {
protected:
    void make(const Files& files) {
        for (const auto& [name, bytes] : files) {
            fs::create_directories(fs::path(path("in/" + name)).parent_path());
            testsupport::write_file(path("in/" + name), bytes);
        }
    }

    // The members of the pack file, extracted, by their path below the folder.
    Files members(const std::string& pack_file) {
        const std::string out = path("out");
        fs::remove_all(out);
        PackFile pack;
        EXPECT_EQ(pack.extract(pack_file, out, clienttest::coffer_key(), nullptr, nullptr), 0)
            << get_last_error();
        Files got;
        for (const auto& e : fs::recursive_directory_iterator(out))
            if (e.is_regular_file())
                got[fs::relative(e.path(), out).string()] = testsupport::read_file(e.path());
        return got;
    }

    std::vector<std::string> temp_files() {
        std::vector<std::string> out;
        std::string temp;
        EXPECT_EQ(get_temp_dir(temp), 0);
        for (const auto& e : fs::directory_iterator(temp))
            if (e.is_regular_file()) out.push_back(e.path().string());
        return out;
    }
};

TEST_F(PackOrderTest, AWalkedFolderIsPackedAsWalkedAndABarePathAsFound) {
    make({{"tree/a.txt", "alpha"}, {"tree/sub/b.txt", "beta"}, {"single.txt", "single"}});
    DataMan::LocalSource tree;
    std::vector<DataMan::LeftOut> left_out;
    ASSERT_TRUE(DataMan::collect_local_source(path("in/tree"), tree, left_out));
    // Written after the walk: the order packs what the user was shown.
    testsupport::write_file(path("in/tree/late.txt"), "late");
    const DataMan::PackOrder order{
        "mixed", {}, 0, {DataMan::PackEntry::of(tree), DataMan::PackEntry::at(path("in/single.txt"))}};
    std::string pack_file;
    ASSERT_EQ(DataMan::build_pack(order, pack_file, nullptr), 0) << get_last_error();
    ASSERT_TRUE(path_exists(pack_file));
    EXPECT_EQ(members(pack_file),
              (Files{{"tree/a.txt", "alpha"}, {"tree/sub/b.txt", "beta"}, {"single.txt", "single"}}));
    (void)file_delete(pack_file);

    std::vector<PackSource> files;
    ASSERT_EQ(DataMan::pack_order_files(order, files), 0);
    std::vector<std::string> names;
    for (const PackSource& f : files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"tree/a.txt", "tree/sub/b.txt", "single.txt"}));
}

TEST_F(PackOrderTest, AFailedBuildLeavesNoFile) {
    const std::vector<std::string> before = temp_files();
    std::string pack_file = "left from before";
    EXPECT_EQ(DataMan::build_pack({"gone", {}, -1, {DataMan::PackEntry::at(path("in/missing.txt"))}},
                                  pack_file, nullptr),
              1);
    EXPECT_NE(get_last_error(), 0);
    EXPECT_TRUE(pack_file.empty());
    EXPECT_EQ(temp_files(), before);
}

}  // namespace
