// The consistency check on a real store of three containers whose packs have names in mixed
// letter case: missing, truncated and bit-flipped copies are repaired from a copy that
// passes its checksum, a good copy is never overwritten, and an intact store is checked from
// its listings alone.
#include "codec/document_file.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/containers/container_faults.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

class StoreConsistencyTest : public testsupport::StoreFixture {
protected:
    StoreConsistencyTest() { store_options.containers = 3; }

    // A pack file: any whole encrypted-file envelope serves.
    void put_pack(const std::string& id, std::size_t bytes) {
        xml doc;
        ASSERT_EQ(doc.create(nullptr, "pack"), 0);
        ASSERT_EQ(
            doc.set_text(0, "pack/data", std::string(bytes, static_cast<char>('a' + bytes % 26)).c_str()), 0);
        const std::string local = path(id + ".local");
        ASSERT_EQ(xml_save_to_encrypted_file(doc, 0, local.c_str(), 2, nullptr), 0);
        ASSERT_EQ(StoreHandler::put_store_file(local, pack_file_name(id)), 0);
        original[id] = testsupport::read_file(local);
    }
    // The desktop coffer's catalog names the packs.
    void put_catalog(const std::vector<std::string>& ids) {
        xml catalog;
        ASSERT_EQ(xml_load_from_encrypted_file(
                      catalog, nullptr,
                      container_file(0, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)).c_str(),
                      "coffer_catalog", nullptr),
                  0);
        for (const std::string& id : ids) {
            xml::node* pack = xml_nodes::add(catalog, catalog.root(), "pack");
            ASSERT_EQ(xml_nodes::set_child_text(catalog, pack, "pack_id", id), 0);
            ASSERT_EQ(xml_nodes::set_child_text(catalog, pack, "pack_type", "pack"), 0);
        }
        const std::string local = path("catalog.local");
        ASSERT_EQ(xml_save_to_encrypted_file(catalog, 0, local.c_str(), 2, nullptr), 0);
        ASSERT_EQ(StoreHandler::put_store_file(local, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)),
                  0);
    }
    std::string pack_file(int c, const std::string& id) { return container_file(c, pack_file_name(id)); }
    static void flip_a_bit(const std::string& file, std::streamoff at) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(at);
        char c = 0;
        f.get(c);
        f.seekp(at);
        f.put(static_cast<char>(c ^ 0x10));
    }
    StoreHandler::ConsistencyReport check() {
        StoreHandler::ConsistencyReport report;
        EXPECT_EQ(StoreHandler::check_store_consistency(nullptr, &report), 0);
        return report;
    }
    // A check that moves the unreferenced pack files out of the store; with a step, while it
    // fails from its next call on, times times.
    StoreHandler::ConsistencyReport remove_unreferenced(
        container_faults::Step step = container_faults::STEP_COUNT, unsigned times = 0) {
        StoreHandler::CheckOptions remove;
        remove.unreferenced = StoreHandler::Unreferenced::remove;
        StoreHandler::ConsistencyReport report;
        if (step != container_faults::STEP_COUNT) container_faults::fail_nth(step, 1, times);
        EXPECT_EQ(StoreHandler::check_store_consistency(nullptr, &report, remove), 0);
        container_faults::reset();
        return report;
    }

    // A second coffer in the authentication database, with a catalog naming its packs.
    void add_coffer(const std::string& id, const std::vector<std::string>& packs) {
        const std::string local = path(id + ".local");
        xml database;
        ASSERT_EQ(StoreHandler::get_store_file(local, authent_database_file_name()), 0);
        ASSERT_EQ(xml_load_from_encrypted_file(database, nullptr, local.c_str(), "authent_database", nullptr),
                  0);
        xml::node* coffer = xml_nodes::add(database, xml_nodes::child(database.root(), "coffers"), "coffer");
        ASSERT_EQ(xml_nodes::set_child_text(database, coffer, "coffer_id", id), 0);
        ASSERT_EQ(xml_save_to_encrypted_file(database, 0, local.c_str(), 2, nullptr), 0);
        ASSERT_EQ(StoreHandler::put_store_file(local, authent_database_file_name()), 0);
        xml catalog;
        ASSERT_EQ(catalog.create(nullptr, "coffer_catalog"), 0);
        ASSERT_EQ(xml_nodes::set_child_text(catalog, catalog.root(), "coffer_id", id), 0);
        for (const std::string& pack_id : packs) {
            xml::node* pack = xml_nodes::add(catalog, catalog.root(), "pack");
            ASSERT_EQ(xml_nodes::set_child_text(catalog, pack, "pack_id", pack_id), 0);
            ASSERT_EQ(xml_nodes::set_child_text(catalog, pack, "pack_type", "pack"), 0);
        }
        ASSERT_EQ(xml_save_to_encrypted_file(catalog, 0, local.c_str(), 2, nullptr), 0);
        ASSERT_EQ(StoreHandler::put_store_file(local, coffer_catalog_file_name(id)), 0);
    }

    std::map<std::string, std::string> original;
};

