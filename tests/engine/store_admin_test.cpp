// Stores and containers administered through real request files on a real store of three
// containers: who may send each command, the container lifecycle down to a restart on the
// new primary, and the refusals that keep folders and files safe.
#include "codec/document_file.h"
#include "codec/settings.h"
#include "core/text_ids.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/containers/container_faults.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "engine/store/store_module.h"
#include "tests/engine/pack_test_support.h"
#include "tests/support/command_runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using pack_test::Session;
using namespace store_catalog_access;

class StoreAdminTest : public pack_test::PackEngineTest {
protected:
    // Alice's rights on the coffer: the admin right and the coffer right.
    static void set_alice(bool admin, const std::string& coffer_right) {
        xml& db = AuthentModule::database();
        for (xml::node* e : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights")) {
            if (xml_nodes::child_text(e, "user_id") != testsupport::STORE_USER_ID) continue;
            ASSERT_EQ(xml_nodes::set_child_text(db, e, "admin_right", admin ? "true" : "false"), 0);
            ASSERT_EQ(xml_nodes::set_child_text(db, e, "coffer_right", coffer_right), 0);
        }
    }
    // A session of the administrator in one of the special coffers.
    Session special(const std::string& coffer_id) {
        xml& db = AuthentModule::database();
        xml::node* coffer = xml_nodes::add(db, xml_nodes::child(db.root(), "coffers"), "coffer");
        EXPECT_EQ(xml_nodes::set_child_text(db, coffer, "coffer_id", coffer_id), 0);
        xml::node* member = xml_nodes::add(db, coffer, "user");
        EXPECT_EQ(xml_nodes::set_child_text(db, member, "user_id", testsupport::STORE_ADMIN_ID), 0);
        EXPECT_EQ(login_ids(coffer_id, testsupport::STORE_ADMIN_ID,
                            code_for(testsupport::STORE_ADMIN_LOGIN, testsupport::STORE_ADMIN_PASSWORD)),
                  0);
        Session s;
        s.coffer_id = coffer_id;
        s.user_id = testsupport::STORE_ADMIN_ID;
        s.session_id = text("Envelope/Body/return/session_id");
        return s;
    }
    // In the temporary folder, where the engine takes attachments from.
    std::string document(const std::string&, const std::string& xml_text) {
        return testsupport::temp_file_with(xml_text);
    }
    std::string container_document(const std::string& folder) {
        return document("container.xml", "<container type=\"directory\"><path>" + folder +
                                             "</path><name>new</name></container>");
    }
    std::string store_document(const std::string& size, const std::vector<std::string>& folders,
                               const std::string& extra = "") {
        std::string text = "<store><name>second</name><store_size>" + size + "</store_size>" + extra;
        for (const std::string& f : folders)
            text += "<container type=\"directory\"><path>" + f + "</path></container>";
        return document("store.xml", text + "</store>");
    }
    xml& catalog() { return StoreHandler::store_catalog(); }
    std::string container_text(int store, int container, const char* child) {
        return store_catalog_access::text(catalog(), container_path(store, container) + "/" + child);
    }
    std::string primary_setting() {
        std::u16string value;
        EXPECT_EQ(settings_get_string(StoreHandler::PRIMARY_CONTAINER_SETTING, value), 0);
        return utf16_to_utf8(value);
    }
    // "diff -r" of two container folders; the store's lock file and open mark are the primary's alone.
    static std::string diff(const std::string& a, const std::string& b) {
        return testsupport::run_command("diff -r -x '" + std::string(STORE_LOCK_FILE) + "' -x '" +
                                        STORE_OPEN_MARKER + "' '" + a + "' '" + b + "' 2>&1")
            .output;
    }
};

