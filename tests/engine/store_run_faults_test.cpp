// A run of pack writes that share their flushes, cut at every write, close, flush and
// rename and then abandoned as by a killed engine: the packs a catalog named before stay
// whole, and the catalog on disk names only packs that are whole in place. A killed
// process keeps its cached writes, so the order of the calls is checked too: nothing is
// renamed into place before it is on disk, and no catalog before the renames it follows.
#include "codec/envelope.h"
#include "core/last_error.h"
#include "engine/containers/container_faults.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/flush_order.h"
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using container_faults::Step;

// Stands for the coffer's catalog: a store file of the main store that names packs.
constexpr const char* CATALOG = "runlist-00.dat";

// How a run's packs come: files the store reads, or packs held whole in memory as the
// engine holds a small attached pack once it has read its header; the further copies of
// those are written on the background thread.
struct RunShape {
    int containers;
    bool in_memory;
};

std::string name_of(const RunShape& shape) {
    return std::string(shape.containers == 1 ? "one" : "three") + (shape.in_memory ? "_in_memory" : "");
}
void PrintTo(const RunShape& shape, std::ostream* out) {
    *out << name_of(shape);
}

class StoreRunFaultTest : public testsupport::StoreFixture, public testing::WithParamInterface<RunShape> {
protected:
    StoreRunFaultTest() { store_options.containers = GetParam().containers; }

    // Writes a pack into the store, from its file or from its bytes (RunShape).
    int put_pack(const std::string& file, const std::string& name) {
        if (!GetParam().in_memory) return StoreHandler::put_store_file(file, name);
        const std::string bytes = testsupport::read_file(file);
        return StoreHandler::put_store_file(StoreHandler::StoreSource{-1, bytes.size(), bytes}, name);
    }

    // An envelope whose plain text is text; its bytes are kept by path.
    std::string envelope(const std::string& tag, const std::string& text) {
        const std::string plain = path(tag + ".plain");
        const std::string out = path(tag + ".env");
        testsupport::write_file(plain, text);
        EXPECT_EQ(encrypt_file(plain, out, nullptr, nullptr, nullptr, nullptr), 0);
        bytes_[out] = testsupport::read_file(out);
        return out;
    }

    // Writes the catalog naming the packs; which bytes name which packs is remembered.
    int put_catalog(const std::set<std::string>& packs, int version) {
        std::string text;
        for (const std::string& p : packs) text += p + "\n";
        const std::string file = envelope("catalog" + std::to_string(version), text);
        named_[bytes_[file]] = packs;
        return StoreHandler::put_store_file(file, CATALOG);
    }

    // What a start after the crash finds: the catalog in the primary container and, for
    // every pack it names, a whole copy in place somewhere.
    void expect_named_packs_whole(const std::string& where) {
        const std::string on_disk = testsupport::read_file(container_file(0, CATALOG));
        ASSERT_EQ(named_.count(on_disk), 1u) << where << ": the catalog is not one that was written";
        for (const std::string& pack : named_[on_disk]) {
            bool whole = false;
            for (int c = 0; c < GetParam().containers && !whole; ++c) {
                const std::string copy = container_file(c, pack);
                whole = fs::exists(copy) && testsupport::read_file(copy) == content_[pack];
            }
            EXPECT_TRUE(whole) << where << ": " << pack << " is named but not whole in place";
        }
    }

    std::map<std::string, std::string> bytes_;            // envelope path -> bytes
    std::map<std::string, std::set<std::string>> named_;  // catalog bytes -> packs named
    std::map<std::string, std::string> content_;          // pack name -> bytes
};

