// A store file write that fails at any point leaves every container with the old or the new
// file, complete, never a partial one and never neither; the result code says which.
#include "codec/envelope.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "engine/containers/container_faults.h"
#include "engine/store/new_store.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/file_limit.h"
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using container_faults::Step;

// A catalog-like store file: written, flushed and put in place by the write itself.
constexpr const char* NAME = "faultdoc-00.dat";

std::string envelope_of(const std::string& folder, const std::string& tag, size_t size) {
    std::string plain(size, '\0');
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 7 + tag[0]);
    testsupport::write_file(folder + "/" + tag + ".plain", plain);
    const std::string path = folder + "/" + tag + ".env";
    EXPECT_EQ(encrypt_file(folder + "/" + tag + ".plain", path, nullptr, nullptr, nullptr, nullptr), 0);
    return path;
}

struct FaultCase {
    Step step;
    unsigned nth;    // which call of the step fails
    unsigned times;  // how many calls in a row fail
    int containers;
};

std::string describe(const testing::TestParamInfo<FaultCase>& info) {
    static const char* names[] = {"write", "fsync", "close", "rename"};
    return std::string(names[info.param.step]) + std::to_string(info.param.nth) + "x" +
           std::to_string(info.param.times) + "_in" + std::to_string(info.param.containers);
}

class StoreWriteFaultTest : public testsupport::StoreFixture, public testing::WithParamInterface<FaultCase> {
protected:
    StoreWriteFaultTest() { store_options.containers = GetParam().containers; }
};

TEST_P(StoreWriteFaultTest, EveryContainerHoldsTheOldOrTheNewFileWhole) {
    const FaultCase c = GetParam();
    // Three chunks, so writes fail in the middle of the file as well as at its start.
    const std::string old_file = envelope_of(root(), "old", 100000);
    const std::string new_file = envelope_of(root(), "new", 2 * 1048576 + 4321);
    ASSERT_EQ(StoreHandler::put_store_file(old_file, NAME), 0);
    const std::string old_bytes = testsupport::read_file(old_file);
    const std::string new_bytes = testsupport::read_file(new_file);
    const int64_t free_before =
        store_catalog_access::number(StoreHandler::store_catalog(), "store_catalog/store[0]/free_space");

    container_faults::fail_nth(c.step, c.nth, c.times);
    set_last_error(0);
    const int rc = StoreHandler::put_store_file(new_file, NAME);
    const int code = get_last_error();
    container_faults::reset();

    int with_new = 0;
    for (int i = 0; i < c.containers; ++i) {
        const std::string copy = container_file(i, NAME);
        ASSERT_TRUE(fs::exists(copy)) << "container " << i << " lost the file";
        const std::string bytes = testsupport::read_file(copy);
        EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes) << "container " << i << " holds a partial file";
        if (bytes == new_bytes) ++with_new;
        EXPECT_FALSE(fs::exists(temp_store_file_name(copy)))
            << "container " << i << " keeps an unfinished file";
    }
    if (rc == 0) {
        // Reads start at the primary: a write reported done is in it.
        EXPECT_EQ(testsupport::read_file(container_file(0, NAME)), new_bytes);
        // The other containers counted their failure.
        int errors = 0;
        for (int i = 0; i < c.containers; ++i)
            errors += static_cast<int>(store_catalog_access::number(
                StoreHandler::store_catalog(), store_catalog_access::container_path(0, i) + "/write_errors"));
        EXPECT_EQ(errors, c.containers - with_new);
    } else {
        EXPECT_EQ(with_new, 0);
        EXPECT_TRUE(code == ERR_WRITE || code == ERR_RENAME || code == ERR_CREATE) << code;
        // A failed write gives no space away.
        EXPECT_EQ(
            store_catalog_access::number(StoreHandler::store_catalog(), "store_catalog/store[0]/free_space"),
            free_before);
    }
    // Whatever happened, a read gives one whole version.
    const std::string back = path("back");
    ASSERT_EQ(StoreHandler::get_store_file(back, NAME), 0);
    const std::string got = testsupport::read_file(back);
    EXPECT_TRUE(got == old_bytes || got == new_bytes);
}

