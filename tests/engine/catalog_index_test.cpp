// The index of an open coffer's catalog against a walk of the catalog after every kind of
// change the commands make (new, replaced, copied, moved, renamed and deleted packs and
// folders, a backup run's batch and files, a coffer closed and opened again), and the
// quota and folder answers the commands take from it.
#include "engine/store/catalog_index.h"
#include "codec/document_file.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/engine_errors.h"
#include "engine/store/coffers.h"
#include "tests/engine/pack_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace {

using pack_test::Session;

class CatalogIndexTest : public pack_test::PackEngineTest {
protected:
    // Whether the open coffer's index agrees with its catalog; false when it is not open.
    bool index_agrees() {
        unsigned short cursor = xml::NO_CURSOR;
        if (StoreModule::open_coffer(testsupport::STORE_COFFER_ID, &cursor)) return false;
        const bool agrees = StoreModule::catalog_index_agrees(cursor);
        StoreModule::coffers().close_cursor(cursor);
        return agrees;
    }
    std::string encrypted(const std::string& name, const std::string& xml_text) {
        xml doc;
        EXPECT_EQ(doc.parse(nullptr, xml_text.c_str()), 0);
        EXPECT_EQ(xml_save_to_encrypted_file(doc, 0, path(name).c_str(), 2, nullptr), 0);
        return path(name);
    }
    void set_quota(const char* megabytes) {
        xml& db = AuthentModule::database();
        xml::node* coffer = xml_nodes::find_by_child(xml_nodes::child(db.root(), "coffers"), "coffer",
                                                     "coffer_id", testsupport::STORE_COFFER_ID);
        ASSERT_NE(coffer, nullptr);
        ASSERT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_quota", megabytes), 0);
    }
};

TEST_F(CatalogIndexTest, TheIndexFollowsEveryChangeOfTheCatalog) {
    Session s = admin();
    std::string folder, inner;
    ASSERT_EQ(new_folder(s, "/", info_file("f", "F"), &folder), 0);
    ASSERT_EQ(new_folder(s, "/" + folder, info_file("g", "G"), &inner), 0);
    EXPECT_TRUE(index_agrees());
    const std::string inner_path = "/" + folder + "/" + inner;

    const std::string a = next_id();
    ASSERT_EQ(new_pack(s, inner_path, make_pack("a.pck", "aaaa"), info_file("i", "A")), 0);
    const std::string b = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("b.pck", "bb"), info_file("i", "B")), 0);
    EXPECT_TRUE(index_agrees());

    // The replaced pack's size changes in place.
    ASSERT_EQ(send(s, "replace_pack", {{"pack_id", b}},
                   {{"pack", testsupport::temp_copy(make_pack("b2.pck", std::string(3000, 'b')))},
                    {"pack_info", testsupport::temp_copy(info_file("i", "B2"))}}),
              0);
    EXPECT_TRUE(index_agrees());
    const std::string copy = next_id();
    ASSERT_EQ(send(s, "copy_pack", {{"pack_id", b}, {"path", "/" + folder}}), 0);
    ASSERT_EQ(send(s, "move_pack", {{"pack_id", a}, {"path", "/" + folder}}), 0);
    ASSERT_EQ(send(s, "move_directory", {{"pack_id", inner}, {"path", "/"}}), 0);
    ASSERT_EQ(send(s, "rename_pack", {{"pack_id", b}},
                   {{"pack_info", testsupport::temp_copy(info_file("r", "R"))}}),
              0);
    EXPECT_TRUE(index_agrees());
    // A destination is named by its last id: the moved folder is found at its new place.
    ASSERT_EQ(send(s, "move_pack", {{"pack_id", b}, {"path", inner_path}}), 0);
    EXPECT_EQ(stored_catalog().at(b).path, "/" + inner);
    ASSERT_EQ(send(s, "delete_pack", {{"pack_id", copy}}), 0);
    EXPECT_TRUE(index_agrees());
    EXPECT_EQ(send(s, "move_pack", {{"pack_id", copy}, {"path", "/"}}), ENGINE_NO_PACK);

    // A backup run: its list makes and deletes elements in one batch, its files arrive
    // without a save, and the end saves once.
    const std::string list =
        encrypted("list",
                  "<list>"
                  "<item><command>new</command><pack_type>folder</pack_type><path>/</path>"
                  "<long_title>N</long_title><pack_info>info N</pack_info></item>"
                  "<item><command>delete</command><pack_type>pack</pack_type><pack_id>" +
                      b + "</pack_id></item></list>");
    ASSERT_EQ(send(s, "backup_init", {}, {{"backup_init", testsupport::temp_copy(list)}}), 0);
    EXPECT_TRUE(index_agrees());
    std::set<std::string> run;
    for (int i = 0; i < 4; ++i) {
        run.insert(next_id());
        ASSERT_EQ(send(s, "backup_file", {{"path", "/" + folder}},
                       {{"pack", testsupport::temp_copy(
                                     make_pack("r" + std::to_string(i), std::string(100 * i, 'r')))},
                        {"pack_info", testsupport::temp_copy(info_file("ri", "run " + std::to_string(i)))}}),
                  0);
    }
    EXPECT_TRUE(index_agrees());
    ASSERT_EQ(send(s, "backup_done", {}), 0);
    EXPECT_TRUE(index_agrees());

    // The folder goes with what is in it; what went is no destination any more.
    ASSERT_EQ(send(s, "delete_directory", {{"pack_id", folder}}), 0);
    EXPECT_TRUE(index_agrees());
    EXPECT_EQ(send(s, "move_pack", {{"pack_id", *run.begin()}, {"path", "/"}}), ENGINE_NO_PACK);
    EXPECT_EQ(new_pack(s, "/" + folder, make_pack("c.pck", "c"), info_file("i", "C")), ENGINE_NO_DIRECTORY);

    // The catalog as written names exactly what is left, whatever order the elements had
    // in memory: folders before their contents.
    const std::vector<std::string> ids = stored_ids();
    const auto stored = stored_catalog();
    std::vector<std::string> full_paths;
    for (const std::string& id : ids) {
        const std::string& where = stored.at(id).path;
        std::string full = (where == "/" ? "" : where) + "/" + id;
        for (char& c : full) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        full_paths.push_back(full);
    }
    EXPECT_TRUE(std::is_sorted(full_paths.begin(), full_paths.end()));
    EXPECT_EQ(ids.size(), 2u);  // the moved folder and the run's new one
    EXPECT_EQ(std::count(ids.begin(), ids.end(), inner), 1);
    EXPECT_STORE_AGREES();

    // A coffer closed by its last logout and opened by the next login gets a new index.
    ASSERT_EQ(send(s, "logout", {}), 0);
    EXPECT_FALSE(index_agrees());  // not open
    Session again = admin();
    EXPECT_TRUE(index_agrees());
    const std::string d = next_id();
    ASSERT_EQ(new_pack(again, "/" + inner, make_pack("d.pck", "d"), info_file("i", "D")), 0);
    EXPECT_EQ(stored_catalog().at(d).path, "/" + inner);
    EXPECT_TRUE(index_agrees());
}

