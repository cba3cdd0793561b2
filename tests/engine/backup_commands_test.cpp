// The backup requests end to end through real request files on a real store of three
// containers: definitions kept whole, an init list replayed, files received without a
// catalog save, and the one save at the end.
#include "codec/document_file.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/attachment_handoff.h"
#include "engine/authent/authent_module.h"
#include "engine/containers/container_faults.h"
#include "engine/engine_errors.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/engine/pack_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using pack_test::Session;

const std::string DEFS = backup_definitions_file_name(testsupport::STORE_COFFER_ID);

class BackupCommandsTest : public pack_test::PackEngineTest {
protected:
    std::string encrypted(const std::string& name, const std::string& xml_text) {
        xml doc;
        EXPECT_EQ(doc.parse(nullptr, xml_text.c_str()), 0);
        EXPECT_EQ(xml_save_to_encrypted_file(doc, 0, path(name).c_str(), 2, nullptr), 0);
        return path(name);
    }
    bool attached(const char* type, const char* root, xml& doc) {
        const std::string file = attachment_file(type);
        return !file.empty() && xml_load_from_encrypted_file(doc, nullptr, file.c_str(), root, nullptr) == 0;
    }
    // Descriptors of this process open on container i's folder itself.
    int open_on_container(int i) const {
        const fs::path folder = fs::canonical(container(i));
        int n = 0;
        for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(fd.path(), ec) == folder) ++n;
        }
        return n;
    }
    static std::string item_text(xml& list, int index, const char* child) {
        const std::vector<xml::node*> items = xml_nodes::children(list.root(), "item");
        return index < static_cast<int>(items.size()) ? xml_nodes::child_text(items[index], child) : "<none>";
    }
};

