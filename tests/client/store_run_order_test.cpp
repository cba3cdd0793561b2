// Backup runs through the real engine with the container calls recorded: a killed run keeps
// its cached writes, so only the order of the calls shows a missing flush. Every pack and
// catalog is on disk before its rename into place, no catalog is put in place before the
// renames of the packs it may name are flushed, and each rename is flushed by the run's end.
#include "client/backup_run.h"
#include "client/folder_requests.h"
#include "core/last_error.h"
#include "engine/containers/container_faults.h"
#include "tests/client/client_test_support.h"
#include "tests/support/flush_order.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class StoreRunOrderTest : public testsupport::VaultFixture, public testing::WithParamInterface<int> {
protected:
    StoreRunOrderTest() { containers = GetParam(); }
    void TearDown() override {
        container_faults::record(false);
        VaultFixture::TearDown();
    }
};

TEST_P(StoreRunOrderTest, ABackupRunPutsNothingInPlaceBeforeItIsOnDisk) {
    const std::string local = path("local");
    for (int i = 0; i < 24; ++i) {
        const std::string folder = local + "/d" + std::to_string(i % 3);
        std::filesystem::create_directories(folder);
        testsupport::write_file(folder + "/f" + std::to_string(i) + ".txt",
                                std::string(100 + 41 * i, static_cast<char>('a' + i % 26)));
    }
    std::string destination;
    ASSERT_EQ(DataMan::new_directory("Backups", destination, "/"), 0) << get_last_error();
    xml defs;
    unsigned short cursor = xml::NO_CURSOR;
    ASSERT_NO_FATAL_FAILURE(clienttest::make_backup_definition(defs, cursor, destination, local));

    container_faults::record(true);
    ASSERT_EQ(DataMan::run_backup(defs, cursor, nullptr), 0) << get_last_error();
    // A second run: files changed, added and removed.
    testsupport::write_file(local + "/d0/f0.txt", "changed");
    testsupport::write_file(local + "/d1/new.txt", "added");
    std::filesystem::remove(local + "/d2/f2.txt");
    ASSERT_EQ(DataMan::run_backup(defs, cursor, nullptr), 0) << get_last_error();
    const int placed = testsupport::expect_recorded_flush_order();
    // At least the 26 packs, in every container, and the catalogs that name them.
    EXPECT_GT(placed, 26 * containers);
}

INSTANTIATE_TEST_SUITE_P(Containers, StoreRunOrderTest, testing::Values(1, 3));

}  // namespace