TEST_F(StoreConsistencyTest, RepairsFromAWholeCopyAndReadsNothingWhenIntact) {
    const std::vector<std::string> ids = {"Ab000001-00", "aB000002-00", "AB000003-00",
                                          "ab000004-00", "Zz000005-00", "zZ000006-00"};
    for (std::size_t i = 0; i < ids.size(); ++i) put_pack(ids[i], 100 + 37 * i);
    put_catalog(ids);
    // Not store files of the check: left where they are, never spread or removed.
    testsupport::write_file(container(1) + "/day.log", "log");
    fs::create_directories(fs::path(container_file(2, "Qq000009-00.trace")).parent_path());
    fs::create_directories(fs::path(container_file(2, "qq000009-00.pck")).parent_path());
    testsupport::write_file(container_file(2, "Qq000009-00.trace"), "trace");
    testsupport::write_file(container_file(2, "qq000009-00.pck"), "not expected");

    // Intact: the listings agree, no copy is read. The users' key files are expected but
    // were never written: nothing can bring them back.
    const StoreHandler::ConsistencyReport intact = check();
    EXPECT_EQ(intact.verified, 0);
    EXPECT_EQ(intact.repaired, 0);
    EXPECT_EQ(intact.unrepairable, 2);

    fs::remove(pack_file(1, "aB000002-00"));                                           // missing
    fs::resize_file(pack_file(2, "AB000003-00"), original["AB000003-00"].size() - 9);  // truncated
    flip_a_bit(pack_file(0, "ab000004-00"), 90);       // the primary's copy, same size
    fs::resize_file(pack_file(0, "Zz000005-00"), 20);  // the primary damaged and another missing
    fs::remove(pack_file(1, "Zz000005-00"));
    flip_a_bit(pack_file(0, "zZ000006-00"), 90);  // no whole copy anywhere
    flip_a_bit(pack_file(1, "zZ000006-00"), 90);
    fs::remove(pack_file(2, "zZ000006-00"));
    const std::string broken0 = testsupport::read_file(pack_file(0, "zZ000006-00"));

    const StoreHandler::ConsistencyReport repair = check();
    EXPECT_EQ(repair.repaired, 5);
    EXPECT_EQ(repair.unrepairable, 3);
    for (const char* id : {"Ab000001-00", "aB000002-00", "AB000003-00", "ab000004-00", "Zz000005-00"})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(testsupport::read_file(pack_file(c, id)), original[id]) << id << c;
    // A damaged copy is never spread.
    EXPECT_FALSE(fs::exists(pack_file(2, "zZ000006-00")));
    EXPECT_EQ(testsupport::read_file(pack_file(0, "zZ000006-00")), broken0);
    EXPECT_EQ(testsupport::read_file(container_file(2, "qq000009-00.pck")), "not expected");
    EXPECT_FALSE(fs::exists(pack_file(0, "qq000009-00")));
    EXPECT_TRUE(fs::exists(container(1) + "/day.log"));

    // Repaired copies look like their source in a listing: the next run reads nothing.
    for (int c = 0; c < 2; ++c) fs::remove(pack_file(c, "zZ000006-00"));
    const StoreHandler::ConsistencyReport again = check();
    EXPECT_EQ(again.verified, 0);
    EXPECT_EQ(again.repaired, 0);
    EXPECT_EQ(again.unrepairable, 3);
}