TEST_F(BackupCommandsTest, DefinitionsAreKeptWholeAndNeverMistakenForMissing) {
    Session s = admin();
    xml defs;
    using namespace store_catalog_access;
    const std::string read_errors = container_path(0, 0) + "/read_errors";
    const int64_t errors_before = number(StoreHandler::store_catalog(), read_errors);
    ASSERT_EQ(send(s, "get_backup_defs", {}), 0);
    ASSERT_TRUE(attached("backup_defs", "backups", defs));
    EXPECT_EQ(defs.root()->first_child, nullptr);
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(fs::exists(container_file(c, DEFS)));
    // A coffer without definitions is no failed read of the primary container.
    EXPECT_EQ(number(StoreHandler::store_catalog(), read_errors), errors_before);

    const std::string file = encrypted("defs", "<backups><backup><name>docs</name></backup></backups>");
    ASSERT_EQ(send(s, "put_backup_defs", {}, {{"backup_defs", testsupport::temp_copy(file)}}), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(container_bytes(c, DEFS), testsupport::read_file(file)) << c;
    ASSERT_EQ(send(s, "get_backup_defs", {}), 0);
    EXPECT_EQ(testsupport::read_file(attachment_file("backup_defs")), testsupport::read_file(file));

    // The primary's copy lost: another container answers.
    fs::remove(container_file(0, DEFS));
    ASSERT_EQ(send(s, "get_backup_defs", {}), 0);
    EXPECT_EQ(testsupport::read_file(attachment_file("backup_defs")), testsupport::read_file(file));
    // Unreadable everywhere: an error, not an empty document the next save would write over.
    for (int c = 0; c < 3; ++c) testsupport::write_file(container_file(c, DEFS), "damaged");
    EXPECT_EQ(send(s, "get_backup_defs", {}), ERR_GET);

    EXPECT_EQ(send(s, "put_backup_defs", {}), ERR_BAD_DATA);
    EXPECT_EQ(send(s, "put_backup_defs", {}, {{"backup_defs", testsupport::temp_file_name()}}), ERR_BAD_DATA);
    EXPECT_EQ(send(s, "backup_init", {}), ERR_BAD_DATA);
    EXPECT_EQ(
        send(s, "backup_init", {}, {{"backup_init", testsupport::temp_copy(info_file("garbage", "<list"))}}),
        ERR_BAD_DATA);
}

TEST_F(BackupCommandsTest, ARunReplaysItsListReceivesItsFilesAndSavesOnceAtTheEnd) {
    Session s = admin();
    std::string old_folder;
    ASSERT_EQ(new_folder(s, "/", info_file("f", "old folder"), &old_folder), 0);
    const std::string old_pack = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("old.pck", "old"), info_file("i", "old pack")), 0);
    const std::string kept = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("kept.pck", "kept"), info_file("i", "kept pack")), 0);

    // Sorted by long title as the client sends it. The item below a pack being deleted finds
    // no parent: only folders are parents.
    const std::string list =
        encrypted("list",
                  "<list>"
                  "<item><command>new</command><pack_type>folder</pack_type><path>/</path>"
                  "<long_title>A</long_title><pack_info>info A</pack_info></item>"
                  "<item><command>new</command><pack_type>folder</pack_type><path></path>"
                  "<long_title>A\\B</long_title><pack_info>info B</pack_info></item>"
                  "<item><command>new</command><pack_type>pack</pack_type><path></path>"
                  "<long_title>A\\B\\f.txt</long_title></item>"
                  "<item><command>delete</command><pack_type>pack</pack_type><pack_id>" +
                      old_pack +
                      "</pack_id><long_title>Old</long_title></item>"
                      "<item><command>new</command><pack_type>folder</pack_type><path></path>"
                      "<long_title>Old\\Sub</long_title><pack_info>info S</pack_info></item>"
                      "<item><command>delete</command><pack_type>folder</pack_type><pack_id>" +
                      old_folder +
                      "</pack_id></item>"
                      "<item><command>keep</command><pack_type>pack</pack_type><pack_id>" +
                      kept +
                      "</pack_id><extra>carried</extra></item>"
                      "</list>");
    container_faults::reset();
    ASSERT_EQ(send(s, "backup_init", {}, {{"backup_init", testsupport::temp_copy(list)}}), 0);
    // The replayed changes write the catalog once (a synced copy in each of the three
    // containers), not once per item.
    EXPECT_EQ(container_faults::calls(container_faults::FSYNC), 3u);
    container_faults::reset();
    xml done;
    ASSERT_TRUE(attached("backup_init", "list", done));
    const std::string a = item_text(done, 0, "pack_id");
    const std::string b = item_text(done, 1, "pack_id");
    EXPECT_FALSE(a.empty());
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(item_text(done, 1, "path"), "/" + a);
    EXPECT_EQ(item_text(done, 4, "pack_id"), "");  // no parent: not made
    EXPECT_EQ(item_text(done, 6, "extra"), "carried");

    auto catalog = stored_catalog();
    EXPECT_EQ(catalog.count(old_pack), 0u);
    EXPECT_EQ(catalog.count(old_folder), 0u);
    EXPECT_EQ(catalog[a].path, "/");
    EXPECT_EQ(catalog[b].path, "/" + a);
    EXPECT_EQ(catalog[b].info, "info B");
    for (int c = 0; c < 3; ++c) EXPECT_EQ(container_bytes(c, pack_file_name(old_pack)), "") << c;

    // Files arrive without a save: the stored catalog is the same after each.
    const std::string where = "/" + a + "/" + b;
    const std::string before = container_bytes(0, coffer_catalog_file_name(testsupport::STORE_COFFER_ID));
    std::vector<std::string> added;
    for (int i = 0; i < 3; ++i) {
        added.push_back(next_id());
        ASSERT_EQ(send(s, "backup_file", {{"path", where}},
                       {{"pack", testsupport::temp_copy(
                                     make_pack("b" + std::to_string(i), std::string(10 + i, 'b')))},
                        {"pack_info", testsupport::temp_copy(info_file("bi", "file " + std::to_string(i)))}}),
                  0);
        EXPECT_TRUE(attachment_types().empty());
        EXPECT_EQ(container_bytes(0, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)), before);
    }
    // A file for a folder the requester may not write, or not owned by the coffer, is
    // refused as "new_pack" would be; the run goes on.
    EXPECT_EQ(send(s, "backup_file", {{"path", where}},
                   {{"pack", testsupport::temp_copy(make_pack("alien", "x", "Other"))},
                    {"pack_info", testsupport::temp_copy(info_file("bi", "x"))}}),
              ENGINE_ATTACHMENT_CORRUPTED);

    ASSERT_EQ(send(s, "backup_done", {}), 0);
    std::vector<std::string> types = attachment_types();
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"coffer_catalog", "store_catalog"}));
    catalog = stored_catalog();
    std::set<std::string> ids;
    for (const auto& [id, element] : catalog) ids.insert(id);
    std::set<std::string> expected = {a, b, kept};
    expected.insert(added.begin(), added.end());
    EXPECT_EQ(ids, expected);
    for (const std::string& id : added) {
        EXPECT_EQ(catalog[id].path, where);
        EXPECT_EQ(catalog[id].type, "pack");
    }
    const std::vector<std::string> view = attached_ids();
    EXPECT_EQ(std::set<std::string>(view.begin(), view.end()), expected);
    EXPECT_STORE_AGREES();
}