TEST_F(StoreAdminTest, EachCommandIsServedOrRefusedByTheRequestersRights) {
    Session adm = admin();
    Session member = alice();
    Session op = special("operator");
    const std::string empty_defs = document("defs.xml", "<backups/>");

    struct Row {
        const char* command;
        authent_test::Fields fields;
        bool needs_admin;  // else the column below says
        bool reader_served;
        bool operator_served;
    };
    // Bodies that reach the handler and fail harmlessly there: only ENGINE_NO_RIGHT is the check's.
    const Row rows[] = {
        {"new_store", {}, true, false, false},
        {"modify_store", {{"store_id", "zz"}, {"store_name", "x"}}, true, false, false},
        {"delete_store", {{"store_id", "zz"}}, true, false, false},
        {"new_container", {{"store_id", "zz"}}, true, false, false},
        {"modify_container", {{"store_id", "zz"}, {"container_id", "0"}}, true, false, false},
        {"delete_container", {{"store_id", "zz"}, {"container_id", "0"}}, true, false, false},
        {"set_as_primary_container", {{"store_id", "zz"}, {"container_id", "0"}}, true, false, false},
        {"check_store_consistency", {{"store_id", "zz"}}, true, false, false},
        {"get_store_catalog", {}, false, true, true},
        {"get_backup_defs", {}, false, true, false},
        {"put_backup_defs", {}, false, false, false},
        {"backup_init", {}, false, false, false},
        {"backup_file", {{"path", "/"}}, false, false, false},
        {"backup_done", {}, false, true, false},
    };
    enum Who { ADMINISTRATOR, WRITER, READER, OPERATOR };
    for (const Who who : {ADMINISTRATOR, WRITER, READER, OPERATOR}) {
        if (who == WRITER) set_alice(false, "w");
        if (who == READER) set_alice(false, "r");
        for (const Row& row : rows) {
            Session& s = who == ADMINISTRATOR ? adm : who == OPERATOR ? op : member;
            const int code = send(s, row.command, row.fields);
            bool served = who == ADMINISTRATOR;
            if (who == WRITER) served = !row.needs_admin;
            if (who == READER) served = row.reader_served;
            if (who == OPERATOR) served = row.operator_served;
            if (served)
                EXPECT_NE(code, ENGINE_NO_RIGHT) << row.command << " by " << who;
            else
                EXPECT_EQ(code, ENGINE_NO_RIGHT) << row.command << " by " << who;
        }
    }
    // The cross-coffer requesters administer stores too.
    Session manager = special("manager");
    EXPECT_EQ(send(manager, "modify_store", {{"store_id", "00"}, {"store_name", "main"}}), 0);
    EXPECT_EQ(store_catalog_access::text(catalog(), "store_catalog/store[0]/name"), "main");
}

TEST_F(StoreAdminTest, ContainerLifecycleEndsWithARestartOnTheNewPrimary) {
    Session s = admin();
    const std::string pack_id = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("a.pck", "contents of a pack"), info_file("i", "I")), 0);

    // A new container receives every store file of the primary, and no unfinished write.
    testsupport::write_file(container_file(0, temp_store_file_name(pack_file_name(pack_id))), "half");
    const std::string added = root() + "/disk3/Added";
    ASSERT_EQ(send(s, "new_container", {{"store_id", "00"}}, {{"container", container_document(added)}}), 0);
    EXPECT_EQ(attachment_types(), std::vector<std::string>{"store_catalog"});
    fs::remove(container_file(0, temp_store_file_name(pack_file_name(pack_id))));
    EXPECT_EQ(diff(container(0), added), "");
    EXPECT_EQ(container_count(catalog(), 0), 4);
    char id[8] = {};
    (void)catalog().get_attr(0, (container_path(0, 3) + "/__id__").c_str(), id, sizeof id);
    EXPECT_STREQ(id, "3");
    EXPECT_FALSE(container_text(0, 3, "created_on").empty());

    // It becomes the primary, and the settings value follows it.
    ASSERT_EQ(send(s, "set_as_primary_container", {{"store_id", "00"}, {"container_id", "3"}}), 0);
    EXPECT_EQ(primary_container(catalog(), 0), 3);
    EXPECT_EQ(primary_setting(), added);
    EXPECT_TRUE(fs::exists(added + "/" + std::string(STORE_LOCK_FILE)));

    // The old primary goes: its folder, its element; the data stays in the others.
    ASSERT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", "0"}}), 0);
    EXPECT_FALSE(fs::exists(container(0)));
    EXPECT_EQ(container_count(catalog(), 0), 3);
    EXPECT_EQ(container_text(0, 2, "path"), added);
    EXPECT_EQ(primary_container(catalog(), 0), 2);
    EXPECT_EQ(diff(container(1), added), "");
    xml stored;
    ASSERT_EQ(xml_load_from_encrypted_file(stored, nullptr,
                                           store_file_path(added, store_catalog_file_name()).c_str(),
                                           "store_catalog", nullptr),
              0);
    EXPECT_EQ(xml_nodes::children(xml_nodes::child(stored.root(), "store"), "container").size(), 3u);

    // A restart from the settings value finds the store in the new primary.
    ControlModule::end();
    StoreModule::end();
    AuthentModule::end();
    StoreHandler::close_store_catalog();
    ASSERT_EQ(configure(primary_setting()), 0);
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    ASSERT_EQ(AuthentModule::init(), 0);
    ASSERT_EQ(StoreModule::init(), 0);
    ASSERT_EQ(ControlModule::init(), 0);
    Session again = admin();
    ASSERT_EQ(send(again, "get_pack", {{"pack_id", pack_id}}), 0);
    EXPECT_EQ(testsupport::read_file(attachment_file("pack")), testsupport::read_file(path("a.pck")));
}