TEST_F(StoreConsistencyTest, AStaleCopyOfAnotherSizeGetsThePrimarysAndAGoodCopyMendsThePrimary) {
    put_pack("mm000001-00", 300);
    put_pack("nn000002-00", 300);
    put_catalog({"mm000001-00", "nn000002-00"});
    // A whole copy of another size (an older version) in container 2 gives way to the primary's.
    const std::string stale = path("stale");
    {
        xml doc;
        ASSERT_EQ(doc.create(nullptr, "pack"), 0);
        ASSERT_EQ(xml_save_to_encrypted_file(doc, 0, stale.c_str(), 2, nullptr), 0);
    }
    fs::copy_file(stale, pack_file(2, "mm000001-00"), fs::copy_options::overwrite_existing);
    // Only container 1 keeps a whole copy: it goes to the primary and container 2.
    flip_a_bit(pack_file(0, "nn000002-00"), 100);
    fs::resize_file(pack_file(2, "nn000002-00"), 10);

    const StoreHandler::ConsistencyReport report = check();
    EXPECT_EQ(report.repaired, 3);
    for (const char* id : {"mm000001-00", "nn000002-00"})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(testsupport::read_file(pack_file(c, id)), original[id]) << id << c;
}

// A pack file no coffer catalog names (a run killed between writing the pack and saving its
// catalog) is reported; removal deletes exactly those, from every container, and nothing at
// all while a catalog of the store cannot be read. Packs held by an open catalog in memory,
// other coffers' packs and files of another store's naming stay.
TEST_F(StoreConsistencyTest, UnreferencedPackFilesAreReportedAndRemovedOnlyWhenEveryCatalogIsRead) {
    for (const char* id : {"kept0001-00", "secnd001-00", "orphan01-00", "orphan02-00", "inmem001-00"})
        put_pack(id, 200);
    put_catalog({"kept0001-00"});
    add_coffer("Second", {"secnd001-00"});
    for (int c = 0; c < 2; ++c) fs::remove(pack_file(c, "orphan02-00"));
    fs::create_directories(fs::path(pack_file(2, "other001-01")).parent_path());
    testsupport::write_file(pack_file(2, "other001-01"), "another store's");
    StoreHandler::set_id_in_use_check([](const std::string& id) { return id == "inmem001-00"; });
    struct Reset {
        ~Reset() { StoreHandler::set_id_in_use_check(nullptr); }
    } reset;
    const std::vector<std::string> orphans = {"orphan01-00.pck", "orphan02-00.pck"};

    StoreHandler::CheckOptions report_only;
    report_only.unreferenced = StoreHandler::Unreferenced::report;
    StoreHandler::ConsistencyReport found;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &found, report_only), 0);
    EXPECT_EQ(found.unreferenced, orphans);
    EXPECT_EQ(found.removed, 0);
    EXPECT_TRUE(found.unread_catalog.empty());
    EXPECT_TRUE(fs::exists(pack_file(0, "orphan01-00")));

    // The second coffer's catalog cannot be read: nothing counts, nothing goes.
    const std::string second = testsupport::read_file(container_file(0, coffer_catalog_file_name("Second")));
    for (int c = 0; c < 3; ++c)
        testsupport::write_file(container_file(c, coffer_catalog_file_name("Second")), "damaged");
    StoreHandler::CheckOptions remove;
    remove.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport refused;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &refused, remove), 0);
    EXPECT_EQ(refused.unread_catalog, coffer_catalog_file_name("Second"));
    EXPECT_TRUE(refused.unreferenced.empty());
    EXPECT_EQ(refused.removed, 0);
    EXPECT_TRUE(fs::exists(pack_file(0, "orphan01-00")));
    EXPECT_TRUE(fs::exists(pack_file(2, "orphan02-00")));

    for (int c = 0; c < 3; ++c)
        testsupport::write_file(container_file(c, coffer_catalog_file_name("Second")), second);
    StoreHandler::ConsistencyReport removed;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &removed, remove), 0);
    EXPECT_EQ(removed.unreferenced, orphans);
    EXPECT_EQ(removed.removed, 2);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(fs::exists(pack_file(c, "orphan01-00")));
        EXPECT_FALSE(fs::exists(pack_file(c, "orphan02-00")));
        for (const char* id : {"kept0001-00", "secnd001-00", "inmem001-00"})
            EXPECT_EQ(testsupport::read_file(pack_file(c, id)), original[id]) << id;
    }
    EXPECT_EQ(testsupport::read_file(pack_file(2, "other001-01")), "another store's");
}

