// Rights and the quota of the pack and folder commands: a table of what a user with
// reading, writing and no rights on folders may do, and the quota test's arithmetic.
#include "codec/document_file.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/engine_errors.h"
#include "engine/store/coffer_quota.h"
#include "engine/store/pack_handoff.h"
#include "tests/engine/pack_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pack_test::Session;

// Fixture whose helpers create folders and packs through engine sessions and return their ids,
// while set_rights edits the authent database in memory so that sessions opened afterwards are
// checked against those rights.
class PackRightsTest : public pack_test::PackEngineTest {
protected:
    // The returned id is whatever new_folder wrote into it; a failed creation is reported with the
    // requested path.
    std::string folder(Session& s, const std::string& where) {
        std::string id;
        EXPECT_EQ(new_folder(s, where, info_file("f", "F"), &id), 0) << where;
        return id;
    }
    std::string pack(Session& s, const std::string& where, std::size_t bytes = 10) {
        // The id is read before new_pack is sent and returned as the new pack's id, so this relies
        // on next_id naming the id the store gives the next element; reading it after the call
        // would not.
        const std::string id = next_id();
        // The pack's content is `bytes` copies of 'p', ten by default; the quota test passes
        // 1,500,000 to fill most of a megabyte and more.
        EXPECT_EQ(new_pack(s, where, make_pack("p.pck", std::string(bytes, 'p')), info_file("i", "I")), 0)
            << where;
        return id;
    }
    // The user becomes a plain member (no admin right) with these rights.
    static void set_rights(const std::string& user_id, const std::string& coffer_right,
                           const std::vector<std::pair<std::string, std::string>>& pack_rights) {
        // Every user_rights entry with a matching user_id is changed; if none matches, nothing is
        // changed and no failure is reported.
        xml& db = AuthentModule::database();
        for (xml::node* e : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights")) {
            if (xml_nodes::child_text(e, "user_id") != user_id) continue;
            ASSERT_EQ(xml_nodes::set_child_text(db, e, "admin_right", "no"), 0);
            ASSERT_EQ(xml_nodes::set_child_text(db, e, "coffer_right", coffer_right), 0);
            // Pack rights are appended, and the entries already there are kept, so calling this
            // twice with the same pack id leaves two entries for it.
            for (const auto& [id, right] : pack_rights) {
                xml::node* r = xml_nodes::add(db, e, "pack_right");
                ASSERT_EQ(xml_nodes::set_child_text(db, r, "pack_id", id), 0);
                ASSERT_EQ(xml_nodes::set_child_text(db, r, "right", right), 0);
            }
        }
    }
};