TEST_F(StoreAdminTest, ContainerRefusalsKeepEveryFolderAsItWas) {
    Session s = admin();
    // The last container of a store stays; unknown ids are named.
    EXPECT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", "7"}}),
              ENGINE_UNDEFINED_CONTAINER_ID);
    EXPECT_EQ(send(s, "delete_container", {{"store_id", "01"}, {"container_id", "0"}}),
              ENGINE_UNDEFINED_STORE_ID);
    EXPECT_EQ(send(s, "delete_container", {{"store_id", "00"}}), ENGINE_INCOMPLETE_MESSAGE);
    EXPECT_EQ(send(s, "new_container", {{"store_id", "00"}}), ENGINE_ATTACHMENT_MISSING);
    EXPECT_EQ(send(s, "new_container", {{"store_id", "00"}}, {{"container", document("bad.xml", "<contai")}}),
              ENGINE_ATTACHMENT_CORRUPTED);

    // A new container's folder: absolute, new, and clear of the containers and the home.
    fs::create_directories(root() + "/taken");
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {"relative/folder", ENGINE_FOLDER_UNUSABLE},
        {root() + "/disk9/../disk0/" + CONTAINER_FOLDER_NAME, ENGINE_FOLDER_UNUSABLE},
        {container(1), ENGINE_FOLDER_UNUSABLE},
        {container(1) + "/inside", ENGINE_FOLDER_UNUSABLE},
        {root() + "/disk2", ENGINE_FOLDER_UNUSABLE},
        {home_dir() + "/Store", ENGINE_FOLDER_UNUSABLE},
        {root(), ENGINE_FOLDER_UNUSABLE},
        {"/", ENGINE_FOLDER_UNUSABLE},
        {root() + "/taken", TEXT_FOLDER_EXISTS_EMPTY},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send(s, "new_container", {{"store_id", "00"}}, {{"container", container_document(c.path)}}),
                  c.code)
            << c.path;
        EXPECT_EQ(container_count(catalog(), 0), 3) << c.path;
    }
    EXPECT_TRUE(fs::exists(root() + "/taken"));
    EXPECT_FALSE(fs::exists(container(1) + "/inside"));

    // A store holds at most the containers a write covers.
    for (int i = 3; i < StoreHandler::MAX_CONTAINERS; ++i)
        ASSERT_EQ(send(s, "new_container", {{"store_id", "00"}},
                       {{"container", container_document(root() + "/more/c" + std::to_string(i))}}),
                  0);
    EXPECT_EQ(send(s, "new_container", {{"store_id", "00"}},
                   {{"container", container_document(root() + "/more/last")}}),
              ENGINE_INCOMPLETE_MESSAGE);
    EXPECT_FALSE(fs::exists(root() + "/more/last"));
}