// An older copy of any coffer's catalog, not only the desktop coffer's, keeps the packs it
// names from removal: they are named as kept, in every container.
TEST_F(StoreConsistencyTest, APackAnOlderCopyOfAnyCoffersCatalogNamesIsKept) {
    for (const char* id : {"kept0001-00", "secnd001-00", "older001-00", "orphan01-00"}) put_pack(id, 200);
    put_catalog({"kept0001-00"});
    add_coffer("Second", {"secnd001-00", "older001-00"});
    const std::string older = testsupport::read_file(container_file(1, coffer_catalog_file_name("Second")));
    add_coffer("Second", {"secnd001-00"});
    // Container 1 missed the last write of the second coffer's catalog.
    testsupport::write_file(container_file(1, coffer_catalog_file_name("Second")), older);

    StoreHandler::CheckOptions remove;
    remove.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport report;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &report, remove), 0);
    EXPECT_EQ(report.unreferenced, std::vector<std::string>{"orphan01-00.pck"});
    EXPECT_EQ(report.kept, std::vector<std::string>{"older001-00.pck"});
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(testsupport::read_file(pack_file(c, "older001-00")), original["older001-00"]);
        EXPECT_FALSE(fs::exists(pack_file(c, "orphan01-00")));
    }
}

// A copy the check cannot write (its container refuses every write) stays unrepaired and
// makes its file unrepairable; the whole copies are left as they are, and a later check
// repairs it.
TEST_F(StoreConsistencyTest, ACopyThatCannotBeWrittenLeavesItsFileUnrepairable) {
    put_pack("ww000001-00", 300);
    put_catalog({"ww000001-00"});
    StoreHandler::ConsistencyReport baseline;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &baseline), 0);
    fs::remove(pack_file(1, "ww000001-00"));

    StoreHandler::ConsistencyReport report;
    container_faults::fail_nth(container_faults::WRITE, 1, 1000);
    const int result = StoreHandler::check_store_consistency(nullptr, &report);
    container_faults::reset();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(report.repaired, 0);
    EXPECT_EQ(report.unrepairable, baseline.unrepairable + 1);
    EXPECT_FALSE(fs::exists(pack_file(1, "ww000001-00")));
    for (int c : {0, 2})
        EXPECT_EQ(testsupport::read_file(pack_file(c, "ww000001-00")), original["ww000001-00"]) << c;

    StoreHandler::ConsistencyReport again;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &again), 0);
    EXPECT_EQ(again.repaired, 1);
    EXPECT_EQ(again.unrepairable, baseline.unrepairable);
    EXPECT_EQ(testsupport::read_file(pack_file(1, "ww000001-00")), original["ww000001-00"]);
}

// A move out of the store a container refuses is no removal: the file is named as kept, and only the
// files gone from every container count as removed.
TEST_F(StoreConsistencyTest, AnUnreferencedFileAContainerKeepsIsNotCountedAsRemoved) {
    for (const char* id : {"kept0001-00", "orphan01-00", "orphan02-00"}) put_pack(id, 200);
    put_catalog({"kept0001-00"});
    // The first move out of the store (orphan01 in the primary) fails.
    const StoreHandler::ConsistencyReport report = remove_unreferenced(container_faults::RENAME, 1);
    EXPECT_EQ(report.unreferenced, (std::vector<std::string>{"orphan01-00.pck", "orphan02-00.pck"}));
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(report.not_removed, std::vector<std::string>{"orphan01-00.pck"});
    EXPECT_TRUE(fs::exists(pack_file(0, "orphan01-00")));
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(fs::exists(pack_file(c, "orphan02-00"))) << c;
}