// Shows that a "-" on a folder bars everything below it, even a subfolder where the user holds
// "w", and that a "r" folder allows reading and copying out but no change.
TEST_F(PackRightsTest, WhatAUserMayDoByTheRightsOnTheFolders) {
    Session s = admin();
    // r: alice may read; n: nothing; w below n: still nothing; top: everything.
    const std::string r = folder(s, "/");
    const std::string n = folder(s, "/");
    const std::string w = folder(s, "/" + n);
    const std::string in_r = pack(s, "/" + r);
    const std::string in_w = pack(s, "/" + n + "/" + w);
    const std::string top = pack(s, "/");
    // The rights are set only after the admin has built every element; with "w" on the coffer,
    // only the folder entries limit alice.
    set_rights(testsupport::STORE_USER_ID, "w", {{r, "r"}, {n, "-"}, {w, "w"}});
    Session a = alice();
    const std::string info = info_file("x", "X");
    const std::string file = make_pack("x.pck", "x");

    struct Case {
        const char* name;
        const char* command;
        authent_test::Fields fields;
        std::initializer_list<std::pair<const char*, std::string>> attachments;
        int code;
    };
    // Only the last three cases succeed; every other one must be refused with ENGINE_NO_RIGHT.
    const Case cases[] = {
        {"new pack in r",
         "new_pack",
         {{"path", "/" + r}},
         {{"pack", testsupport::temp_copy(file)}, {"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"new pack in w below n",
         "new_pack",
         {{"path", "/" + n + "/" + w}},
         {{"pack", testsupport::temp_copy(file)}, {"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"new folder in r",
         "new_directory",
         {{"path", "/" + r}},
         {{"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"rename r",
         "rename_directory",
         {{"pack_id", r}},
         {{"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"rename a pack in r",
         "rename_pack",
         {{"pack_id", in_r}},
         {{"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"replace a pack in r",
         "replace_pack",
         {{"pack_id", in_r}},
         {{"pack", testsupport::temp_copy(file)}, {"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"move a pack out of r", "move_pack", {{"pack_id", in_r}, {"path", "/"}}, {}, ENGINE_NO_RIGHT},
        {"move a pack into r", "move_pack", {{"pack_id", top}, {"path", "/" + r}}, {}, ENGINE_NO_RIGHT},
        {"move w out of n", "move_directory", {{"pack_id", w}, {"path", "/"}}, {}, ENGINE_NO_RIGHT},
        {"move a folder into r", "move_directory", {{"pack_id", n}, {"path", "/" + r}}, {}, ENGINE_NO_RIGHT},
        {"delete a pack in r", "delete_pack", {{"pack_id", in_r}}, {}, ENGINE_NO_RIGHT},
        {"delete r", "delete_directory", {{"pack_id", r}}, {}, ENGINE_NO_RIGHT},
        {"get a pack in w below n", "get_pack", {{"pack_id", in_w}}, {}, ENGINE_NO_RIGHT},
        {"copy a pack of w below n", "copy_pack", {{"pack_id", in_w}, {"path", "/"}}, {}, ENGINE_NO_RIGHT},
        {"copy a pack into r", "copy_pack", {{"pack_id", top}, {"path", "/" + r}}, {}, ENGINE_NO_RIGHT},
        // A path that leaves out n names w all the same: the right is asked along the
        // catalog's path of w, through n.
        {"new pack in w by a path without n",
         "new_pack",
         {{"path", "/" + w}},
         {{"pack", testsupport::temp_copy(file)}, {"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"backup file in w by a path without n",
         "backup_file",
         {{"path", "/" + w}},
         {{"pack", testsupport::temp_copy(file)}, {"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"new folder in w by a path without n",
         "new_directory",
         {{"path", "/" + w}},
         {{"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"copy a pack into w by a path without n",
         "copy_pack",
         {{"pack_id", top}, {"path", "/" + w}},
         {},
         ENGINE_NO_RIGHT},
        {"move a pack into w by a path without n",
         "move_pack",
         {{"pack_id", top}, {"path", "/" + w}},
         {},
         ENGINE_NO_RIGHT},
        {"move a folder into w by a path without n",
         "move_directory",
         {{"pack_id", r}, {"path", "/" + w}},
         {},
         ENGINE_NO_RIGHT},
        {"new pack in w by a path through r",
         "new_pack",
         {{"path", "/" + r + "/" + w}},
         {{"pack", testsupport::temp_copy(file)}, {"pack_info", testsupport::temp_copy(info)}},
         ENGINE_NO_RIGHT},
        {"get a pack in r", "get_pack", {{"pack_id", in_r}}, {}, 0},
        {"copy a pack of r to the top", "copy_pack", {{"pack_id", in_r}, {"path", "/"}}, {}, 0},
        {"new pack at the top",
         "new_pack",
         {{"path", "/"}},
         {{"pack", testsupport::temp_copy(file)}, {"pack_info", testsupport::temp_copy(info)}},
         0},
    };
    // Baseline count; two of the successful cases add an element (the copy to the top and the new
    // pack at the top) and get_pack adds none, which gives elements + 2 at the end.
    std::size_t elements = stored_ids().size();
    for (const Case& c : cases) {
        const std::size_t before = stored_ids().size();
        EXPECT_EQ(send(a, c.command, c.fields, c.attachments), c.code) << c.name;
        // Only refusals are held to an unchanged count, since a successful case may add an
        // element.
        if (c.code) {
            EXPECT_EQ(stored_ids().size(), before) << c.name;
        }
    }
    EXPECT_STORE_AGREES();
    EXPECT_EQ(stored_ids().size(), elements + 2);
    // The refused moves left every path as it was: in_r is still in r, w in n, and r and top at
    // the top.
    EXPECT_EQ(stored_catalog().at(in_r).path, "/" + r);
    EXPECT_EQ(stored_catalog().at(w).path, "/" + n);
    EXPECT_EQ(stored_catalog().at(top).path, "/");
    EXPECT_EQ(stored_catalog().at(r).path, "/");
}

// A pack handed over in memory is asked for with the same right as one attached as a file.
TEST_F(PackRightsTest, APackIsHandedInMemoryOnlyWhereItMayBeRead) {
    Session s = admin();
    const std::string r = folder(s, "/");
    const std::string n = folder(s, "/");
    const std::string in_r = pack(s, "/" + r);
    const std::string in_n = pack(s, "/" + n);
    set_rights(testsupport::STORE_USER_ID, "w", {{r, "r"}, {n, "-"}});
    Session a = alice();
    std::string bytes;
    // The handoff is offered before the request. After the refused get nothing was handed, so take
    // fails and bytes stays empty; after the allowed get the bytes are there.
    StoreModule::offer_pack_handoff(in_n);
    EXPECT_EQ(send(a, "get_pack", {{"pack_id", in_n}}), ENGINE_NO_RIGHT);
    EXPECT_FALSE(StoreModule::take_handed_pack(in_n, bytes));
    EXPECT_TRUE(bytes.empty());
    StoreModule::offer_pack_handoff(in_r);
    EXPECT_EQ(send(a, "get_pack", {{"pack_id", in_r}}), 0);
    EXPECT_TRUE(StoreModule::take_handed_pack(in_r, bytes));
    EXPECT_FALSE(bytes.empty());
}

TEST_F(PackRightsTest, ADestinationGetsTheCatalogsPathOfItsFolder) {
    Session s = admin();
    const std::string n = folder(s, "/");
    const std::string w = folder(s, "/" + n);
    const std::string other = folder(s, "/");
    const std::string top = pack(s, "/");
    // Named by a short path, or by a path through another folder: the elements land in w
    // with w's own full path, never with the one the request made up.
    const std::string in_w = pack(s, "/" + w);
    // The path runs through "other", but sub lands in w, which is also why "other" can later be
    // moved into w.
    const std::string sub = folder(s, "/" + other + "/" + w);
    ASSERT_EQ(send(s, "move_pack", {{"pack_id", top}, {"path", "/" + w}}), 0);
    ASSERT_EQ(send(s, "move_directory", {{"pack_id", other}, {"path", "/" + w}}), 0);
    // Every element moved or created into w must carry "/n/w" as its stored path.
    const std::string full_w = "/" + n + "/" + w;
    EXPECT_EQ(stored_catalog().at(in_w).path, full_w);
    EXPECT_EQ(stored_catalog().at(sub).path, full_w);
    EXPECT_EQ(stored_catalog().at(top).path, full_w);
    EXPECT_EQ(stored_catalog().at(other).path, full_w);
    EXPECT_STORE_AGREES();
}

TEST_F(PackRightsTest, AWriterCannotLockTheAdministratorOutOfAFolder) {
    // Alice becomes a plain writer with no folder entries, so the folder and pack she creates are
    // hers to change.
    set_rights(testsupport::STORE_USER_ID, "w", {});
    Session a = alice();
    const std::string n = folder(a, "/");
    const std::string inside = pack(a, "/" + n);
    // The administrator's right on n as a marked "pack_right" entry.
    auto admin_right_file = [&](const char* right) {
        xml doc;
        const std::string text = std::string("<pack_right><user __different__=\"yes\"><user_id>") +
                                 testsupport::STORE_ADMIN_ID + "</user_id><right>" + right +
                                 "</right></user></pack_right>";
        EXPECT_EQ(doc.parse(nullptr, text.c_str()), 0);
        std::string file;
        EXPECT_EQ(make_temp_file_name(file), 0);  // the engine takes attachments from its own folder
        EXPECT_EQ(xml_save_to_encrypted_file(doc, 0, file.c_str(), DOC_ENCRYPTED, nullptr), 0);
        return file;
    };
    // A writer may set it (the right is stored), but it binds no administrator.
    ASSERT_EQ(send(a, "modify_directory_right", {{"pack_id", n}, {"path", "/"}},
                   {{"pack_right", admin_right_file("-")}}),
              0);
    // Despite the stored "-", the admin still sees the folder and its pack in the catalog and may
    // read the pack.
    Session s = admin();
    ASSERT_EQ(send(s, "get_coffer_catalog", {}), 0);
    const std::vector<std::string> seen = attached_ids();
    EXPECT_NE(std::find(seen.begin(), seen.end(), n), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), inside), seen.end());
    EXPECT_EQ(send(s, "get_pack", {{"pack_id", inside}}), 0);
    // The administrator may change the folder's rights...
    EXPECT_EQ(send(s, "modify_directory_right", {{"pack_id", n}, {"path", "/"}},
                   {{"pack_right", admin_right_file("r")}}),
              0);
    // Alice sets "-" again after the admin's "r", so the delete below runs against the lock.
    ASSERT_EQ(send(a, "modify_directory_right", {{"pack_id", n}, {"path", "/"}},
                   {{"pack_right", admin_right_file("-")}}),
              0);
    // ...and delete it with everything in it.
    EXPECT_EQ(send(s, "delete_directory", {{"pack_id", n}}), 0);
    EXPECT_EQ(stored_catalog().count(n), 0u);
    EXPECT_EQ(stored_catalog().count(inside), 0u);
    EXPECT_STORE_AGREES();
}

// 6,000,000 + 3,000,000 = 9,000,000 bytes; 9,000,000 − 8 × 1,048,576 = 611,392. The remainders of
// all sizes are added before dividing, so used is the floor of the byte total in MB.
TEST(CofferQuota, MegabytesAreCountedWithTheCarry) {
    // Packs of 6,000,000 and 3,000,000 bytes are 8 MB and 611,392 bytes.
    xml catalog;
    ASSERT_EQ(catalog.create(nullptr, "coffer_catalog"), 0);
    xml::node* packs[2];
    const char* sizes[] = {"6000000", "3000000"};
    for (int i = 0; i < 2; ++i) {
        packs[i] = xml_nodes::add(catalog, catalog.root(), "pack");
        ASSERT_EQ(xml_nodes::set_child_text(catalog, packs[i], "pack_type", "pack"), 0);
        ASSERT_EQ(xml_nodes::set_child_text(catalog, packs[i], "size", sizes[i]), 0);
    }
    // A folder entry with no size is in the catalog as well; every case's number comes out as if
    // it counted nothing.
    xml::node* folder = xml_nodes::add(catalog, catalog.root(), "pack");
    ASSERT_EQ(xml_nodes::set_child_text(catalog, folder, "pack_type", "folder"), 0);
    struct Case {
        uint64_t added;
        uint64_t used;
        bool refused_at_10;
    };
    // Worked: 9,000,000 + 2,000,000 = 11,000,000 bytes, 10.49 MB, so 10 is used and that equals
    // the quota without exceeding it; 11,600,000 bytes is 11.06 MB, so 11 is used and refused.
    const Case cases[] = {
        {0, 8, false},
        {1000000, 9, false},
        {2000000, 10, false},
        {2600000, 11, true},
        // 64-bit sizes: no wrap at 4 GB.
        {(4ULL << 30) + 1, 8 + 4096, true},
    };
    // A quota of 0 means no limit, so it never refuses, whatever is used.
    for (const Case& c : cases) {
        const uint64_t used = StoreModule::used_megabytes(catalog.root(), c.added);
        EXPECT_EQ(used, c.used) << c.added;
        EXPECT_EQ(StoreModule::quota_exceeded(10, used), c.refused_at_10) << c.added;
        EXPECT_FALSE(StoreModule::quota_exceeded(0, used)) << "no quota";
    }
    // A replaced pack's own old size is not counted.
    EXPECT_EQ(StoreModule::used_megabytes(catalog.root(), 2600000, packs[0]), 5u);
    // A size of 2^64 - 1 in a catalog does not wrap the sum.
    ASSERT_EQ(xml_nodes::set_child_text(catalog, packs[1], "size", "18446744073709551615"), 0);
    // (2^64 − 1) bytes is 17,592,186,044,415 MB with 1,048,575 left over; packs[0] is 5 MB with
    // 757,120 left over; the two remainders add up to one more MB.
    EXPECT_EQ(StoreModule::used_megabytes(catalog.root(), 0), 5 + 17592186044415ULL + 1);
}

TEST_F(PackRightsTest, TheQuotaComesFromTheDatabaseNotFromTheRequest) {
    Session s = admin();
    const std::string first = pack(s, "/", 1500000);
    const std::string second = make_pack("second.pck", std::string(700000, 's'));
    // Writes the coffer's quota, in megabytes, straight into the authent database; only that value
    // is checked, never the request's coffer_quota field.
    auto set_quota = [](const char* megabytes) {
        xml& db = AuthentModule::database();
        xml::node* coffer = xml_nodes::find_by_child(xml_nodes::child(db.root(), "coffers"), "coffer",
                                                     "coffer_id", testsupport::STORE_COFFER_ID);
        ASSERT_NE(coffer, nullptr);
        ASSERT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_quota", megabytes), 0);
    };
    // 1 MB: the second pack would take the coffer over it, whatever the request says.
    set_quota("1");
    // The request's quota "0" would mean no limit, but the database's 1 MB holds: 1,500,000 +
    // 700,000 bytes comes to 2 MB.
    EXPECT_EQ(send(s, "new_pack", {{"path", "/"}, {"coffer_quota", "0"}},
                   {{"pack", testsupport::temp_copy(second)},
                    {"pack_info", testsupport::temp_copy(info_file("i", "I"))}}),
              ENGINE_QUOTA_EXCEEDED);
    // A request quota of 1000 does not lift the limit either: without the old size, the
    // 2,200,000-byte replacement is still 2 MB.
    EXPECT_EQ(send(s, "replace_pack", {{"pack_id", first}, {"coffer_quota", "1000"}},
                   {{"pack", testsupport::temp_copy(make_pack("third.pck", std::string(2200000, 't')))},
                    {"pack_info", testsupport::temp_copy(info_file("i", "I"))}}),
              ENGINE_QUOTA_EXCEEDED);
    // Both refusals left the store with only the first pack.
    EXPECT_EQ(stored_ids().size(), 1u);
    // Replacing the pack by one of the same size does not count its old size twice.
    EXPECT_EQ(send(s, "replace_pack", {{"pack_id", first}},
                   {{"pack", testsupport::temp_copy(make_pack("same.pck", std::string(1000000, 'q')))},
                    {"pack_info", testsupport::temp_copy(info_file("i", "I"))}}),
              0);
    // A copy is not held to the quota.
    EXPECT_EQ(send(s, "copy_pack", {{"pack_id", first}, {"path", "/"}}), 0);
    // With 3 MB, the first pack, its copy and the 700,000-byte pack stay below the limit, while
    // the request's "1" is ignored.
    set_quota("3");
    EXPECT_EQ(send(s, "new_pack", {{"path", "/"}, {"coffer_quota", "1"}},
                   {{"pack", testsupport::temp_copy(second)},
                    {"pack_info", testsupport::temp_copy(info_file("i", "I"))}}),
              0);
    // first, its copy and the second pack.
    EXPECT_EQ(stored_ids().size(), 3u);
    EXPECT_STORE_AGREES();
}

// A coffer right of "r", "-" or empty forbids creating and deleting, whatever the folder rights
// are.
TEST_F(PackRightsTest, AReaderOfTheCofferChangesNothing) {
    Session s = admin();
    const std::string top = pack(s, "/");
    struct Case {
        const char* coffer_right;
        int code;
    };
    // "r" and "-" on the coffer, and a rights entry without any coffer right.
    for (const Case& c :
         {Case{"r", ENGINE_NO_RIGHT}, Case{"-", ENGINE_NO_RIGHT}, Case{"", ENGINE_NO_RIGHT}}) {
        // Each pass rewrites only the coffer right; the session is opened after it so that the new
        // right applies.
        set_rights(testsupport::STORE_USER_ID, c.coffer_right, {});
        Session a = alice();
        EXPECT_EQ(new_pack(a, "/", make_pack("x.pck", "x"), info_file("i", "I")), c.code) << c.coffer_right;
        EXPECT_EQ(send(a, "new_directory", {{"path", "/"}}), c.code) << c.coffer_right;
        EXPECT_EQ(send(a, "delete_pack", {{"pack_id", top}}), c.code) << c.coffer_right;
    }
    // With "r" on the coffer, reading is still allowed.
    set_rights(testsupport::STORE_USER_ID, "r", {});
    Session a = alice();
    EXPECT_EQ(send(a, "get_pack", {{"pack_id", top}}), 0);
    // Every delete was refused, so top is still the only element.
    EXPECT_EQ(stored_ids(), std::vector<std::string>{top});
    EXPECT_STORE_AGREES();
}

}  // namespace