TEST_F(StoreAdminTest, StoresAreMadeWithTheirOwnIdsAndDeletedOnlyWhenEmpty) {
    Session s = admin();
    const std::string a = root() + "/second/a";
    const std::string b = root() + "/second/b";
    const struct {
        std::string size;
        std::string extra;
        int code;
    } refused[] = {
        {"4", "", ENGINE_INCOMPLETE_MESSAGE},
        {"1048577", "", ENGINE_INCOMPLETE_MESSAGE},
        {"ten", "", ENGINE_INCOMPLETE_MESSAGE},
        {"100", "<store_id>00</store_id>", ENGINE_INCOMPLETE_MESSAGE},
        {"100", "<store_id>05</store_id>", ENGINE_INCOMPLETE_MESSAGE},
    };
    for (const auto& r : refused)
        EXPECT_EQ(send(s, "new_store", {}, {{"store", store_document(r.size, {a, b}, r.extra)}}), r.code)
            << r.size << r.extra;
    EXPECT_EQ(send(s, "new_store", {}, {{"store", store_document("100", {})}}), ENGINE_INCOMPLETE_MESSAGE);
    EXPECT_EQ(send(s, "new_store", {}, {{"store", store_document("100", {a, a + "/b"})}}),
              ENGINE_FOLDER_UNUSABLE);
    // Inside the main store's primary container.
    EXPECT_EQ(send(s, "new_store", {}, {{"store", store_document("100", {container(0) + "/copy"})}}),
              ENGINE_FOLDER_UNUSABLE);
    EXPECT_EQ(store_count(catalog()), 1);
    EXPECT_FALSE(fs::exists(a));

    for (const std::string& size : {std::string("5"), std::string("1048576")}) {
        const std::string folder = root() + "/s" + size;
        ASSERT_EQ(send(s, "new_store", {}, {{"store", store_document(size, {folder})}}), 0) << size;
        EXPECT_TRUE(fs::is_directory(folder));
    }
    ASSERT_EQ(send(s, "new_store", {}, {{"store", store_document("100", {a, b})}}), 0);
    EXPECT_EQ(store_catalog_access::text(catalog(), "store_catalog/store[1]/store_id"), "01");
    EXPECT_EQ(store_catalog_access::text(catalog(), "store_catalog/store[3]/store_id"), "03");
    EXPECT_EQ(primary_container(catalog(), 3), 0);
    char id[8] = {};
    (void)catalog().get_attr(0, (container_path(3, 1) + "/__id__").c_str(), id, sizeof id);
    EXPECT_STREQ(id, "1");

    // A file in any container, not only the primary, keeps the store.
    const std::string pack = store_file_path(b, pack_file_name("xyz-03"));
    fs::create_directories(store_file_dir_path(b, pack_file_name("xyz-03")));
    testsupport::write_file(pack, "p");
    EXPECT_EQ(send(s, "delete_store", {{"store_id", "03"}}), ERR_DELETE);
    EXPECT_TRUE(fs::exists(a));
    fs::remove(pack);
    EXPECT_EQ(send(s, "delete_store", {{"store_id", "03"}}), 0);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(store_count(catalog()), 3);
    EXPECT_EQ(send(s, "delete_store", {{"store_id", "03"}}), ENGINE_UNDEFINED_STORE_ID);
    // The main store always holds its files.
    EXPECT_EQ(send(s, "delete_store", {{"store_id", "00"}}), ERR_DELETE);
    // The freed id is taken again.
    ASSERT_EQ(send(s, "new_store", {}, {{"store", store_document("100", {root() + "/again"})}}), 0);
    EXPECT_EQ(store_catalog_access::text(catalog(), "store_catalog/store[3]/store_id"), "03");

    EXPECT_EQ(send(s, "modify_store", {{"store_id", "03"}, {"store_name", std::string(70, 'n')}}), 0);
    EXPECT_EQ(store_catalog_access::text(catalog(), "store_catalog/store[3]/name"), std::string(64, 'n'));
    // A character that does not fit whole is left out, never cut in two.
    EXPECT_EQ(
        send(s, "modify_store", {{"store_id", "03"}, {"store_name", std::string(63, 'n') + "\xc5\x91"}}), 0);
    EXPECT_EQ(store_catalog_access::text(catalog(), "store_catalog/store[3]/name"), std::string(63, 'n'));
    EXPECT_EQ(
        send(s, "modify_container", {{"store_id", "03"}, {"container_id", "0"}, {"container_name", "disk"}}),
        0);
    EXPECT_EQ(container_text(3, 0, "name"), "disk");
    EXPECT_EQ(send(s, "modify_container", {{"store_id", "03"}, {"container_id", "1"}}),
              ENGINE_UNDEFINED_CONTAINER_ID);
    EXPECT_EQ(send(s, "modify_store", {{"store_id", "09"}}), ENGINE_UNDEFINED_STORE_ID);
}