// A move whose folders could not be flushed has happened all the same: the file is named
// where it now lies, never said to stay where it was.
TEST_F(StoreConsistencyTest, AMoveWhoseFlushFailsNamesWhereTheFileLies) {
    for (const char* id : {"kept0001-00", "orphan01-00"}) put_pack(id, 200);
    put_catalog({"kept0001-00"});
    for (int c = 1; c < 3; ++c) fs::remove(pack_file(c, "orphan01-00"));
    const StoreHandler::ConsistencyReport report = remove_unreferenced(container_faults::FOLDER_FSYNC, 2);
    const std::string aside =
        store_file_path(container(0) + "/" + UNREFERENCED_FOLDER_NAME, pack_file_name("orphan01-00"));
    EXPECT_EQ(report.set_aside, std::vector<std::string>{aside});
    EXPECT_TRUE(report.not_removed.empty());
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(testsupport::read_file(aside), original["orphan01-00"]);
}

// The thorough check a user asks for reads every copy: damage that every container shares,
// or that left a copy's size and time alone, is found.
TEST_F(StoreConsistencyTest, AThoroughCheckFindsDamageTheListingsCannotShow) {
    put_pack("dd000001-00", 300);
    put_pack("ee000002-00", 300);
    put_catalog({"dd000001-00", "ee000002-00"});
    StoreHandler::ConsistencyReport baseline;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &baseline), 0);
    // Damaged alike in every container, each keeping its size and time.
    for (int c = 0; c < 3; ++c) {
        const auto when = fs::last_write_time(pack_file(c, "dd000001-00"));
        flip_a_bit(pack_file(c, "dd000001-00"), 90);
        fs::last_write_time(pack_file(c, "dd000001-00"), when);
    }
    // Damaged in one copy only, size and time kept.
    const auto when = fs::last_write_time(pack_file(1, "ee000002-00"));
    flip_a_bit(pack_file(1, "ee000002-00"), 90);
    fs::last_write_time(pack_file(1, "ee000002-00"), when);

    StoreHandler::ConsistencyReport by_listing;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &by_listing), 0);
    EXPECT_EQ(by_listing.unrepairable, baseline.unrepairable);

    StoreHandler::CheckOptions thorough;
    thorough.thorough = true;
    StoreHandler::ConsistencyReport report;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &report, thorough), 0);
    EXPECT_EQ(report.unrepairable, baseline.unrepairable + 1);
    EXPECT_EQ(report.repaired, 1);
    EXPECT_GE(report.verified, 6);
    EXPECT_EQ(testsupport::read_file(pack_file(1, "ee000002-00")), original["ee000002-00"]);
}

TEST_F(StoreConsistencyTest, AStoreWithoutItsDesktopCatalogYetIsCheckedWithoutPacks) {
    // The first-run setup loads the store before it writes the desktop catalog.
    for (int c = 0; c < 3; ++c)
        fs::remove(container_file(c, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)));
    EXPECT_EQ(StoreHandler::check_store_consistency(nullptr), 0);
    // One that is there but unreadable everywhere fails the check.
    for (int c = 0; c < 3; ++c)
        testsupport::write_file(container_file(c, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)),
                                "broken");
    EXPECT_EQ(StoreHandler::check_store_consistency(nullptr), 1);
}

