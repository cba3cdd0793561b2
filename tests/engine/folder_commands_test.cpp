// The folder commands end to end on a store of three containers: new folders and their
// depth limit, moves (and the moves that are refused), deletion with the packs inside and
// the chains a user may not write; the stored catalog and the container files are checked
// to agree after every step.
#include "core/error_codes.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/containers/container_faults.h"
#include "engine/engine_errors.h"
#include "engine/store/store_layout.h"
#include "tests/engine/pack_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using pack_test::Session;

class FolderCommandsTest : public pack_test::PackEngineTest {
protected:
    // Makes a folder and returns its id.
    std::string folder(Session& s, const std::string& where) {
        std::string id;
        EXPECT_EQ(new_folder(s, where, info_file("f", "F"), &id), 0) << where;
        return id;
    }
    std::string pack(Session& s, const std::string& where) {
        const std::string id = next_id();
        EXPECT_EQ(new_pack(s, where, make_pack("p.pck", "pack in " + where), info_file("i", "I")), 0)
            << where;
        return id;
    }
    std::map<std::string, std::string> paths() {
        std::map<std::string, std::string> out;
        for (const auto& [id, e] : stored_catalog()) out[id] = e.path;
        return out;
    }
    // Alice as a plain member (no admin right, whom pack rights bind): her coffer right, and
    // pack rights added to hers.
    static void add_alice_rights(const std::string& coffer_right,
                                 const std::vector<std::pair<std::string, std::string>>& pack_rights) {
        xml& db = AuthentModule::database();
        for (xml::node* e : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights")) {
            if (xml_nodes::child_text(e, "user_id") != testsupport::STORE_USER_ID) continue;
            ASSERT_EQ(xml_nodes::set_child_text(db, e, "admin_right", "no"), 0);
            ASSERT_EQ(xml_nodes::set_child_text(db, e, "coffer_right", coffer_right), 0);
            for (const auto& [id, right] : pack_rights) {
                xml::node* r = xml_nodes::add(db, e, "pack_right");
                ASSERT_EQ(xml_nodes::set_child_text(db, r, "pack_id", id), 0);
                ASSERT_EQ(xml_nodes::set_child_text(db, r, "right", right), 0);
            }
        }
    }
};

TEST_F(FolderCommandsTest, NewFolderAnswersItsIdAndNestsAtMostThirteenLevels) {
    Session s = admin();
    std::string where = "/";
    std::string id;
    ASSERT_EQ(new_folder(s, where, info_file("f", "NAME"), &id), 0);
    EXPECT_EQ(attachment_types(), std::vector<std::string>{"coffer_catalog"});
    auto catalog = stored_catalog();
    ASSERT_EQ(catalog.count(id), 1u);
    EXPECT_EQ(catalog.at(id).type, "folder");
    EXPECT_EQ(catalog.at(id).path, "/");
    EXPECT_EQ(catalog.at(id).info, "NAME");
    EXPECT_EQ(catalog.at(id).size, "");
    where = "/" + id;
    // Paths of 1 to 12 "/" take a new folder; one of 13 does not.
    for (int depth = 2; depth <= 12; ++depth) {
        ASSERT_EQ(new_folder(s, where, info_file("f", "F"), &id), 0) << depth;
        where += "/" + id;
    }
    EXPECT_EQ(new_folder(s, where, info_file("f", "F")), 0);
    where += "/" + text("Envelope/Body/return/pack_id");
    EXPECT_EQ(new_folder(s, where, info_file("f", "F")), ENGINE_INTERNAL_ERROR);
    EXPECT_EQ(stored_catalog().size(), 13u);
    EXPECT_EQ(new_folder(s, "/zzzzzzzz-00", info_file("f", "F")), ENGINE_NO_DIRECTORY);
    EXPECT_STORE_AGREES();
}