TEST_P(StoreRunFaultTest, ACutAnywhereKeepsTheNamedPacksWhole) {
    std::set<std::string> named;
    int version = 0;
    int serial = 0;
    int cuts = 0;
    // Three packs stored and named before any run.
    for (int i = 0; i < 3; ++i) {
        const std::string name = "old" + std::to_string(10000 + i) + "-00.pck";
        const std::string file = envelope(name, "old pack " + std::to_string(i));
        ASSERT_EQ(put_pack(file, name), 0);
        content_[name] = bytes_[file];
        named.insert(name);
    }
    ASSERT_EQ(put_catalog(named, version++), 0);

    const Step steps[] = {container_faults::WRITE,  container_faults::CLOSE, container_faults::SYNCFS,
                          container_faults::RENAME, container_faults::FSYNC, container_faults::FOLDER_FSYNC};
    for (Step step : steps) {
        for (unsigned nth = 1;; ++nth) {
            const std::string where = "step " + std::to_string(step) + " call " + std::to_string(nth);
            // A write gives up only after its retries (and the user's Cancel).
            container_faults::fail_nth(step, nth, step == container_faults::WRITE ? 8 : 1);
            container_faults::record(true);
            std::set<std::string> next = named;
            for (int i = 0; i < 3; ++i) {
                const std::string name = "new" + std::to_string(10000 + serial++) + "-00.pck";
                const std::string file = envelope(name, "new pack " + name + std::string(100 * i, 'x'));
                content_[name] = bytes_[file];
                // As the store module does: only a pack whose write succeeded gets an element.
                if (put_pack(file, name) == 0) next.insert(name);
            }
            const bool committed = put_catalog(next, version++) == 0;
            const bool fired = container_faults::calls(step) >= nth;
            container_faults::reset();
            int placed = 0;
            const std::vector<std::string> faults =
                testsupport::flush_order_faults(container_faults::recorded(), !fired, placed);
            container_faults::record(false);
            EXPECT_TRUE(faults.empty()) << where << ": " << faults.front();
            // Killed here: nothing more reaches the disk; the next start looks.
            StoreHandler::abandon_store_catalog();
            expect_named_packs_whole(where);
            if (HasFatalFailure()) return;
            if (committed) named = next;
            ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << where;
            // The start after the crash removed what the run left beside its names.
            for (int c = 0; c < GetParam().containers; ++c)
                for (const auto& entry : fs::recursive_directory_iterator(container(c)))
                    EXPECT_EQ(entry.path().string().find(TEMP_SUFFIX), std::string::npos)
                        << where << ": " << entry.path();
            if (!fired) break;
            ++cuts;
        }
    }
    // Every step was cut at each of its calls in a run (writes and closes of four files per
    // container, two file-system flushes, renames, the catalog's sync and its folder's).
    EXPECT_GE(cuts, 8 * GetParam().containers + 4);
    // Every pack named at the end reads back whole through the store.
    for (const std::string& pack : named) {
        const std::string back = path("back");
        ASSERT_EQ(StoreHandler::get_store_file(back, pack), 0) << pack;
        EXPECT_EQ(testsupport::read_file(back), content_[pack]) << pack;
    }
}

// A run's calls in order, where a cut shows nothing (the cache keeps every write): the
// packs renamed into place only after the flush of their file systems, the catalog only
// after the flush of the renames, also where a second write or a read of a pack puts the
// run's packs in place early.
TEST_P(StoreRunFaultTest, NothingIsRenamedIntoPlaceBeforeItIsOnDisk) {
    const int containers = GetParam().containers;
    container_faults::record(true);
    std::set<std::string> named;
    auto put_numbered = [&](int n, const std::string& text) {
        const std::string name = "pack" + std::to_string(10000 + n) + "-00.pck";
        ASSERT_EQ(put_pack(envelope(name + text, text), name), 0) << name;
        named.insert(name);
    };
    for (int n = 0; n < 3; ++n) put_numbered(n, "first " + std::to_string(n));
    put_numbered(1, "written again");  // the run's packs go in place first
    ASSERT_EQ(StoreHandler::get_store_file(path("back"), "pack10001-00.pck"), 0);  // a pending one read
    put_numbered(3, "fourth");
    ASSERT_EQ(put_catalog(named, 0), 0);
    put_numbered(4, "fifth");
    ASSERT_EQ(put_catalog(named, 1), 0);
    const int placed = testsupport::expect_recorded_flush_order();
    // Six pack writes and two catalogs, in every container.
    EXPECT_EQ(placed, 8 * containers);
}

INSTANTIATE_TEST_SUITE_P(Containers, StoreRunFaultTest,
                         testing::Values(RunShape{1, false}, RunShape{3, false}, RunShape{3, true}),
                         [](const testing::TestParamInfo<RunShape>& info) { return name_of(info.param); });

// A pack held in memory goes into the further containers on the background thread. A copy
// that fails there half-way is written again on the engine's thread before the run's flush;
// a container whose disk is gone misses the write (counted), and the others take it whole.
// Either way nothing is renamed into place before it is on disk, and nothing is left beside
// its name.
class StoreCopyFaultTest : public testsupport::StoreFixture {
protected:
    StoreCopyFaultTest() { store_options.containers = 3; }

    std::string pack_bytes(const std::string& text) {
        testsupport::write_file(path("plain"), text);
        EXPECT_EQ(encrypt_file(path("plain"), path("pack.env"), nullptr, nullptr, nullptr, nullptr), 0);
        return testsupport::read_file(path("pack.env"));
    }
    std::vector<std::string> left_beside_names() {
        std::vector<std::string> left;
        for (int c = 0; c < 3; ++c)
            for (const auto& entry : fs::recursive_directory_iterator(container(c)))
                if (entry.path().string().find(TEMP_SUFFIX) != std::string::npos)
                    left.push_back(entry.path());
        return left;
    }
};

