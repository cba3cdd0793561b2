// The consistency check on a real store of three containers whose packs have names in mixed
// letter case: missing, truncated and bit-flipped copies are repaired from a copy that
// passes its checksum, a good copy is never overwritten, and an intact store is checked from
// its listings alone.
#include "codec/document_file.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/store/store_handler.h"
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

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
        ASSERT_EQ(StoreHandler::put_store_file(local, id + ".pck"), 0);
        original[id] = testsupport::read_file(local);
    }
    // The desktop coffer's catalog names the packs.
    void put_catalog(const std::vector<std::string>& ids) {
        xml catalog;
        ASSERT_EQ(
            xml_load_from_encrypted_file(catalog, nullptr, container_file(0, "Cofferette-00.cfv").c_str(),
                                         "coffer_catalog", nullptr),
            0);
        for (const std::string& id : ids) {
            xml::node* pack = xml_nodes::add(catalog, catalog.root(), "pack");
            ASSERT_EQ(xml_nodes::set_child_text(catalog, pack, "pack_id", id), 0);
            ASSERT_EQ(xml_nodes::set_child_text(catalog, pack, "pack_type", "pack"), 0);
        }
        const std::string local = path("catalog.local");
        ASSERT_EQ(xml_save_to_encrypted_file(catalog, 0, local.c_str(), 2, nullptr), 0);
        ASSERT_EQ(StoreHandler::put_store_file(local, "Cofferette-00.cfv"), 0);
    }
    std::string pack_file(int c, const std::string& id) { return container_file(c, id + ".pck"); }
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

TEST_F(StoreConsistencyTest, AStoreWithoutItsDesktopCatalogYetIsCheckedWithoutPacks) {
    // The first-run setup loads the store before it writes the desktop catalog.
    for (int c = 0; c < 3; ++c) fs::remove(container_file(c, "Cofferette-00.cfv"));
    EXPECT_EQ(StoreHandler::check_store_consistency(nullptr), 0);
    // One that is there but unreadable everywhere fails the check.
    for (int c = 0; c < 3; ++c) testsupport::write_file(container_file(c, "Cofferette-00.cfv"), "broken");
    EXPECT_EQ(StoreHandler::check_store_consistency(nullptr), 1);
}

}  // namespace