TEST_F(FolderCommandsTest, MoveCarriesEverythingInsideAndBack) {
    Session s = admin();
    const std::string x = folder(s, "/");
    const std::string a = folder(s, "/");
    const std::string b = folder(s, "/" + a);
    const std::string p = pack(s, "/" + a + "/" + b);
    const std::string q = pack(s, "/" + a);
    const std::string outside = pack(s, "/");
    const std::string pack_file = container_bytes(0, pack_file_name(p));

    ASSERT_EQ(send(s, "move_directory", {{"pack_id", a}, {"path", "/" + x}}), 0);
    auto moved = paths();
    EXPECT_EQ(moved[a], "/" + x);
    EXPECT_EQ(moved[b], "/" + x + "/" + a);
    EXPECT_EQ(moved[p], "/" + x + "/" + a + "/" + b);
    EXPECT_EQ(moved[q], "/" + x + "/" + a);
    EXPECT_EQ(moved[outside], "/");
    EXPECT_EQ(container_bytes(0, pack_file_name(p)), pack_file);
    EXPECT_STORE_AGREES();

    ASSERT_EQ(send(s, "move_directory", {{"pack_id", a}, {"path", "/"}}), 0);
    auto back = paths();
    EXPECT_EQ(back[a], "/");
    EXPECT_EQ(back[b], "/" + a);
    EXPECT_EQ(back[p], "/" + a + "/" + b);
    EXPECT_EQ(back[q], "/" + a);
    EXPECT_STORE_AGREES();

    // Between two folders that are not the top.
    const std::string y = folder(s, "/" + x);
    ASSERT_EQ(send(s, "move_directory", {{"pack_id", b}, {"path", "/" + x + "/" + y}}), 0);
    EXPECT_EQ(paths()[p], "/" + x + "/" + y + "/" + b);
    ASSERT_EQ(send(s, "move_directory", {{"pack_id", b}, {"path", "/" + a}}), 0);
    EXPECT_EQ(paths()[p], "/" + a + "/" + b);
    EXPECT_STORE_AGREES();
}

TEST_F(FolderCommandsTest, RefusedMovesChangeNothing) {
    Session s = admin();
    const std::string a = folder(s, "/");
    const std::string b = folder(s, "/" + a);
    const std::string p = pack(s, "/" + a + "/" + b);
    // Two chains of 13 levels: the one moved under the other would get paths longer than
    // a request can name.
    std::string deep_a = "/";
    std::string deep_b = "/";
    std::string top_b;
    for (int i = 0; i < 13; ++i) {
        deep_a += (i ? "/" : "") + folder(s, deep_a);
        const std::string id = folder(s, deep_b);
        if (i == 0) top_b = id;
        deep_b += (i ? "/" : "") + id;
    }
    const auto before = paths();
    struct Case {
        const char* name;
        std::string folder;
        std::string destination;
        int code;
    };
    const Case cases[] = {
        {"into itself", a, "/" + a, ENGINE_INVALID_DESTINATION},
        {"below itself", a, "/" + a + "/" + b, ENGINE_INVALID_DESTINATION},
        {"below itself, no leading slash", a, a + "/" + b, ENGINE_INVALID_DESTINATION},
        // The destination is b wherever the request says it lies: below a all the same.
        {"below itself, by a path that leaves it out", a, "/" + b, ENGINE_INVALID_DESTINATION},
        {"too deep", top_b, deep_a, ENGINE_INVALID_DESTINATION},
        {"a pack is no folder", p, "/", ENGINE_NO_DIRECTORY},
        {"no such folder", "zzzzzzzz-00", "/", ENGINE_NO_DIRECTORY},
        {"destination no folder", b, "/" + p, ENGINE_NO_DIRECTORY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(send(s, "move_directory", {{"pack_id", c.folder}, {"path", c.destination}}), c.code)
            << c.name;
    EXPECT_EQ(paths(), before);
    EXPECT_STORE_AGREES();
    // A shorter chain fits where the long one did not.
    ASSERT_EQ(send(s, "move_directory", {{"pack_id", a}, {"path", deep_a}}), 0);
    EXPECT_EQ(paths()[p], deep_a + "/" + a + "/" + b);
    EXPECT_STORE_AGREES();
}

TEST_F(FolderCommandsTest, DeleteTakesThePacksInsideAndGivesTheirSpaceBack) {
    Session s = admin();
    const std::string d = folder(s, "/");
    const std::string e = folder(s, "/" + d);
    const std::string p1 = pack(s, "/" + d);
    const std::string p2 = pack(s, "/" + d + "/" + e);
    const std::string keep = pack(s, "/");
    const int64_t free_before = store_free_bytes();
    const int64_t catalog_before = static_cast<int64_t>(
        container_bytes(0, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)).size());
    const int64_t packs = static_cast<int64_t>(container_bytes(0, pack_file_name(p1)).size() +
                                               container_bytes(0, pack_file_name(p2)).size());

    EXPECT_EQ(send(s, "delete_directory", {{"pack_id", p1}}), ENGINE_NO_DIRECTORY);
    ASSERT_EQ(send(s, "delete_directory", {{"pack_id", d}}), 0);
    EXPECT_EQ(attachment_types(), std::vector<std::string>{"coffer_catalog"});
    EXPECT_EQ(stored_ids(), std::vector<std::string>{keep});
    for (const std::string& id : {p1, p2})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(container_bytes(i, pack_file_name(id)), "") << id << " " << i;
    const int64_t catalog_after = static_cast<int64_t>(
        container_bytes(0, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)).size());
    EXPECT_EQ(store_free_bytes() - free_before, packs + catalog_before - catalog_after);
    EXPECT_STORE_AGREES();
}