// A write failure that outlasts the retries (8 tries, then Cancel) fails the whole write;
// a failed sync, close or rename fails it in the primary and drops only that container in
// a copy.
const FaultCase FAULT_CASES[] = {
    {container_faults::WRITE, 1, 8, 1},  {container_faults::WRITE, 4, 8, 1},
    {container_faults::WRITE, 2, 1, 1},  {container_faults::FSYNC, 1, 1, 1},
    {container_faults::CLOSE, 1, 1, 1},  {container_faults::RENAME, 1, 1, 1},
    {container_faults::WRITE, 1, 8, 3},  {container_faults::WRITE, 5, 8, 3},
    {container_faults::WRITE, 9, 8, 3},  {container_faults::FSYNC, 1, 1, 3},
    {container_faults::FSYNC, 3, 1, 3},  {container_faults::FSYNC, 1, 3, 3},
    {container_faults::CLOSE, 2, 1, 3},  {container_faults::CLOSE, 1, 3, 3},
    {container_faults::RENAME, 1, 1, 3}, {container_faults::RENAME, 3, 1, 3},
    {container_faults::RENAME, 1, 3, 3},
};

INSTANTIATE_TEST_SUITE_P(Points, StoreWriteFaultTest, testing::ValuesIn(FAULT_CASES), describe);

// Reads start at the primary, so a write is done only once the primary holds it. A fault
// in each container position in turn, with the first or the second container primary: the
// primary's failure fails the write and every container keeps its old copy; a copy's failure
// leaves the write done, counted against that copy, and the consistency check gives the copy
// the primary's file (old and new have one size: only the bytes tell them apart).
struct PrimaryCase {
    Step step;
    int primary;
};

class StorePrimaryFirstTest : public testsupport::StoreFixture,
                              public testing::WithParamInterface<PrimaryCase> {
protected:
    StorePrimaryFirstTest() { store_options.containers = 3; }
    int64_t write_errors(int container) {
        return store_catalog_access::number(
            StoreHandler::store_catalog(),
            store_catalog_access::container_path(0, container) + "/write_errors");
    }
};

TEST_P(StorePrimaryFirstTest, AWriteIsDoneOnlyWhenThePrimaryHoldsIt) {
    const PrimaryCase c = GetParam();
    // A file the consistency check expects, so it repairs what the write missed.
    const std::string name = userstate_table_file_name();
    if (c.primary != 0) {
        ASSERT_EQ(StoreHandler::set_as_primary_container("00", std::to_string(c.primary)), 0);
    }
    const std::string old_file = envelope_of(root(), "old", 70000);
    const std::string new_file = envelope_of(root(), "new", 70000);
    const std::string old_bytes = testsupport::read_file(old_file);
    const std::string new_bytes = testsupport::read_file(new_file);
    ASSERT_EQ(old_bytes.size(), new_bytes.size());
    // The fixture's users have no key files: those count as unrepairable in every check.
    StoreHandler::ConsistencyReport baseline;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &baseline), 0);
    std::set<int> failed;
    for (unsigned nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        ASSERT_EQ(StoreHandler::put_store_file(old_file, name), 0);
        int64_t errors_before[3];
        for (int i = 0; i < 3; ++i) errors_before[i] = write_errors(i);

        container_faults::fail_nth(c.step, nth, 1);
        set_last_error(0);
        const int rc = StoreHandler::put_store_file(new_file, name);
        const int code = get_last_error();
        container_faults::reset();

        std::vector<int> with_old;
        for (int i = 0; i < 3; ++i) {
            const std::string bytes = testsupport::read_file(container_file(i, name));
            ASSERT_TRUE(bytes == old_bytes || bytes == new_bytes) << i;
            if (bytes == old_bytes) with_old.push_back(i);
            EXPECT_FALSE(fs::exists(temp_store_file_name(container_file(i, name)))) << i;
        }
        const std::string back = path("back");
        ASSERT_EQ(StoreHandler::get_store_file(back, name), 0);
        if (rc == 0) {
            ASSERT_EQ(with_old.size(), 1u);
            const int missed = with_old[0];
            EXPECT_NE(missed, c.primary);
            EXPECT_EQ(write_errors(missed), errors_before[missed] + 1);
            EXPECT_EQ(testsupport::read_file(back), new_bytes);
            failed.insert(missed);
            StoreHandler::ConsistencyReport report;
            ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &report), 0);
            EXPECT_EQ(report.repaired, 1);
            EXPECT_EQ(report.unrepairable, baseline.unrepairable);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(testsupport::read_file(container_file(i, name)), new_bytes) << i;
        } else {
            EXPECT_EQ(with_old.size(), 3u);
            EXPECT_TRUE(code == ERR_WRITE || code == ERR_RENAME) << code;
            EXPECT_EQ(write_errors(c.primary), errors_before[c.primary] + 1);
            EXPECT_EQ(testsupport::read_file(back), old_bytes);
            failed.insert(c.primary);
        }
    }
    // Each position failed once.
    EXPECT_EQ(failed, (std::set<int>{0, 1, 2}));
}

