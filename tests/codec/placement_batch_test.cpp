// Several packs extracted into one tree as a restore run does: their files wait beside
// their places until the run's end and go there together, or not at all.
#include "codec/placement_batch.h"

#include "codec/pack_file.h"
#include "core/last_error.h"
#include "core/xml_document.h"
#include "tests/codec/pack_test_util.h"
#include "tests/support/file_limit.h"
#include "tests/support/syscall_filter.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

const std::string KEY = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

class PlacementBatchTest : public packtest::PackTest {
protected:
    // Three packs of one file each, for the folders "tree/a" (two) and "tree/b", whose old
    // files are in place; a fourth pack brings a file in a sub folder new to "tree/b".
    void SetUp() override {
        PackTest::SetUp();
        for (const auto& [name, text] : files_) {
            make_file("new/" + name, text);
            make_file("tree/" + name, "old " + name);
        }
        fs::remove(path("tree/b/sub/deep.txt"));
        fs::remove(path("tree/b/sub"));
        int i = 0;
        for (const auto& [name, text] : files_) {
            xml doc;
            unsigned short root;
            const std::string source = path("new/" + name);
            ASSERT_EQ(doc.parse(&root, packtest::filelist_xml(1, {source}).c_str()), 0);
            PackFile pack;
            packs_.push_back(path("p" + std::to_string(i++) + ".pck"));
            ASSERT_EQ(pack.create_from_filelist(doc, packs_.back(), KEY, nullptr), 0) << get_last_error();
        }
    }

    // Extracts every pack into its file's folder of "tree", handing the files to the batch.
    void extract_all(PlacementBatch& batch) {
        size_t i = 0;
        for (const auto& [name, text] : files_) {
            PackFile pack;
            const std::string folder = path("tree/" + fs::path(name).parent_path().string());
            ASSERT_EQ(pack.extract(packs_[i++], folder, KEY, nullptr, nullptr, &batch), 0)
                << get_last_error();
        }
    }

    bool tree_is_old() const {
        for (const auto& [name, text] : files_) {
            if (name == "b/sub/deep.txt") {
                if (exists("tree/" + name)) return false;
            } else if (read_file(path("tree/" + name)) != "old " + name) {
                return false;
            }
        }
        return true;
    }
    bool tree_is_new() const {
        for (const auto& [name, text] : files_)
            if (!exists("tree/" + name) || read_file(path("tree/" + name)) != text) return false;
        return true;
    }
    bool exists(const std::string& relative) const { return fs::exists(path(relative)); }

    // The hidden temporary files left in the tree.
    std::vector<std::string> waiting_files() const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(path("tree")))
            if (e.path().filename().string().rfind(".~", 0) == 0) found.push_back(e.path());
        return found;
    }

    const std::vector<std::pair<std::string, std::string>> files_ = {
        {"a/one.txt", packtest::text_bytes(3000)},
        {"a/two.bin", packtest::random_bytes(5000, 3)},
        {"b/three.txt", "three"},
        {"b/sub/deep.txt", packtest::text_bytes(100)},
    };
    std::vector<std::string> packs_;
};

TEST_F(PlacementBatchTest, TheFilesOfEveryPackWaitBesideTheirPlacesUntilTheRunsEnd) {
    PlacementBatch batch;
    ASSERT_NO_FATAL_FAILURE(extract_all(batch));
    EXPECT_EQ(batch.pending(), files_.size());
    EXPECT_TRUE(tree_is_old());
    EXPECT_EQ(waiting_files().size(), files_.size());

    ASSERT_EQ(batch.commit(), 0) << get_last_error();
    EXPECT_TRUE(tree_is_new());
    EXPECT_TRUE(waiting_files().empty());
    EXPECT_EQ(batch.pending(), 0u);
    // A second commit has nothing left to do.
    EXPECT_EQ(batch.commit(), 0);
}

// A run that stops before its end (a batch given up) leaves the old files and nothing beside them.
TEST_F(PlacementBatchTest, ABatchGivenUpLeavesTheOldFiles) {
    {
        PlacementBatch batch;
        ASSERT_NO_FATAL_FAILURE(extract_all(batch));
    }
    EXPECT_TRUE(tree_is_old());
    EXPECT_TRUE(waiting_files().empty());
}

// The flush before the renames fails (a disk that cannot write what it holds): no old file
// is replaced, since the new ones may not be on the disk, and none of them is left behind.
TEST_F(PlacementBatchTest, AFailedFlushReplacesNothing) {
    const int code = testsupport::last_error_with_file_limit(1 << 20, [&] {
        PlacementBatch batch;
        extract_all(batch);
        if (!testsupport::forbid_calls({SYS_syncfs}, EIO)) {
            set_last_error(-2);
            return 1;
        }
        return batch.commit();
    });
    if (code == -2) GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EQ(code, ERR_WRITE);
    EXPECT_TRUE(tree_is_old());
    EXPECT_TRUE(waiting_files().empty());
}

// A run that must not replace work done while it ran: a place where the user wrote or
// changed a file after the extraction keeps that file, and the batch names it; a place
// whose old file went meanwhile, or one filled twice by the batch itself, takes the new file.
TEST_F(PlacementBatchTest, PlacesChangedMeanwhileKeepTheirFilesWhenAsked) {
    PlacementBatch batch;
    batch.keep_places_changed_meanwhile();
    ASSERT_NO_FATAL_FAILURE(extract_all(batch));
    {
        // The first file a second time: the later of one name wins, as without the check.
        PackFile again;
        ASSERT_EQ(again.extract(packs_[0], path("tree/a"), KEY, nullptr, nullptr, &batch), 0);
    }
    write_file(path("tree/a/two.bin"), "changed meanwhile");       // same place, new content
    write_file(path("tree/b/sub/deep.txt"), "written meanwhile");  // none was there
    fs::remove(path("tree/b/three.txt"));                          // gone meanwhile

    ASSERT_EQ(batch.commit(), 0) << get_last_error();
    EXPECT_EQ(batch.kept(),
              (std::vector<std::string>{path("tree/a") + "/two.bin", path("tree/b/sub") + "/deep.txt"}));
    EXPECT_EQ(read_file(path("tree/a/two.bin")), "changed meanwhile");
    EXPECT_EQ(read_file(path("tree/b/sub/deep.txt")), "written meanwhile");
    EXPECT_EQ(read_file(path("tree/a/one.txt")), files_[0].second);
    EXPECT_EQ(read_file(path("tree/b/three.txt")), "three");
    EXPECT_TRUE(waiting_files().empty());
}

}  // namespace