TEST_F(FolderCommandsTest, DeleteKeepsWhatTheUserMayNotWriteWithItsChain) {
    Session s = admin();
    // d holds: x/y/locked (a pack alice may only read), z/free, open (a folder alice may
    // write), ro (a folder alice may only read, with a pack inside), loose (a pack).
    const std::string d = folder(s, "/");
    const std::string x = folder(s, "/" + d);
    const std::string y = folder(s, "/" + d + "/" + x);
    const std::string locked = pack(s, "/" + d + "/" + x + "/" + y);
    const std::string y_free = pack(s, "/" + d + "/" + x + "/" + y);
    const std::string z = folder(s, "/" + d);
    const std::string z_pack = pack(s, "/" + d + "/" + z);
    const std::string ro = folder(s, "/" + d);
    const std::string ro_sub = folder(s, "/" + d + "/" + ro);
    const std::string ro_pack = pack(s, "/" + d + "/" + ro + "/" + ro_sub);
    const std::string loose = pack(s, "/" + d);
    const std::string outside = pack(s, "/");
    add_alice_rights("w", {{locked, "r"}, {ro, "r"}});

    Session alice_session = alice();
    ASSERT_EQ(send(alice_session, "delete_directory", {{"pack_id", d}}), 0);
    const auto left = paths();
    std::vector<std::string> ids;
    for (const auto& [id, path] : left) ids.push_back(id);
    std::vector<std::string> expected = {d, x, y, locked, ro, ro_sub, ro_pack, outside};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    for (const std::string& id : {y_free, z_pack, loose})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(container_bytes(i, pack_file_name(id)), "") << id;
    EXPECT_STORE_AGREES();

    // Without the write right on the folder itself nothing goes.
    add_alice_rights("w", {{d, "r"}});
    EXPECT_EQ(send(alice_session, "delete_directory", {{"pack_id", d}}), ENGINE_NO_RIGHT);
    EXPECT_EQ(stored_ids().size(), expected.size());
}

TEST_F(FolderCommandsTest, AFailedSaveKeepsThePackFiles) {
    Session s = admin();
    const std::string d = folder(s, "/");
    const std::string p = pack(s, "/" + d);
    // The catalog's write fails in all three containers.
    container_faults::fail_nth(container_faults::RENAME, 1, 3);
    EXPECT_EQ(send(s, "delete_directory", {{"pack_id", d}}), ERR_RENAME);
    container_faults::reset();
    for (int i = 0; i < 3; ++i) EXPECT_NE(container_bytes(i, pack_file_name(p)), "");
    EXPECT_EQ(stored_catalog().count(p), 1u);
    EXPECT_STORE_AGREES();
}

}  // namespace