TEST_F(CatalogIndexTest, TheQuotaCountsThePacksAsTheyAreNow) {
    Session s = admin();
    set_quota("3");
    const std::string big = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("big.pck", std::string(2600000, 'b')), info_file("i", "I")), 0);
    // 2.6 MB and 1.7 MB more would make 4 whole MB.
    EXPECT_EQ(send(s, "backup_file", {{"path", "/"}},
                   {{"pack", testsupport::temp_copy(make_pack("m.pck", std::string(1700000, 'm')))},
                    {"pack_info", testsupport::temp_copy(info_file("i", "M"))}}),
              ENGINE_QUOTA_EXCEEDED);
    // A replaced pack counts with its new size only: 2.9 MB, not 5.5.
    ASSERT_EQ(send(s, "replace_pack", {{"pack_id", big}},
                   {{"pack", testsupport::temp_copy(make_pack("big2.pck", std::string(2900000, 'c')))},
                    {"pack_info", testsupport::temp_copy(info_file("i", "J"))}}),
              0);
    // 2.9 MB and 1.3 MB make 4 (with the old size it would have been 3.9).
    EXPECT_EQ(send(s, "backup_file", {{"path", "/"}},
                   {{"pack", testsupport::temp_copy(make_pack("n.pck", std::string(1300000, 'n')))},
                    {"pack_info", testsupport::temp_copy(info_file("i", "N"))}}),
              ENGINE_QUOTA_EXCEEDED);
    // Its space comes back when it goes.
    ASSERT_EQ(send(s, "delete_pack", {{"pack_id", big}}), 0);
    EXPECT_EQ(send(s, "backup_file", {{"path", "/"}},
                   {{"pack", testsupport::temp_copy(make_pack("m2.pck", std::string(2000000, 'm')))},
                    {"pack_info", testsupport::temp_copy(info_file("i", "M"))}}),
              0);
    EXPECT_TRUE(index_agrees());
}

}  // namespace