TEST_F(StoreCopyFaultTest, AFurtherCopyThatFailsIsWrittenAgainOrMissedAndNeverPlacedHalf) {
    // The primary's copy is the first write; the background thread's first copy fails at
    // every try of its write.
    const std::string half = pack_bytes("a pack whose second copy fails half-way");
    container_faults::record(true);
    container_faults::fail_nth(container_faults::WRITE, 2, 8);
    ASSERT_EQ(
        StoreHandler::put_store_file(StoreHandler::StoreSource{-1, half.size(), half}, "half0001-00.pck"), 0);
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    EXPECT_GE(container_faults::calls(container_faults::WRITE), 10u);
    EXPECT_EQ(testsupport::expect_recorded_flush_order(), 3);
    container_faults::reset();
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(testsupport::read_file(container_file(c, "half0001-00.pck")), half) << c;
    EXPECT_FALSE(StoreHandler::write_missed());

    // The third container's disk is gone while the pack is written.
    const std::string gone = pack_bytes("a pack one container cannot take");
    const std::string disk = fs::path(container(2)).parent_path();
    fs::rename(disk, disk + ".away");
    ASSERT_EQ(
        StoreHandler::put_store_file(StoreHandler::StoreSource{-1, gone.size(), gone}, "gone0001-00.pck"), 0);
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    fs::rename(disk + ".away", disk);
    EXPECT_EQ(testsupport::read_file(container_file(0, "gone0001-00.pck")), gone);
    EXPECT_EQ(testsupport::read_file(container_file(1, "gone0001-00.pck")), gone);
    EXPECT_FALSE(fs::exists(container_file(2, "gone0001-00.pck")));
    EXPECT_TRUE(StoreHandler::write_missed());
    EXPECT_TRUE(left_beside_names().empty()) << left_beside_names().front();
    // Read back through the store, the pack is whole.
    ASSERT_EQ(StoreHandler::get_store_file(path("back"), "gone0001-00.pck"), 0);
    EXPECT_EQ(testsupport::read_file(path("back")), gone);
}

// A container away while a pack file is deleted keeps its copy, and the deletion succeeds
// in the others. Back again, the copy is what a killed run leaves: the check names it as
// unreferenced, spreads it to no other container and removes it only when asked.
class StoreAwayDeleteTest : public testsupport::StoreFixture {
protected:
    StoreAwayDeleteTest() { store_options.containers = 2; }
};

TEST_F(StoreAwayDeleteTest, ACopyLeftByADeleteIsReportedNotSpreadAndGoesOnlyWhenAsked) {
    const std::string name = "gone0001-00.pck";
    testsupport::write_file(path("plain"), "a pack no catalog names");
    ASSERT_EQ(encrypt_file(path("plain"), path("pack.env"), nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(StoreHandler::put_store_file(path("pack.env"), name), 0);
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    const std::string disk = fs::path(container(1)).parent_path();
    fs::rename(disk, disk + ".away");
    EXPECT_EQ(StoreHandler::delete_store_file(name), 0);
    fs::rename(disk + ".away", disk);
    EXPECT_FALSE(fs::exists(container_file(0, name)));
    ASSERT_TRUE(fs::exists(container_file(1, name)));

    StoreHandler::CheckOptions options;
    options.unreferenced = StoreHandler::Unreferenced::report;
    StoreHandler::ConsistencyReport found;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &found, options), 0);
    EXPECT_EQ(found.unreferenced, std::vector<std::string>{name});
    EXPECT_EQ(found.repaired, 0);
    EXPECT_FALSE(StoreHandler::store_file_exists(name));
    EXPECT_FALSE(fs::exists(container_file(0, name)));
    EXPECT_TRUE(fs::exists(container_file(1, name)));

    options.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport removed;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &removed, options), 0);
    EXPECT_EQ(removed.removed, 1);
    EXPECT_FALSE(StoreHandler::store_file_held_anywhere(name));
}

// The flushes a run shares: however many packs, one flush of the file system before the
// renames and one after, and none per file.
class StoreRunFlushTest : public testsupport::StoreFixture {
protected:
    StoreRunFlushTest() { store_options.containers = 3; }
};

TEST_F(StoreRunFlushTest, ARunOfPacksSharesTwoFlushes) {
    testsupport::write_file(path("plain"), "a pack");
    const std::string file = path("pack.env");
    ASSERT_EQ(encrypt_file(path("plain"), file, nullptr, nullptr, nullptr, nullptr), 0);
    container_faults::reset();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(StoreHandler::put_store_file(file, "pack" + std::to_string(1000 + i) + "-00.pck"), 0);
    EXPECT_EQ(container_faults::calls(container_faults::FSYNC), 0u);
    EXPECT_EQ(container_faults::calls(container_faults::SYNCFS), 0u);
    // Not in place before the commit; every container has it after.
    EXPECT_FALSE(fs::exists(container_file(0, "pack1000-00.pck")));
    EXPECT_TRUE(StoreHandler::store_file_exists("pack1000-00.pck"));
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    // The three containers lie on one file system here: one flush before, one after.
    EXPECT_EQ(container_faults::calls(container_faults::SYNCFS), 2u);
    EXPECT_EQ(container_faults::calls(container_faults::FSYNC), 0u);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(fs::exists(container_file(c, "pack" + std::to_string(1000 + i) + "-00.pck"))) << c;
    EXPECT_EQ(StoreHandler::commit_pending(), 0);  // nothing left: no flush
    EXPECT_EQ(container_faults::calls(container_faults::SYNCFS), 2u);
    container_faults::reset();
}

}  // namespace