// The repairs share their flushes: no copy is synced on its own, the one file system of the
// three containers is flushed before the copies are renamed into place and once after. A
// fault at any write, close, flush or rename of the repairs leaves every copy as it was or
// whole, no unfinished file, and the file counted unrepairable; the next check mends it.
TEST_F(StoreConsistencyTest, RepairsShareTheirFlushesAndAFaultAnywhereLeavesEveryCopyOldOrWhole) {
    const std::vector<std::string> ids = {"rr000001-00", "rr000002-00", "rr000003-00", "rr000004-00"};
    for (std::size_t i = 0; i < ids.size(); ++i) put_pack(ids[i], 200 + 50 * i);
    put_catalog(ids);
    const StoreHandler::ConsistencyReport baseline = check();
    ASSERT_EQ(baseline.repaired, 0);
    // (container, id): its damaged state is its copy's bytes after damage() ("" for none).
    std::map<std::pair<int, std::string>, std::string> damaged;
    auto damage = [&] {
        for (const std::string& id : ids)
            for (int c = 0; c < 3; ++c) testsupport::write_file(pack_file(c, id), original[id]);
        fs::remove(pack_file(1, ids[0]));
        fs::resize_file(pack_file(2, ids[1]), original[ids[1]].size() - 5);
        fs::remove(pack_file(0, ids[2]));  // the primary's
        flip_a_bit(pack_file(1, ids[3]), 80);
        // Whole copies alike, damaged ones another time: the file system's clock is too
        // coarse to tell copies written one after the other apart.
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
        for (const std::string& id : ids)
            for (int c = 0; c < 3; ++c)
                if (fs::exists(pack_file(c, id))) fs::last_write_time(pack_file(c, id), base);
        fs::last_write_time(pack_file(2, ids[1]), base + std::chrono::hours(1));
        fs::last_write_time(pack_file(1, ids[3]), base + std::chrono::hours(1));
        for (const std::string& id : ids)
            for (int c = 0; c < 3; ++c)
                damaged[{c, id}] =
                    fs::exists(pack_file(c, id)) ? testsupport::read_file(pack_file(c, id)) : "";
    };
    auto unfinished = [&] {
        std::vector<std::string> left;
        for (int c = 0; c < 3; ++c)
            for (const auto& e : fs::recursive_directory_iterator(container(c)))
                if (e.path().string().ends_with(TEMP_SUFFIX)) left.push_back(e.path().string());
        return left;
    };

    damage();
    container_faults::reset();
    const StoreHandler::ConsistencyReport mended = check();
    EXPECT_EQ(mended.repaired, 4);
    EXPECT_EQ(mended.unrepairable, baseline.unrepairable);
    EXPECT_EQ(container_faults::calls(container_faults::FSYNC), 0u);
    EXPECT_EQ(container_faults::calls(container_faults::SYNCFS), 2u);
    EXPECT_EQ(container_faults::calls(container_faults::RENAME), 4u);
    for (const std::string& id : ids)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(testsupport::read_file(pack_file(c, id)), original[id]) << id << c;

    using container_faults::Step;
    for (Step step : {container_faults::WRITE, container_faults::CLOSE, container_faults::SYNCFS,
                      container_faults::RENAME}) {
        for (unsigned nth = 1;; ++nth) {
            SCOPED_TRACE(testing::Message() << "step " << step << ", call " << nth);
            damage();
            container_faults::fail_nth(step, nth, 1000);
            const StoreHandler::ConsistencyReport report = check();
            const bool reached = container_faults::calls(step) >= nth;
            container_faults::reset();
            EXPECT_TRUE(unfinished().empty()) << unfinished().front();
            int whole = 0;
            for (const std::string& id : ids)
                for (int c = 0; c < 3; ++c) {
                    const std::string now =
                        fs::exists(pack_file(c, id)) ? testsupport::read_file(pack_file(c, id)) : "";
                    const std::string& before = damaged[std::make_pair(c, id)];
                    EXPECT_TRUE(now == original[id] || now == before) << id << c;
                    whole += now == original[id] && before != original[id];
                }
            // Every repair counted is in place (one whose rename is not known to be on disk
            // is not counted); a file left short of one is unrepairable.
            EXPECT_LE(report.repaired, whole);
            if (report.repaired < 4) {
                EXPECT_GT(report.unrepairable, baseline.unrepairable);
            }
            if (!reached) break;
            const StoreHandler::ConsistencyReport again = check();
            EXPECT_EQ(again.repaired, 4 - whole);
            EXPECT_EQ(again.unrepairable, baseline.unrepairable);
        }
    }
}

// Every file below a folder with its bytes, by path relative to it.
std::map<std::string, std::string> tree_of(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? testsupport::read_file(entry.path().string()) : "(folder)";
    return out;
}