// Pack files that a check took out of a store are no files of it: they keep it from being
// deleted no more than from being empty, and they stay where they were set aside.
TEST_F(StoreAdminTest, PackFilesSetAsideKeepNoStoreFromBeingDeleted) {
    Session s = admin();
    const std::string a = root() + "/a";
    const std::string b = root() + "/b";
    ASSERT_EQ(send(s, "new_store", {}, {{"store", store_document("100", {a, b})}}), 0);
    const std::string name = pack_file_name("orphan01-01");
    for (const std::string& folder : {a, b}) {
        fs::create_directories(store_file_dir_path(folder, name));
        testsupport::write_file(store_file_path(folder, name), "a pack no catalog names");
    }
    StoreHandler::CheckOptions remove;
    remove.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport report;
    ASSERT_EQ(StoreHandler::check_store_consistency("01", &report, remove), 0);
    ASSERT_EQ(report.removed, 1);

    EXPECT_EQ(send(s, "delete_store", {{"store_id", "01"}}), 0);
    EXPECT_EQ(store_count(catalog()), 1);
    for (const std::string& folder : {a, b}) {
        EXPECT_EQ(testsupport::read_file(store_file_path(folder + "/" + UNREFERENCED_FOLDER_NAME, name)),
                  "a pack no catalog names")
            << folder;
        EXPECT_FALSE(fs::exists(store_file_path(folder, name))) << folder;
    }
}

TEST_F(StoreAdminTest, AContainerWhoseRemovalIsNotSavedKeepsItsFolder) {
    Session s = admin();
    // The catalog cannot be renamed into place in the remaining containers (their records
    // can: the removal fails at the catalog).
    const std::string catalog_temp = store_catalog_file_name() + "-$";
    container_faults::fail_file(container_faults::RENAME, catalog_temp, EIO);
    EXPECT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", "2"}}), ERR_RENAME);
    container_faults::reset();
    EXPECT_TRUE(fs::exists(container_file(2, store_catalog_file_name())));
    EXPECT_TRUE(fs::exists(container_file(2, authent_database_file_name())));
    // The catalog still names it, also once a later change is saved; the primary too.
    container_faults::fail_file(container_faults::RENAME, catalog_temp, EIO);
    EXPECT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", "0"}}), ERR_RENAME);
    container_faults::reset();
    ASSERT_EQ(send(s, "modify_store", {{"store_id", "00"}, {"store_name", "kept"}}), 0);
    ASSERT_EQ(container_count(catalog(), 0), 3);
    for (int j = 0; j < 3; ++j) {
        char id[8] = {};
        (void)catalog().get_attr(0, (container_path(0, j) + "/__id__").c_str(), id, sizeof id);
        EXPECT_EQ(std::string(id), std::to_string(j));
        EXPECT_EQ(container_text(0, j, "path"), container(j));
    }
    EXPECT_EQ(primary_container(catalog(), 0), 0);
    EXPECT_EQ(primary_setting(), container(0));
    xml stored;
    ASSERT_EQ(
        xml_load_from_encrypted_file(stored, nullptr, container_file(1, store_catalog_file_name()).c_str(),
                                     "store_catalog", nullptr),
        0);
    EXPECT_EQ(xml_nodes::children(xml_nodes::child(stored.root(), "store"), "container").size(), 3u);

    // A store keeps its last container.
    ASSERT_EQ(send(s, "new_store", {}, {{"store", store_document("100", {root() + "/single"})}}), 0);
    EXPECT_EQ(send(s, "delete_container", {{"store_id", "01"}, {"container_id", "0"}}),
              ENGINE_CONTAINER_NEEDED);
    EXPECT_TRUE(fs::is_directory(root() + "/single"));
}

TEST_F(StoreAdminTest, APrimarySwitchThatIsNotSavedIsUndone) {
    Session s = admin();
    container_faults::fail_nth(container_faults::RENAME, 1, 10);
    EXPECT_EQ(send(s, "set_as_primary_container", {{"store_id", "00"}, {"container_id", "1"}}), ERR_RENAME);
    container_faults::reset();
    EXPECT_EQ(primary_container(catalog(), 0), 0);
    EXPECT_EQ(container_text(0, 1, "primary"), "");
    EXPECT_EQ(primary_setting(), container(0));
    // A later saved change keeps the old primary.
    ASSERT_EQ(send(s, "modify_store", {{"store_id", "00"}, {"store_name", "kept"}}), 0);
    xml stored;
    ASSERT_EQ(
        xml_load_from_encrypted_file(stored, nullptr, container_file(1, store_catalog_file_name()).c_str(),
                                     "store_catalog", nullptr),
        0);
    EXPECT_EQ(xml_nodes::child_text(
                  xml_nodes::children(xml_nodes::child(stored.root(), "store"), "container")[0], "primary"),
              "yes");
}