TEST_F(BackupCommandsTest, ARunsFilesFindTheirContainerFoldersOpenUntilAnotherRequestComes) {
    Session s = admin();
    auto send_file = [&](const std::string& body) {
        return send(s, "backup_file", {{"path", "/"}},
                    {{"pack", testsupport::temp_copy(make_pack("p", body))},
                     {"pack_info", testsupport::temp_copy(info_file("i", body))}});
    };
    ASSERT_EQ(send_file("first"), 0);
    // Between two files of a run the primary's folder is not opened again.
    EXPECT_EQ(open_on_container(0), 1);
    // The folder moved away and a copy put in its place meanwhile: the next file goes into
    // the folder at the container's path, not the one kept from before.
    const std::string moved = container(0) + ".moved";
    fs::rename(container(0), moved);
    fs::copy(moved, container(0), fs::copy_options::recursive);
    const std::string id = next_id();
    ASSERT_EQ(send_file("second"), 0);
    ASSERT_EQ(send(s, "backup_done", {}), 0);
    EXPECT_TRUE(fs::exists(container_file(0, pack_file_name(id))));
    EXPECT_FALSE(fs::exists(moved + container_file(0, pack_file_name(id)).substr(container(0).size())));
    // Any other request lets them go.
    EXPECT_EQ(open_on_container(0), 0);
    fs::remove_all(moved);
}

TEST_F(BackupCommandsTest, APackHandedOverInMemoryIsStoredAsItsBytesAndCheckedAsAFileWouldBe) {
    Session s = admin();
    const auto handed = [&](const std::string& pack_file, const std::string& info) {
        std::string name;
        EXPECT_EQ(make_temp_name_without_file(name), 0);
        attachment_handoff::hand(name, testsupport::read_file(pack_file));
        const int result =
            send(s, "backup_file", {{"path", "/"}},
                 {{"pack", name}, {"pack_info", testsupport::temp_copy(info_file("i", info))}});
        // Nothing of it outlives the request, and it never was a file.
        EXPECT_FALSE(attachment_handoff::is_handed(name));
        EXPECT_FALSE(fs::exists(name));
        return result;
    };
    const std::string id = next_id();
    const std::string pack = make_pack("p", "in memory");
    ASSERT_EQ(handed(pack, "I"), 0);
    // Another owner's pack is refused as one in a file is.
    EXPECT_EQ(handed(make_pack("alien", "x", "Other"), "X"), ENGINE_ATTACHMENT_CORRUPTED);
    // Bytes handed under one name do not stand in for a file named otherwise.
    std::string name;
    ASSERT_EQ(make_temp_name_without_file(name), 0);
    attachment_handoff::hand(name, testsupport::read_file(make_pack("other", "other bytes")));
    const std::string from_file = next_id();
    const std::string file_pack = make_pack("f", "from the file");
    ASSERT_EQ(send(s, "backup_file", {{"path", "/"}},
                   {{"pack", testsupport::temp_copy(file_pack)},
                    {"pack_info", testsupport::temp_copy(info_file("i", "F"))}}),
              0);
    ASSERT_EQ(send(s, "backup_done", {}), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(container_bytes(c, pack_file_name(id)), testsupport::read_file(pack)) << c;
        EXPECT_EQ(container_bytes(c, pack_file_name(from_file)), testsupport::read_file(file_pack)) << c;
    }
    EXPECT_STORE_AGREES();
}

TEST_F(BackupCommandsTest, AFileIsHeldToTheCoffersQuotaFromTheDatabase) {
    Session s = admin();
    xml& db = AuthentModule::database();
    xml::node* coffer = xml_nodes::find_by_child(xml_nodes::child(db.root(), "coffers"), "coffer",
                                                 "coffer_id", testsupport::STORE_COFFER_ID);
    ASSERT_NE(coffer, nullptr);
    ASSERT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_quota", "1"), 0);
    // The request's own quota counts for nothing.
    const std::string big = make_pack("big.pck", std::string(2500000, 'b'));
    EXPECT_EQ(send(s, "backup_file", {{"path", "/"}, {"coffer_quota", "0"}},
                   {{"pack", testsupport::temp_copy(big)},
                    {"pack_info", testsupport::temp_copy(info_file("i", "I"))}}),
              ENGINE_QUOTA_EXCEEDED);
    ASSERT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_quota", "3"), 0);
    EXPECT_EQ(send(s, "backup_file", {{"path", "/"}, {"coffer_quota", "1"}},
                   {{"pack", testsupport::temp_copy(big)},
                    {"pack_info", testsupport::temp_copy(info_file("i", "I"))}}),
              0);
}

}  // namespace