// An unreferenced pack file whose only copy one container holds (the others' catalogs and
// copies stale) leaves the store by a move, never a deletion: it lies whole in that
// container's set-aside folder at its place, which no listing, count or later check takes
// for a store file, and a plain move puts it back. A file set aside earlier under the name
// is never replaced: the new one then stays in place.
TEST_F(StoreConsistencyTest, AnUnreferencedPackFileIsSetAsideWholeAndAMovePutsItBack) {
    for (const char* id : {"kept0001-00", "orphan01-00"}) put_pack(id, 200);
    put_catalog({"kept0001-00"});
    for (int c = 0; c < 2; ++c) fs::remove(pack_file(c, "orphan01-00"));
    const std::string aside =
        store_file_path(container(2) + "/" + UNREFERENCED_FOLDER_NAME, pack_file_name("orphan01-00"));
    StoreHandler::CheckOptions remove;
    remove.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport moved;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &moved, remove), 0);
    EXPECT_EQ(moved.unreferenced, std::vector<std::string>{"orphan01-00.pck"});
    EXPECT_EQ(moved.removed, 1);
    EXPECT_EQ(moved.set_aside, std::vector<std::string>{aside});
    EXPECT_EQ(testsupport::read_file(aside), original["orphan01-00"]);
    EXPECT_FALSE(StoreHandler::store_file_held_anywhere(pack_file_name("orphan01-00")));
    for (int c = 0; c < 2; ++c) EXPECT_FALSE(fs::exists(container(c) + "/" + UNREFERENCED_FOLDER_NAME)) << c;

    // Set aside, it is no file of the store: nothing to repair, report or count.
    StoreHandler::CheckOptions report;
    report.unreferenced = StoreHandler::Unreferenced::report;
    StoreHandler::ConsistencyReport after;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &after, report), 0);
    EXPECT_TRUE(after.unreferenced.empty());
    EXPECT_EQ(after.repaired, 0);
    xml& doc = StoreHandler::store_catalog();
    const auto files = [&](int c) {
        return xml_nodes::text_of(xml_nodes::at(
            doc, ("store_catalog/store[0]/container[" + std::to_string(c) + "]/no_of_files").c_str()));
    };
    EXPECT_EQ(files(2), files(0));

    // Put back by a move, it is the store's unreferenced file again.
    fs::rename(aside, pack_file(2, "orphan01-00"));
    StoreHandler::ConsistencyReport back;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &back, report), 0);
    EXPECT_EQ(back.unreferenced, std::vector<std::string>{"orphan01-00.pck"});

    testsupport::write_file(aside, "set aside before");
    StoreHandler::ConsistencyReport taken;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &taken, remove), 0);
    EXPECT_EQ(taken.removed, 0);
    EXPECT_EQ(taken.not_removed, std::vector<std::string>{"orphan01-00.pck"});
    EXPECT_EQ(testsupport::read_file(aside), "set aside before");
    EXPECT_EQ(testsupport::read_file(pack_file(2, "orphan01-00")), original["orphan01-00"]);
}

// Links planted in the set-aside folder's place or below it are never followed: nothing is
// moved out of the container through one, and the files stay where they are.
TEST_F(StoreConsistencyTest, LinksInTheSetAsideFolderAreNeverFollowed) {
    for (const char* id : {"kept0001-00", "orphan01-00"}) put_pack(id, 200);
    put_catalog({"kept0001-00"});
    const std::string elsewhere = path("elsewhere");
    fs::create_directories(elsewhere);
    for (const std::string& link :
         {std::string(UNREFERENCED_FOLDER_NAME), std::string(UNREFERENCED_FOLDER_NAME) + "/o"}) {
        SCOPED_TRACE(link);
        for (int c = 0; c < 3; ++c) {
            fs::create_directories(fs::path(container(c) + "/" + link).parent_path());
            fs::create_directory_symlink(elsewhere, container(c) + "/" + link);
        }
        const StoreHandler::ConsistencyReport report = remove_unreferenced();
        EXPECT_EQ(report.removed, 0);
        EXPECT_EQ(report.not_removed, std::vector<std::string>{"orphan01-00.pck"});
        EXPECT_TRUE(report.set_aside.empty());
        EXPECT_TRUE(fs::is_empty(elsewhere));
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(testsupport::read_file(pack_file(c, "orphan01-00")), original["orphan01-00"]) << c;
            fs::remove_all(container(c) + "/" + UNREFERENCED_FOLDER_NAME);
        }
    }
}