// A container whose folder is also another container's, or the engine's home, under another
// name (a store made before such places were refused, or a link made since) goes from the
// catalog, but its folder stays: deleting it would delete the store.
TEST_F(StoreAdminTest, RemovingAContainerNeverDeletesAnotherContainersFolder) {
    Session s = admin();
    fs::create_directory_symlink(container(0), root() + "/link0");
    // A relative folder would be taken from wherever the engine runs: here, the store's root.
    const fs::path was = fs::current_path();
    fs::current_path(root());
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{was};
    const std::string kept_file = container_file(0, store_catalog_file_name());
    const std::string spellings[] = {
        container(0) + "/",   // the same folder, another spelling
        root() + "/link0",    // a link to it
        container(0) + "/s",  // a folder inside it
        root() + "/disk0",    // the folder around it
        home_dir(),           // the engine's home
        std::string("disk0/") +
            CONTAINER_FOLDER_NAME,  // no absolute path: relative to wherever the engine runs
    };
    int n = 0;
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        const std::string added = root() + "/extra" + std::to_string(n++);
        ASSERT_EQ(send(s, "new_container", {{"store_id", "00"}}, {{"container", container_document(added)}}),
                  0);
        ASSERT_EQ(set_text(catalog(), container_path(0, 3) + "/path", spelling), 0);
        EXPECT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", "3"}}), 0);
        EXPECT_EQ(container_count(catalog(), 0), 3);
        EXPECT_TRUE(fs::exists(kept_file));
        EXPECT_TRUE(fs::is_directory(home_dir()));
    }
    // A folder of its own still goes with its container.
    ASSERT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", "2"}}), 0);
    EXPECT_FALSE(fs::exists(container(2)));
    EXPECT_TRUE(fs::exists(kept_file));
}

// A container whose disk is gone (its folder with it) blocks no write that the primary takes:
// it misses the writes, counted against it, and the user can make another container primary
// and remove the dead one. A write the primary cannot take fails; nothing passes it as done.
// A removal that no other container can record is not done: the container stays in the
// catalog, in memory and on disk, with its folder and as the primary it was, and no record
// names it as left. Once the records can be written, the removal is done and recorded.
TEST_F(StoreAdminTest, AContainerWhoseLeavingNoOtherCanRecordStays) {
    Session s = admin();
    for (const std::string id : {"2", "0"}) {
        SCOPED_TRACE(id);
        container_faults::fail_file(container_faults::FSYNC, COPY_RECORD_TEMP_NAME, ENOSPC);
        EXPECT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", id}}),
                  TEXT_COPY_ORDER_NOT_RECORDED);
        container_faults::reset();
        ASSERT_EQ(container_count(catalog(), 0), 3);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(container_text(0, j, "path"), container(j));
            EXPECT_TRUE(fs::exists(container_file(j, store_catalog_file_name())));
            StoreHandler::CopyRecord r;
            ASSERT_EQ(StoreHandler::read_copy_record_at(container(j), r), 0);
            EXPECT_TRUE(r.left.empty()) << j;
        }
        EXPECT_EQ(primary_container(catalog(), 0), 0);
    }
    ASSERT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", "2"}}), 0);
    StoreHandler::CopyRecord r;
    ASSERT_EQ(StoreHandler::read_copy_record_at(container(0), r), 0);
    ASSERT_EQ(r.left.size(), 1u);
    EXPECT_EQ(r.left[0].folder, container(2));
}

class DeadContainerTest : public StoreAdminTest, public testing::WithParamInterface<int> {};