std::string describe_primary(const testing::TestParamInfo<PrimaryCase>& info) {
    static const char* names[] = {"write", "fsync", "close", "rename"};
    return std::string(names[info.param.step]) + "_primary" + std::to_string(info.param.primary);
}

const PrimaryCase PRIMARY_CASES[] = {
    {container_faults::FSYNC, 0}, {container_faults::CLOSE, 0}, {container_faults::RENAME, 0},
    {container_faults::FSYNC, 1}, {container_faults::CLOSE, 1}, {container_faults::RENAME, 1},
};

INSTANTIATE_TEST_SUITE_P(Positions, StorePrimaryFirstTest, testing::ValuesIn(PRIMARY_CASES),
                         describe_primary);

// A write that missed container 1 leaves its old copy until a check. Making it primary must
// not let that old copy become the reference: it is brought in line first, or the switch is
// refused while the current primary can still be read.
class StorePrimarySwitchTest : public testsupport::StoreFixture {
protected:
    StorePrimarySwitchTest() { store_options.containers = 3; }
    bool is_primary(int container) {
        return store_catalog_access::text(StoreHandler::store_catalog(),
                                          store_catalog_access::container_path(0, container) + "/primary") ==
               "yes";
    }
};

TEST_F(StorePrimarySwitchTest, AMissedWriteNeverWinsAfterTheSwitch) {
    const std::string name = userstate_table_file_name();
    const std::string old_file = envelope_of(root(), "old", 70000);
    const std::string new_file = envelope_of(root(), "new", 70000);
    const std::string new_bytes = testsupport::read_file(new_file);
    enum Outcome { SWITCHED, REFUSED };
    for (const Outcome outcome : {SWITCHED, REFUSED}) {
        SCOPED_TRACE(outcome);
        ASSERT_EQ(StoreHandler::set_as_primary_container("00", "0"), 0);
        ASSERT_EQ(StoreHandler::put_store_file(old_file, name), 0);
        // The primary's sync is the first, container 1's the second.
        container_faults::fail_nth(container_faults::FSYNC, 2, 1);
        ASSERT_EQ(StoreHandler::put_store_file(new_file, name), 0);
        container_faults::reset();
        ASSERT_NE(testsupport::read_file(container_file(1, name)), new_bytes);

        if (outcome == REFUSED) {
            // Container 1 cannot take the repair: it stays behind, and so does the primary.
            container_faults::fail_nth(container_faults::WRITE, 1, 1000);
            set_last_error(0);
            EXPECT_EQ(StoreHandler::set_as_primary_container("00", "1"), 1);
            EXPECT_EQ(get_last_error(), ERR_WRITE);
            container_faults::reset();
            EXPECT_TRUE(is_primary(0));
            EXPECT_FALSE(is_primary(1));
        } else {
            EXPECT_EQ(StoreHandler::set_as_primary_container("00", "1"), 0);
            EXPECT_TRUE(is_primary(1));
            EXPECT_FALSE(is_primary(0));
        }
        // Whatever the outcome, the next check spreads the newest copy.
        StoreHandler::ConsistencyReport report;
        ASSERT_EQ(StoreHandler::check_store_consistency("00", &report), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(testsupport::read_file(container_file(i, name)), new_bytes) << i;
        const std::string back = path("back");
        ASSERT_EQ(StoreHandler::get_store_file(back, name), 0);
        EXPECT_EQ(testsupport::read_file(back), new_bytes);
    }
}

class StoreWriteFaultCodes : public testsupport::StoreFixture {
protected:
    StoreWriteFaultCodes() { store_options.containers = 3; }
};

TEST_F(StoreWriteFaultCodes, TheResultSaysWhatHappened) {
    const std::string file = envelope_of(root(), "new", 5000);
    struct Expect {
        Step step;
        unsigned nth;
        unsigned times;
        int rc;
        int code;
    };
    const Expect table[] = {
        {container_faults::WRITE, 1, 8 * 3, 1, ERR_WRITE},  // every container refuses every try
        {container_faults::FSYNC, 1, 3, 1, ERR_WRITE},      // no container could make it durable
        {container_faults::RENAME, 1, 3, 1, ERR_RENAME},    // none could put it in place
        {container_faults::RENAME, 1, 1, 1, ERR_RENAME},    // the primary could not: nothing changed
        {container_faults::RENAME, 2, 1, 0, 0},             // the primary and one copy have it
    };
    for (const Expect& e : table) {
        container_faults::fail_nth(e.step, e.nth, e.times);
        set_last_error(0);
        EXPECT_EQ(StoreHandler::put_store_file(file, NAME), e.rc) << e.step;
        EXPECT_EQ(get_last_error(), e.code) << e.step;
        container_faults::reset();
    }
}

// A real full disk, where the machine lets a test mount a small tmpfs.
class StoreFullDiskTest : public testsupport::StoreFixture {
protected:
    StoreFullDiskTest() { store_options.load_catalog = false; }
};

TEST_F(StoreFullDiskTest, AFullDiskKeepsTheOldCopy) {
    const std::string disk = path("small");
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string on_tmpfs = disk + "/" + CONTAINER_FOLDER_NAME;
    xml init;
    testsupport::build_init_document(init, home_dir(), {on_tmpfs, path("big") + "/" + CONTAINER_FOLDER_NAME});
    ASSERT_EQ(init_store_from_document(&init), 0) << get_last_error();
    ASSERT_EQ(configure(on_tmpfs), 0);
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    const std::string old_file = envelope_of(root(), "old", 1000);
    const std::string new_file = envelope_of(root(), "new", 1048576);
    ASSERT_EQ(StoreHandler::put_store_file(old_file, NAME), 0);
    // The disk fills up behind the store's back: its figures still promise room.
    testsupport::write_file(disk + "/filler", std::string(3800 * 1024, 'f'));

    set_last_error(0);
    EXPECT_EQ(StoreHandler::put_store_file(new_file, NAME), 1);
    EXPECT_EQ(get_last_error(), ERR_WRITE);
    const std::string old_bytes = testsupport::read_file(old_file);
    for (const std::string& c : {on_tmpfs, path("big") + "/" + CONTAINER_FOLDER_NAME}) {
        const std::string copy = store_file_path(c, NAME);
        EXPECT_EQ(testsupport::read_file(copy), old_bytes) << c;
        EXPECT_FALSE(fs::exists(temp_store_file_name(copy))) << c;
    }
    // The user was asked to retry (and, here, cancelled).
    ASSERT_FALSE(prompt->shown().empty());
    EXPECT_NE(prompt->shown().back().text.find(NAME), std::string::npos);
}

TEST_F(StoreFullDiskTest, ALimitedFileSizeFailsTheWriteAndKeepsTheOldCopy) {
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    const std::string old_file = envelope_of(root(), "old", 1000);
    const std::string new_file = envelope_of(root(), "new", 300000);
    ASSERT_EQ(StoreHandler::put_store_file(old_file, NAME), 0);
    // The child's files may not grow past 64 KiB, as a disk that fills up part way.
    const int code = testsupport::last_error_with_file_limit(65536, [&] {
        prompt.reset();  // no one to press Retry
        return StoreHandler::put_store_file(new_file, NAME);
    });
    EXPECT_NE(code, 0);
    EXPECT_EQ(testsupport::read_file(container_file(0, NAME)), testsupport::read_file(old_file));
    EXPECT_FALSE(fs::exists(temp_store_file_name(container_file(0, NAME))));
}

}  // namespace