// Removing a container deletes the store's copy in it but never the pack files set aside
// there: they and the folders that hold them stay.
TEST_F(StoreConsistencyTest, RemovingAContainerKeepsItsSetAsideFiles) {
    for (const char* id : {"kept0001-00", "orphan01-00"}) put_pack(id, 200);
    put_catalog({"kept0001-00"});
    StoreHandler::CheckOptions remove;
    remove.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport moved;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &moved, remove), 0);
    ASSERT_EQ(moved.set_aside.size(), 3u);

    ASSERT_EQ(StoreHandler::delete_container(MAIN_STORE_ID, "2"), 0);
    EXPECT_EQ(tree_of(container(2)),
              (std::map<std::string, std::string>{
                  {"Unreferenced", "(folder)"},
                  {"Unreferenced/o", "(folder)"},
                  {"Unreferenced/o/or", "(folder)"},
                  {"Unreferenced/o/or/orp", "(folder)"},
                  {"Unreferenced/o/or/orp/orphan01-00.pck", original["orphan01-00"]}}));
}

// A folder that a damaged or forged store catalog names as a container, without the store's
// copy in it, is the user's: the check writes nothing into it and takes nothing out of it,
// not even a file at a pack's place, whatever the store's other copies hold.
TEST_F(StoreConsistencyTest, AFolderWithoutTheStoresCopyIsNeitherWrittenNorEmptied) {
    put_pack("kept0001-00", 200);
    put_catalog({"kept0001-00"});
    const std::string user = path("user-documents");
    const std::string look_alike = store_file_path(user, pack_file_name("zzzz0001-00"));
    fs::create_directories(fs::path(look_alike).parent_path());
    testsupport::write_file(look_alike, "the user's own file");
    testsupport::write_file(user + "/letter.txt", "a letter");
    xml& doc = StoreHandler::store_catalog();
    ASSERT_EQ(doc.add_element(0, "store_catalog/store[0]/container"), 0);
    ASSERT_EQ(doc.set_text(0, "store_catalog/store[0]/container[3]/path", user.c_str()), 0);
    const auto before = tree_of(user);

    for (const auto how : {StoreHandler::Unreferenced::report, StoreHandler::Unreferenced::remove}) {
        StoreHandler::CheckOptions options;
        options.unreferenced = how;
        options.thorough = true;
        StoreHandler::ConsistencyReport report;
        ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &report, options), 0);
        EXPECT_TRUE(report.unreferenced.empty());
        EXPECT_EQ(report.removed, 0);
        EXPECT_EQ(report.left_unlike, std::vector<int>{3});
        EXPECT_EQ(tree_of(user), before);
    }
    (void)doc.delete_element(0, "store_catalog/store[0]/container[3]");
}

// A container folder removed while the store is open (a disk pulled out, its mount point
// left empty) is never made again: writes, the catalog's save, the check and the close all
// find it unavailable, and the store's files land nowhere else.
TEST_F(StoreConsistencyTest, AContainerFolderRemovedWhileOpenIsNotMadeAgain) {
    put_pack("kept0001-00", 200);
    put_catalog({"kept0001-00"});
    fs::remove_all(container(1));
    put_pack("after001-00", 300);
    put_catalog({"kept0001-00", "after001-00"});
    EXPECT_EQ(StoreHandler::commit_pending(), 0);
    EXPECT_EQ(StoreHandler::save_store_catalog(), 0);
    StoreHandler::CheckOptions remove;
    remove.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport report;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &report, remove), 0);
    EXPECT_EQ(report.left_unlike, std::vector<int>{1});
    EXPECT_TRUE(StoreHandler::write_missed());
    StoreHandler::close_store_catalog();
    EXPECT_FALSE(fs::exists(container(1)));
    EXPECT_TRUE(fs::is_empty(fs::path(container(1)).parent_path()));
    for (int c : {0, 2})
        EXPECT_EQ(testsupport::read_file(pack_file(c, "after001-00")), original["after001-00"]) << c;
}

}  // namespace