TEST_P(DeadContainerTest, BlocksNoWriteAndCanBeRemoved) {
    const int dead = GetParam();
    Session s = admin();
    const int64_t errors = store_catalog_access::number(catalog(), container_path(0, dead) + "/write_errors");
    fs::rename(container(dead), container(dead) + ".unplugged");
    const std::string first = next_id();
    const int stored =
        new_pack(s, "/", make_pack("a.pck", "written while a disk is gone"), info_file("i", "I"));
    const int live = dead == 0 ? 1 : 0;
    if (dead == 0) {
        // Reads start at the primary: a write it misses is no write.
        EXPECT_NE(stored, 0);
        EXPECT_FALSE(fs::exists(container_file(1, pack_file_name(first))));
        ASSERT_EQ(send(s, "set_as_primary_container", {{"store_id", "00"}, {"container_id", "1"}}), 0);
        EXPECT_EQ(primary_setting(), container(1));
    } else {
        EXPECT_EQ(stored, 0);
        for (int i : {0, 1}) EXPECT_TRUE(fs::exists(container_file(i, pack_file_name(first)))) << i;
    }
    EXPECT_FALSE(fs::exists(container(dead))) << "a dead container's folder is not made again";
    EXPECT_GT(store_catalog_access::number(catalog(), container_path(0, dead) + "/write_errors"), errors);

    ASSERT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", std::to_string(dead)}}), 0);
    ASSERT_EQ(container_count(catalog(), 0), 2);
    const std::string second = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("b.pck", "written after its removal"), info_file("i", "I")), 0);
    EXPECT_EQ(diff(container(live), container(dead == 0 ? 2 : 1)), "");
    EXPECT_TRUE(fs::exists(container_file(live, pack_file_name(second))));
    xml stored_catalog;
    ASSERT_EQ(xml_load_from_encrypted_file(stored_catalog, nullptr,
                                           container_file(live, store_catalog_file_name()).c_str(),
                                           "store_catalog", nullptr),
              0);
    EXPECT_EQ(xml_nodes::children(xml_nodes::child(stored_catalog.root(), "store"), "container").size(), 2u);
    // The unplugged disk's files are left as they were.
    EXPECT_TRUE(fs::exists(container(dead) + ".unplugged/" + store_file_folder(store_catalog_file_name()) +
                           "/" + store_catalog_file_name()));
}

INSTANTIATE_TEST_SUITE_P(Positions, DeadContainerTest, testing::Values(2, 0),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("primary") : std::string("other");
                         });

// A container that missed writes while its disk was gone gets them back from the check of
// the next start, also after a clean stop.
TEST_F(StoreAdminTest, AContainerThatMissedWritesIsRepairedAtTheNextStart) {
    Session s = admin();
    // Backup definitions too, which the check's own list leaves out: an old copy of them
    // would otherwise stay in that container for good.
    auto definitions = [&](const std::string& name, const std::string& text) {
        xml doc;
        EXPECT_EQ(doc.parse(nullptr, text.c_str()), 0);
        EXPECT_EQ(xml_save_to_encrypted_file(doc, 0, path(name).c_str(), 2, nullptr), 0);
        return path(name);
    };
    const std::string defs = backup_definitions_file_name(testsupport::STORE_COFFER_ID);
    ASSERT_EQ(send(s, "put_backup_defs", {},
                   {{"backup_defs", testsupport::temp_copy(definitions("old", "<backups/>"))}}),
              0);
    fs::rename(container(2), container(2) + ".unplugged");
    const std::string pack_id = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("a.pck", "written while a disk is gone"), info_file("i", "I")), 0);
    const std::string newer =
        definitions("new", "<backups><backup><name>written while a disk is gone</name></backup></backups>");
    ASSERT_EQ(send(s, "put_backup_defs", {}, {{"backup_defs", testsupport::temp_copy(newer)}}), 0);
    fs::rename(container(2) + ".unplugged", container(2));
    EXPECT_NE(diff(container(0), container(2)), "");

    ControlModule::end();
    StoreModule::end();
    AuthentModule::end();
    StoreHandler::close_store_catalog();
    ASSERT_EQ(configure(container(0)), 0);
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    ASSERT_EQ(AuthentModule::init(), 0);
    ASSERT_EQ(StoreModule::init(), 0);
    ASSERT_EQ(ControlModule::init(), 0);
    EXPECT_TRUE(fs::exists(container_file(2, pack_file_name(pack_id))));
    EXPECT_EQ(container_bytes(2, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)),
              container_bytes(0, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)));
    EXPECT_EQ(container_bytes(2, store_catalog_file_name()), container_bytes(0, store_catalog_file_name()));
    EXPECT_EQ(container_bytes(2, defs), testsupport::read_file(newer));
}

// The primary's disk goes after another container missed writes: that container holds older
// copies than the third, so it may not become the primary while nothing can say which copy
// is newer; the third may, and the next check then gives the newer copies to the first two.
TEST_F(StoreAdminTest, AContainerThatMissedWritesIsNoPrimaryWhileThePrimaryIsGone) {
    Session s = admin();
    const std::string catalog_name = coffer_catalog_file_name(testsupport::STORE_COFFER_ID);
    fs::rename(container(2), container(2) + ".unplugged");
    ASSERT_EQ(new_pack(s, "/", make_pack("a.pck", "written while a disk is gone"), info_file("i", "I")), 0);
    const std::string newer = container_bytes(1, catalog_name);
    fs::rename(container(2) + ".unplugged", container(2));
    ASSERT_FALSE(container_bytes(2, catalog_name) == newer);
    fs::rename(container(0), container(0) + ".unplugged");

    EXPECT_EQ(send(s, "set_as_primary_container", {{"store_id", "00"}, {"container_id", "2"}}), ERR_WRITE);
    EXPECT_EQ(primary_container(catalog(), 0), 0);
    ASSERT_EQ(send(s, "set_as_primary_container", {{"store_id", "00"}, {"container_id", "1"}}), 0);
    EXPECT_EQ(primary_setting(), container(1));

    fs::rename(container(0) + ".unplugged", container(0));
    ASSERT_EQ(StoreHandler::check_store_consistency("00", nullptr), 0);
    for (int i : {0, 1, 2}) EXPECT_TRUE(container_bytes(i, catalog_name) == newer) << i;
    // Brought in line by the check, it may take over from a primary that is gone.
    fs::rename(container(1), container(1) + ".unplugged");
    EXPECT_EQ(send(s, "set_as_primary_container", {{"store_id", "00"}, {"container_id", "2"}}), 0);
    fs::rename(container(1) + ".unplugged", container(1));
}

// Removing a primary whose disk is gone hands its place to a container that took every write,
// not to the first one left when that one missed writes.
TEST_F(StoreAdminTest, ARemovedPrimaryIsFollowedByAContainerThatMissedNoWrite) {
    Session s = admin();
    const std::string catalog_name = coffer_catalog_file_name(testsupport::STORE_COFFER_ID);
    fs::rename(container(1), container(1) + ".unplugged");
    ASSERT_EQ(new_pack(s, "/", make_pack("a.pck", "written while a disk is gone"), info_file("i", "I")), 0);
    const std::string newer = container_bytes(2, catalog_name);
    fs::rename(container(1) + ".unplugged", container(1));
    fs::rename(container(0), container(0) + ".unplugged");

    ASSERT_EQ(send(s, "delete_container", {{"store_id", "00"}, {"container_id", "0"}}), 0);
    ASSERT_EQ(container_count(catalog(), 0), 2);
    EXPECT_EQ(container_text(0, primary_container(catalog(), 0), "path"), container(2));
    EXPECT_EQ(primary_setting(), container(2));
    ASSERT_EQ(StoreHandler::check_store_consistency("00", nullptr), 0);
    for (int i : {1, 2}) EXPECT_TRUE(container_bytes(i, catalog_name) == newer) << i;
}

// While the primary cannot be read, a file is read from a container that took every write
// before one that missed writes, whose copy is whole but older.
TEST_F(StoreAdminTest, AReadWithoutThePrimaryPrefersAContainerThatMissedNoWrite) {
    Session s = admin();
    const std::string catalog_name = coffer_catalog_file_name(testsupport::STORE_COFFER_ID);
    fs::rename(container(1), container(1) + ".unplugged");
    ASSERT_EQ(new_pack(s, "/", make_pack("a.pck", "written while a disk is gone"), info_file("i", "I")), 0);
    const std::string newer = container_bytes(2, catalog_name);
    fs::rename(container(1) + ".unplugged", container(1));
    fs::rename(container(0), container(0) + ".unplugged");

    ASSERT_EQ(StoreHandler::get_store_file(path("read"), catalog_name), 0);
    EXPECT_TRUE(testsupport::read_file(path("read")) == newer);
    fs::rename(container(0) + ".unplugged", container(0));
}

}  // namespace
