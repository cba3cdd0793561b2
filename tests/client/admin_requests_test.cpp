// Store and container administration and the object cache, against the real engine on a
// real store of two containers: every request end to end with the catalog read back and the
// container folders checked on disk, the refusals made before anything is sent, and the
// cached objects as one table over their kinds.
#include "client/admin_requests.h"
#include "client/client_document.h"
#include "client/object_cache.h"
#include "client/request.h"
#include "client/response_processing.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/document_file.h"
#include "codec/settings.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/config.h"
#include "engine/engine_errors.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/client/client_test_support.h"
#include "tests/support/command_runner.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::VAULT_LOGIN;
using testsupport::VAULT_PASSWORD;

// Each test starts from the vault fixture with two containers and an open object cache. The
// helpers edit the engine's user database in place, log in again so the client sees the change,
// send one request through the client, and then read the result back from the cache, the engine's
// catalog or the container folders on disk.
class AdminRequestsTest : public testsupport::VaultFixture {
protected:
    // Set in the constructor so the count is already in place when the base fixture's SetUp runs;
    // the tests rely on container(0) and container(1) both existing.
    AdminRequestsTest() { containers = 2; }

    void SetUp() override {
        VaultFixture::SetUp();
        // An ASSERT inside the base SetUp only leaves that function, so this check stops the cache
        // from being opened over a fixture that failed to set up.
        if (HasFatalFailure()) return;
        // Most tests read cached objects, so the cache is opened for each one; the closed-cache
        // test closes it again itself.
        ASSERT_EQ(DataMan::open_object_cache(), 0);
    }

    // Logs alice in again (into the coffer of that login name) with the slots the
    // application opens after a login.
    void relogin(const std::string& coffer = "Cofferette") {
        config().set_credentials(coffer.c_str(), VAULT_LOGIN, VAULT_LOGIN, VAULT_PASSWORD);
        // A failed login reports the client's last error, so a broken fixture says why it broke.
        ASSERT_EQ(DataMan::login(VAULT_LOGIN, Secret(VAULT_PASSWORD), coffer), 0) << get_last_error();
        // The coffer, the user and the cache are opened in this order after the login; the cached
        // user and rights come from the database as it stands at this moment.
        ASSERT_EQ(DataMan::open_cur_coffer(), 0);
        ASSERT_EQ(DataMan::open_cur_user(), 0);
        ASSERT_EQ(DataMan::open_object_cache(), 0);
        // Cleared so that the exchanges and messages of the login itself do not count in the
        // checks that follow.
        recorder->clear();
    }

    // Alice's admin right on the desktop coffer, in the engine's database.
    static void set_alice_admin(bool admin) {
        xml& db = AuthentModule::database();
        // Every user_rights entry that pairs alice with the desktop coffer is changed, so a
        // duplicate entry would be changed too. Her entry for "Second" keeps its own right.
        for (xml::node* e : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights")) {
            if (xml_nodes::child_text(e, "user_id") == VAULT_LOGIN &&
                xml_nodes::child_text(e, "coffer_id") == "Cofferette") {
                ASSERT_EQ(xml_nodes::set_child_text(db, e, "admin_right", admin ? "yes" : "no"), 0);
            }
        }
        // Written back through the module so that the engine works from the changed right.
        ASSERT_EQ(AuthentModule::save_database(), 0);
    }

    // Appends the record written as text to the list of the engine's database.
    static void append_record(const char* list_path, const std::string& text) {
        xml& db = AuthentModule::database();
        xml piece;
        ASSERT_EQ(piece.parse(nullptr, text.c_str()), 0) << text;
        // The list item's path is built from the parsed root's name, e.g.
        // "authent_database/coffers" and a "<coffer>" record give
        // "authent_database/coffers/coffer".
        const std::string item = xml::format_path("%s/%s", list_path, piece.root()->name);
        // The count is taken before the add, so the new element sits at index count: with one
        // coffer, count is 1 and the copy goes to "coffer[1]". A failed count leaves 0, which is
        // the right index for an empty list.
        int count = 0;
        (void)db.count(0, item.c_str(), &count);
        ASSERT_EQ(db.add_element(0, item.c_str()), 0);
        ASSERT_EQ(db.copy_element(0, xml::format_path("%s[%d]", item.c_str(), count).c_str(), piece, 0,
                                  piece.root()->name),
                  0);
    }

    // Finds the item under the list whose key child equals id; null when there is none.
    static xml::node* record(const char* list, const char* item, const char* key, const std::string& id) {
        return xml_nodes::find_by_child(xml_nodes::at(AuthentModule::database(), list), item, key, id);
    }

    // A second user "bob" in the desktop coffer, and two more coffers of alice: "Second"
    // and the cross-coffer "manager". Alice logs in again so that her cached user knows them.
    void add_bob_and_coffers() {
        xml& db = AuthentModule::database();
        // A user entry as it is nested inside a coffer record.
        auto member = [](const char* id, const char* name) {
            return std::string("<user><user_id>") + id + "</user_id><user_login_name>" + id +
                   "</user_login_name><user_name>" + name + "</user_name></user>";
        };
        // A coffer record with alice as its only member.
        auto coffer = [&](const char* id, const char* client) {
            return std::string("<coffer><coffer_id>") + id + "</coffer_id><coffer_login_name>" + id +
                   "</coffer_login_name><from_date>2026-01-01T00:00:00Z</from_date><client><name>" + client +
                   "</name></client>" + member(VAULT_LOGIN, testsupport::VAULT_USER_NAME) + "</coffer>";
        };
        // The short coffer entry that a user record holds for each of its memberships.
        auto membership = [](const char* id, const char* client) {
            return std::string("<coffer><coffer_id>") + id + "</coffer_id><coffer_login_name>" + id +
                   "</coffer_login_name><client_name>" + client + "</client_name></coffer>";
        };
        append_record("authent_database/coffers", coffer("Second", "Second Holder"));
        append_record("authent_database/coffers", coffer("manager", "Manager"));
        append_record("authent_database/users",
                      "<user><user_id>bob</user_id><user_login_name>bob</user_login_name><name>Bob "
                      "Builder</name><from_date>2026-01-01T00:00:00Z</from_date>"
                      "<authentication><password_code>x</password_code></authentication>" +
                          membership("Cofferette", testsupport::VAULT_USER_NAME) + "</user>");
        // Bob may only read the desktop coffer and has no admin right, which is what his cached
        // rights are later checked against.
        append_record("authent_database/rights",
                      "<user_rights><user_id>bob</user_id><coffer_id>Cofferette</coffer_id><admin_right>no</"
                      "admin_right><key_manager_right>no</key_manager_right><coffer_right>r</coffer_right>"
                      "</user_rights>");
        // Alice gets a rights entry for "Second" but none for "manager", and the cross-coffer
        // tests show she can still administer from "manager".
        append_record("authent_database/rights",
                      "<user_rights><user_id>alice</user_id><coffer_id>Second</coffer_id><admin_right>no</"
                      "admin_right><key_manager_right>no</key_manager_right><coffer_right>r</coffer_right>"
                      "</user_rights>");
        // The existing desktop coffer and alice's user record need the new links as well: bob
        // becomes a member, and alice becomes a member of both new coffers.
        xml::node* desktop = record("authent_database/coffers", "coffer", "coffer_id", "Cofferette");
        xml::node* alice = record("authent_database/users", "user", "user_id", VAULT_LOGIN);
        ASSERT_TRUE(desktop && alice);
        xml::node* bob = xml_nodes::add(db, desktop, "user");
        ASSERT_EQ(xml_nodes::set_child_text(db, bob, "user_id", "bob"), 0);
        ASSERT_EQ(xml_nodes::set_child_text(db, bob, "user_login_name", "bob"), 0);
        // These memberships are why alice's coffer_list later holds three coffers, in the order
        // Cofferette, Second, manager.
        for (const char* id : {"Second", "manager"}) {
            xml::node* m = xml_nodes::add(db, alice, "coffer");
            ASSERT_EQ(xml_nodes::set_child_text(db, m, "coffer_id", id), 0);
            ASSERT_EQ(xml_nodes::set_child_text(db, m, "coffer_login_name", id), 0);
        }
        ASSERT_EQ(AuthentModule::save_database(), 0);
        relogin();
    }

    // One exchange with body fields, its answer applied as every builder applies it.
    void exchange(command_names::Command command, clienttest::Fields fields) {
        xml request, response;
        // The request is built as every builder builds it, and each field goes under the command's
        // body element, e.g. "Envelope/Body/get_user_data/user_id".
        ASSERT_EQ(new_request(request, command), 0);
        for (const auto& [name, value] : fields)
            ASSERT_EQ(
                request.set_text(0, xml::format_path("Envelope/Body/%s/%s", command.c_str(), name).c_str(),
                                 value.c_str()),
                0);
        // EXPECT rather than ASSERT, so the response is still processed and the request released
        // when the send fails.
        EXPECT_EQ(send_request(request, response, nullptr), 0) << command.c_str() << " " << get_last_error();
        DataMan::process_response(response, true);
        (void)release_request(request, response);
    }

    // The cached object of that kind, asked for with the key child set (none when null).
    static int cached(xml& d, const char* root, const char* key_child = nullptr,
                      const std::string& key = "") {
        // create replaces whatever d held, so a caller can reuse one document across calls.
        EXPECT_EQ(d.create(nullptr, root), 0);
        if (key_child) {
            EXPECT_EQ(xml_nodes::set_child_text(d, d.root(), key_child, key), 0);
        }
        // The document is filled in place; the return value is get_cached_object's own code.
        return DataMan::get_cached_object(d);
    }

    // The store catalog as a container keeps it on disk.
    static void load_catalog_file(const std::string& container, xml& out) {
        // Each container keeps its own encrypted copy of the catalog, so reading it from a given
        // folder shows what that container holds on disk.
        ASSERT_EQ(xml_load_from_encrypted_file(out, nullptr,
                                               store_file_path(container, store_catalog_file_name()).c_str(),
                                               "store_catalog", nullptr),
                  0)
            << container;
    }

    // The containers' paths in catalog order.
    static std::vector<std::string> container_paths(xml& catalog) {
        std::vector<std::string> paths;
        for (const xml::node* c : xml_nodes::children(xml_nodes::child(catalog.root(), "store"), "container"))
            paths.push_back(xml_nodes::child_text(c, "path"));
        return paths;
    }

    // The path of the first container marked "yes", or an empty string when none is marked.
    static std::string primary_of(xml& catalog) {
        for (const xml::node* c : xml_nodes::children(xml_nodes::child(catalog.root(), "store"), "container"))
            if (xml_nodes::child_text(c, "primary") == "yes") return xml_nodes::child_text(c, "path");
        return {};
    }

    static std::string primary_setting() {
        std::u16string value;
        // The setting is stored as UTF-16 and compared here as UTF-8.
        EXPECT_EQ(settings_get_string(StoreHandler::PRIMARY_CONTAINER_SETTING, value), 0);
        return utf16_to_utf8(value);
    }

    // "diff -r" of two container folders; the store's lock lies in the primary alone.
    static std::string diff(const std::string& a, const std::string& b) {
        // The lock file and the open marker are left out of the comparison. stderr is folded into
        // the output, so a failing diff also gives a non-empty string; empty output means both
        // folders hold the same files.
        return testsupport::run_command("diff -r -x '" + std::string(STORE_LOCK_FILE) + "' -x '" +
                                        STORE_OPEN_MARKER + "' '" + a + "' '" + b + "' 2>&1")
            .output;
    }

    // A folder that does not exist before new_container, so the tests can tell whether anything
    // was made there.
    std::string new_folder() const { return path("disk2") + "/" + CONTAINER_FOLDER_NAME; }

    // A container document as the container dialog makes it.
    static void container_document(xml& d, const std::string& folder, const std::string& name) {
        // The container type is an attribute; the path and the name are child texts.
        ASSERT_EQ(d.create(nullptr, "container"), 0);
        ASSERT_EQ(d.set_attr(0, "container/type", "directory"), 0);
        ASSERT_EQ(d.set_text(0, "container/path", folder.c_str()), 0);
        ASSERT_EQ(d.set_text(0, "container/name", name.c_str()), 0);
    }
};

// With the cache closed, each admin call fails before sending anything. The last error is
// ERR_OPEN, and the user sees only the generic ERR_FAILED message.
TEST_F(AdminRequestsTest, ClosedObjectCacheRefusesEverythingBeforeSending) {
    EXPECT_TRUE(DataMan::close_object_cache());
    xml catalog, added;
    container_document(added, new_folder(), "third");
    // One table of calls, so every request is held to the same checks.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"get_store_catalog", [&] { return DataMan::get_store_catalog(catalog); }},
        {"modify_store", [] { return DataMan::modify_store("00", "main"); }},
        {"new_container", [&] { return DataMan::new_container("00", added); }},
        {"modify_container", [] { return DataMan::modify_container("00", "0", "first"); }},
        {"delete_container", [] { return DataMan::delete_container("00", "1"); }},
        {"set_as_primary_container", [] { return DataMan::set_as_primary_container("00", "1"); }},
    };
    for (const auto& [name, call] : calls) {
        // Cleared per row, so shown()[0] below is this call's message and no earlier one.
        recorder->clear();
        EXPECT_EQ(call(), 1) << name;
        EXPECT_EQ(get_last_error(), ERR_OPEN) << name;
        EXPECT_EQ(shown_ids(), std::vector<int>{ERR_FAILED}) << name;
        EXPECT_EQ(recorder->shown()[0].text, "Operation failed") << name;
        EXPECT_TRUE(recorder->exchanges().empty()) << name;
    }
    recorder->clear();
    xml d;
    ASSERT_EQ(d.create(nullptr, "store_catalog"), 0);
    // A cache read under the same condition fails silently and leaves the document exactly as
    // created.
    EXPECT_EQ(DataMan::get_cached_object(d), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_TRUE(recorder->shown().empty());
    EXPECT_EQ(xml_nodes::text_of(d.root()), "");
    EXPECT_EQ(xml_nodes::child(d.root(), "store"), nullptr);
    // Nothing was made on disk and the folder the container was meant for does not exist.
    EXPECT_FALSE(fs::exists(new_folder()));
}

TEST_F(AdminRequestsTest, WithoutTheAdminRightNothingIsSentAndTheEngineAgrees) {
    // The right is changed in the database and the session logs in again, so the client's view of
    // the right is read anew.
    set_alice_admin(false);
    relogin();
    EXPECT_FALSE(DataMan::may_administer_store());
    xml added;
    container_document(added, new_folder(), "third");
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"modify_store", [] { return DataMan::modify_store("00", "main"); }},
        {"new_container", [&] { return DataMan::new_container("00", added); }},
        {"modify_container", [] { return DataMan::modify_container("00", "0", "first"); }},
        {"delete_container", [] { return DataMan::delete_container("00", "1"); }},
        {"set_as_primary_container", [] { return DataMan::set_as_primary_container("00", "1"); }},
    };
    for (const auto& [name, call] : calls) {
        recorder->clear();
        // Here the message shown is the engine's own code, not the generic ERR_FAILED that the
        // closed cache gives.
        EXPECT_EQ(call(), 1) << name;
        EXPECT_EQ(get_last_error(), ENGINE_NO_RIGHT) << name;
        EXPECT_EQ(shown_ids(), std::vector<int>{ENGINE_NO_RIGHT}) << name;
        EXPECT_TRUE(recorder->exchanges().empty()) << name;
    }
    EXPECT_FALSE(fs::exists(new_folder()));
    // The second container is still there, so the refused delete_container touched nothing.
    EXPECT_TRUE(fs::exists(container(1)));
    // The engine refuses the same member when asked directly.
    clienttest::RawSession raw;
    // The raw session goes past the client's own check, which shows that the engine makes the same
    // refusal.
    ASSERT_EQ(raw.login(VAULT_LOGIN, VAULT_PASSWORD), 0);
    EXPECT_EQ(raw.send("modify_store", {{"store_id", "00"}, {"store_name", "main"}}), ENGINE_NO_RIGHT);
    // Reading the catalog changes nothing and stays open to every member, as in the engine.
    xml catalog;
    recorder->clear();
    // Reading the catalog is not an admin request, so it is not refused.
    ASSERT_EQ(DataMan::get_store_catalog(catalog), 0) << get_last_error();
    EXPECT_EQ(container_paths(catalog), (std::vector<std::string>{container(0), container(1)}));
    // With the right given back, the client sends again.
    set_alice_admin(true);
    relogin();
    EXPECT_TRUE(DataMan::may_administer_store());
    EXPECT_EQ(DataMan::modify_store("00", "main"), 0) << get_last_error();
}

TEST_F(AdminRequestsTest, CrossCofferSessionAdministersWithoutRightsAsTheEngineAllows) {
    add_bob_and_coffers();
    // "manager" has no rights entry for alice at all, yet the session may administer the store.
    relogin("manager");
    EXPECT_TRUE(DataMan::may_administer_store());
    ASSERT_EQ(DataMan::modify_store("00", "by manager"), 0) << get_last_error();
    EXPECT_EQ(
        xml_nodes::child_text(xml_nodes::at(StoreHandler::store_catalog(), "store_catalog/store"), "name"),
        "by manager");
    // The session's ids stay after a logout; the right to administer does not.
    DataMan::logout();
    EXPECT_EQ(request_state().coffer_id, "manager");
    EXPECT_FALSE(DataMan::may_administer_store());
}

TEST_F(AdminRequestsTest, GetStoreCatalogGivesTheEnginesCatalogAndTheCacheFollows) {
    xml catalog;
    ASSERT_EQ(DataMan::get_store_catalog(catalog), 0) << get_last_error();
    // The catalog request is a single exchange with no body fields.
    ASSERT_EQ(recorder->exchanges().size(), 1u);
    EXPECT_TRUE(recorder->exchanges()[0].fields.empty());
    EXPECT_STREQ(catalog.root()->name, "store_catalog");
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(catalog.root(), "store"), "store_id"), "00");
    EXPECT_EQ(container_paths(catalog), (std::vector<std::string>{container(0), container(1)}));
    EXPECT_EQ(primary_of(catalog), container(0));
    std::string text;
    // Both catalogs are compared as serialized text, so any difference in structure or order
    // shows.
    ASSERT_EQ(catalog.to_string(0, "store_catalog", text, 0), 0);
    xml copy;
    ASSERT_EQ(cached(copy, "store_catalog"), 0);
    std::string copy_text;
    ASSERT_EQ(copy.to_string(0, "store_catalog", copy_text, 0), 0);
    EXPECT_EQ(copy_text, text);
    // The response's file is gone with the response.
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);
    // Any regular file left in the temporary folder after the request counts as a failure.
    for (const auto& e : fs::directory_iterator(temp))
        if (e.is_regular_file()) ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(AdminRequestsTest, RenamesReachTheCatalogInEveryContainer) {
    // The non-ASCII names check that the UTF-8 text reaches the request fields and the files
    // unchanged.
    ASSERT_EQ(DataMan::modify_store("00", "Fő tár"), 0) << get_last_error();
    ASSERT_EQ(DataMan::modify_container("00", "1", "Második"), 0) << get_last_error();
    const auto& x = recorder->exchanges();
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x[0].fields,
              (std::map<std::string, std::string>{{"store_id", "00"}, {"store_name", "Fő tár"}}));
    EXPECT_EQ(x[1].fields, (std::map<std::string, std::string>{
                               {"store_id", "00"}, {"container_id", "1"}, {"container_name", "Második"}}));
    // Both containers hold the renamed store and container in their own catalog files.
    for (int i = 0; i < 2; ++i) {
        xml on_disk;
        load_catalog_file(container(i), on_disk);
        const xml::node* store = xml_nodes::child(on_disk.root(), "store");
        EXPECT_EQ(xml_nodes::child_text(store, "name"), "Fő tár") << i;
        // at(1) is the second container element, the one whose id is "1" in this store.
        EXPECT_EQ(xml_nodes::child_text(xml_nodes::children(store, "container").at(1), "name"), "Második")
            << i;
    }
    xml store;
    ASSERT_EQ(store.create(nullptr, "store"), 0);
    ASSERT_EQ(store.set_text(0, "store/store_id", "00"), 0);
    // The cached store object, asked for by its id, already carries the new name without another
    // request.
    ASSERT_EQ(DataMan::get_cached_object(store), 0);
    EXPECT_EQ(xml_nodes::child_text(store.root(), "name"), "Fő tár");

    // Unknown ids: the engine's refusal with its own text, nothing changed.
    struct Row {
        std::function<int()> call;
        int code;
    };
    const Row rows[] = {
        {[] { return DataMan::modify_store("zz", "x"); }, ENGINE_UNDEFINED_STORE_ID},
        {[] { return DataMan::modify_container("zz", "0", "x"); }, ENGINE_UNDEFINED_STORE_ID},
        {[] { return DataMan::modify_container("00", "7", "x"); }, ENGINE_UNDEFINED_CONTAINER_ID},
        {[] { return DataMan::set_as_primary_container("00", "7"); }, ENGINE_UNDEFINED_CONTAINER_ID},
        {[] { return DataMan::delete_container("zz", "0"); }, ENGINE_UNDEFINED_STORE_ID},
        {[] { return DataMan::delete_container("00", ""); }, ENGINE_INCOMPLETE_MESSAGE},
    };
    for (const Row& row : rows) {
        recorder->clear();
        // The client returns 1 and shows the engine's code itself.
        EXPECT_EQ(row.call(), 1) << row.code;
        EXPECT_EQ(get_last_error(), row.code);
        EXPECT_EQ(shown_ids(), std::vector<int>{row.code});
    }
    xml after;
    // After all the refusals, the catalog on disk still lists both containers and keeps the same
    // primary.
    load_catalog_file(container(0), after);
    EXPECT_EQ(container_paths(after), (std::vector<std::string>{container(0), container(1)}));
    EXPECT_EQ(primary_of(after), container(0));
}

TEST_F(AdminRequestsTest, NewContainerIsFilledAndMirrorsTheOthers) {
    xml added;
    container_document(added, new_folder(), "third");
    ASSERT_EQ(DataMan::new_container("00", added), 0) << get_last_error();
    ASSERT_EQ(recorder->exchanges().size(), 1u);
    // The container document travels as one attachment of type "container", with the store id as a
    // body field.
    EXPECT_EQ(recorder->exchanges()[0].attachment_types, std::vector<std::string>{"container"});
    EXPECT_EQ(recorder->exchanges()[0].fields.at("store_id"), "00");
    // The caller's document is the caller's; no copy stays in the temporary folder.
    EXPECT_EQ(xml_nodes::child_text(added.root(), "name"), "third");
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);
    for (const auto& e : fs::directory_iterator(temp))
        if (e.is_regular_file()) ADD_FAILURE() << "left behind: " << e.path();

    // A later change is written into all three; then they hold the same files.
    ASSERT_EQ(DataMan::modify_store("00", "three"), 0);
    EXPECT_EQ(diff(container(0), new_folder()), "");
    EXPECT_EQ(diff(container(1), new_folder()), "");
    // The new container also receives the user database file, not only the catalog.
    EXPECT_TRUE(fs::exists(store_file_path(new_folder(), authent_database_file_name())));
    xml on_disk;
    load_catalog_file(new_folder(), on_disk);
    EXPECT_EQ(container_paths(on_disk), (std::vector<std::string>{container(0), container(1), new_folder()}));
    const xml::node* third =
        xml_nodes::children(xml_nodes::child(on_disk.root(), "store"), "container").at(2);
    EXPECT_EQ(xml_nodes::child_text(third, "name"), "third");
    // The new container gets id "2", the one after the existing "0" and "1".
    EXPECT_EQ(xml_nodes::attribute(third, "__id__"), "2");
    // Adding a container does not move the primary.
    EXPECT_EQ(primary_of(on_disk), container(0));

    // A document without a path is the engine's "Incomplete message.".
    xml bad;
    container_document(bad, "", "none");
    recorder->clear();
    EXPECT_EQ(DataMan::new_container("00", bad), 1);
    EXPECT_EQ(get_last_error(), ENGINE_INCOMPLETE_MESSAGE);
    EXPECT_EQ(shown_ids(), std::vector<int>{ENGINE_INCOMPLETE_MESSAGE});
    // An empty document never leaves the client.
    xml empty;
    recorder->clear();
    // A document with no root is refused in the client as ERR_BAD_PARAMETER, with only the generic
    // message shown and no exchange.
    EXPECT_EQ(DataMan::new_container("00", empty), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(shown_ids(), std::vector<int>{ERR_FAILED});
    EXPECT_TRUE(recorder->exchanges().empty());
}

TEST_F(AdminRequestsTest, DeletedContainerIsNoLongerUsedAndTheLastOneStays) {
    ASSERT_EQ(DataMan::delete_container("00", "1"), 0) << get_last_error();
    // Deleting a container removes its folder from disk.
    EXPECT_FALSE(fs::exists(container(1)));
    // Later writes go to the remaining container only.
    ASSERT_EQ(DataMan::modify_store("00", "alone"), 0);
    // A later write does not make the deleted folder again.
    EXPECT_FALSE(fs::exists(container(1)));
    xml on_disk;
    load_catalog_file(container(0), on_disk);
    EXPECT_EQ(container_paths(on_disk), std::vector<std::string>{container(0)});
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(on_disk.root(), "store"), "name"), "alone");

    xml store;
    ASSERT_EQ(store.create(nullptr, "store"), 0);
    ASSERT_EQ(store.set_text(0, "store/store_id", "00"), 0);
    ASSERT_EQ(DataMan::get_cached_object(store), 0);
    // The cached store follows the deletion and lists only the remaining container.
    const auto cached_containers = xml_nodes::children(store.root(), "container");
    ASSERT_EQ(cached_containers.size(), 1u);
    EXPECT_EQ(xml_nodes::child_text(cached_containers[0], "path"), container(0));

    // The last container of a store stays.
    recorder->clear();
    // Refused by the engine with ENGINE_CONTAINER_NEEDED, and the container's catalog file stays.
    EXPECT_EQ(DataMan::delete_container("00", "0"), 1);
    EXPECT_EQ(get_last_error(), ENGINE_CONTAINER_NEEDED);
    EXPECT_EQ(shown_ids(), std::vector<int>{ENGINE_CONTAINER_NEEDED});
    EXPECT_TRUE(fs::exists(store_file_path(container(0), store_catalog_file_name())));
}

TEST_F(AdminRequestsTest, PromotedOrDeletedPrimaryMovesThePrimaryContainerSetting) {
    // Path and primary pairs from the cache. A container without the "yes" mark gives an empty
    // primary text.
    auto cached_store = [] {
        xml store;
        EXPECT_EQ(store.create(nullptr, "store"), 0);
        EXPECT_EQ(store.set_text(0, "store/store_id", "00"), 0);
        EXPECT_EQ(DataMan::get_cached_object(store), 0);
        std::vector<std::pair<std::string, std::string>> view;
        for (const xml::node* c : xml_nodes::children(store.root(), "container"))
            view.emplace_back(xml_nodes::child_text(c, "path"), xml_nodes::child_text(c, "primary"));
        return view;
    };
    // The same view, taken from the catalog the engine holds in this process, so the cache can be
    // compared with it directly.
    auto engine_store = [] {
        std::vector<std::pair<std::string, std::string>> view;
        for (const xml::node* c : xml_nodes::children(
                 xml_nodes::at(StoreHandler::store_catalog(), "store_catalog/store"), "container"))
            view.emplace_back(xml_nodes::child_text(c, "path"), xml_nodes::child_text(c, "primary"));
        return view;
    };

    ASSERT_EQ(DataMan::set_as_primary_container("00", "1"), 0) << get_last_error();
    // Promoting a container moves the primary setting to its path.
    EXPECT_EQ(primary_setting(), container(1));
    EXPECT_EQ(cached_store(), engine_store());
    // The previous primary keeps an empty primary text, and the promoted container reads "yes".
    EXPECT_EQ(cached_store(),
              (std::vector<std::pair<std::string, std::string>>{{container(0), ""}, {container(1), "yes"}}));
    // Each container's catalog file on disk names the new primary.
    for (int i = 0; i < 2; ++i) {
        xml on_disk;
        load_catalog_file(container(i), on_disk);
        EXPECT_EQ(primary_of(on_disk), container(1)) << i;
    }

    // Deleting the primary makes the first remaining one primary.
    ASSERT_EQ(DataMan::delete_container("00", "1"), 0) << get_last_error();
    EXPECT_FALSE(fs::exists(container(1)));
    // Deleting the primary makes the remaining container primary; the setting, the cache and the
    // engine all agree on this.
    EXPECT_EQ(primary_setting(), container(0));
    EXPECT_EQ(cached_store(), engine_store());
    EXPECT_EQ(cached_store(), (std::vector<std::pair<std::string, std::string>>{{container(0), "yes"}}));
}

TEST_F(AdminRequestsTest, CachedObjectsByKind) {
    add_bob_and_coffers();
    // Alice's own session knows her coffer, her user and rights; bob's user and rights
    // arrive as administered copies.
    exchange("get_user_data", {{"user_id", "bob"}});
    ASSERT_NE(xml_nodes::at(DataMan::doc(), "DataMan/admin/user"), nullptr);

    struct Row {
        const char* root;
        const char* key_child;
        std::string key;
        // A null check means that kind and key are not cached, so the document must come back byte
        // for byte as it was.
        std::function<void(xml&)> check;  // null: the document comes back unchanged
    };
    // A missing child reads as an empty string, which the marker check below relies on.
    auto child = [](xml& d, const char* name) { return xml_nodes::child_text(d.root(), name); };
    auto count = [](xml& d, const char* name) { return xml_nodes::children(d.root(), name).size(); };
    const Row rows[] = {
        {"coffer", "coffer_id", "Cofferette",
         [&](xml& d) {
             EXPECT_EQ(child(d, "coffer_login_name"), "Cofferette");
             EXPECT_EQ(count(d, "user"), 2u);
         }},
        {"coffer", "coffer_id", "Second", nullptr},  // neither current nor administered
        {"user_list", "coffer_id", "Cofferette",
         [&](xml& d) {
             EXPECT_EQ(child(d, "coffer_login_name"), "Cofferette");
             EXPECT_EQ(child(d, "client_name"), testsupport::VAULT_USER_NAME);
             ASSERT_EQ(count(d, "user"), 2u);
             // Bob comes second, after alice, because he was added to the coffer's members after
             // her.
             EXPECT_EQ(xml_nodes::child_text(xml_nodes::children(d.root(), "user")[1], "user_id"), "bob");
         }},
        {"user_list", "coffer_id", "nobody", nullptr},
        {"user", "user_id", VAULT_LOGIN,
         [&](xml& d) {
             EXPECT_EQ(child(d, "name"), testsupport::VAULT_USER_NAME);
             // Alice's user lists three coffers, the ones add_bob_and_coffers linked to her.
             EXPECT_EQ(count(d, "coffer"), 3u);
         }},
        {"user", "user_id", "bob", [&](xml& d) { EXPECT_EQ(child(d, "name"), "Bob Builder"); }},
        {"user", "user_id", "carol", nullptr},
        {"user", "user_id", "", nullptr},  // an empty id never matches the administered copy
        {"coffer_list", "user_id", VAULT_LOGIN,
         [&](xml& d) {
             EXPECT_EQ(child(d, "user_login_name"), VAULT_LOGIN);
             EXPECT_EQ(child(d, "user_name"), testsupport::VAULT_USER_NAME);
             std::vector<std::string> ids;
             for (const xml::node* c : xml_nodes::children(d.root(), "coffer"))
                 ids.push_back(xml_nodes::child_text(c, "coffer_id"));
             EXPECT_EQ(ids, (std::vector<std::string>{"Cofferette", "Second", "manager"}));
         }},
        {"coffer_list", "user_id", "bob",
         [&](xml& d) {
             EXPECT_EQ(child(d, "user_name"), "Bob Builder");
             EXPECT_EQ(count(d, "coffer"), 1u);
         }},
        {"coffer_list", "user_id", "carol", nullptr},
        {"user_rights", "user_id", VAULT_LOGIN,
         [&](xml& d) {
             EXPECT_EQ(child(d, "user_id"), VAULT_LOGIN);
             // Two rights entries for alice: Cofferette, which has the admin right and comes
             // first, and Second.
             ASSERT_EQ(count(d, "user_rights"), 2u);
             EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(d.root(), "user_rights"), "admin_right"),
                       "yes");
         }},
        {"user_rights", "user_id", "bob",
         [&](xml& d) {
             ASSERT_EQ(count(d, "user_rights"), 1u);
             EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(d.root(), "user_rights"), "coffer_right"), "r");
         }},
        {"user_rights", "user_id", "carol", nullptr},
        {"store", "store_id", "00", [&](xml& d) { EXPECT_EQ(count(d, "container"), 2u); }},
        {"store", "store_id", "zz",
         [&](xml& d) {
             EXPECT_EQ(d.root()->first_child, nullptr);
             EXPECT_EQ(xml_nodes::text_of(d.root()), "");
         }},
        {"store_catalog", nullptr, "",
         [&](xml& d) {
             EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(d.root(), "store"), "store_id"), "00");
         }},
        {"coffers", nullptr, "",  // no response fills it: an empty "coffers"
         [&](xml& d) { EXPECT_EQ(d.root()->first_child, nullptr); }},
        {"pack", "pack_id", "x", nullptr},  // no such kind
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.root) + " " + row.key);
        xml d;
        ASSERT_EQ(d.create(nullptr, row.root), 0);
        if (row.key_child) {
            ASSERT_EQ(xml_nodes::set_child_text(d, d.root(), row.key_child, row.key), 0);
        }
        // The marker tells a rebuilt document (marker gone) from one left alone (marker kept).
        ASSERT_EQ(xml_nodes::set_child_text(d, d.root(), "marker", "kept"), 0);
        std::string before;
        ASSERT_EQ(d.to_string(0, row.root, before, 0), 0);
        // Every row returns 0, whether the object is found, empty or of an unknown kind.
        EXPECT_EQ(DataMan::get_cached_object(d), 0);
        ASSERT_NE(d.root(), nullptr);
        EXPECT_STREQ(d.root()->name, row.root);
        if (!row.check) {
            std::string after;
            ASSERT_EQ(d.to_string(0, row.root, after, 0), 0);
            EXPECT_EQ(after, before);
            continue;
        }
        // The marker is gone, so the cache made the document anew instead of adding to it.
        EXPECT_EQ(child(d, "marker"), "");  // made anew
        row.check(d);
    }
    // No row shows a message to the user.
    EXPECT_TRUE(recorder->shown().empty());
}

TEST_F(AdminRequestsTest, AdministeredCofferComesFromACrossCofferSession) {
    add_bob_and_coffers();
    relogin("manager");
    // Sent from the "manager" session, so the desktop coffer arrives as an administered copy, not
    // as the current coffer.
    exchange("get_coffer_data", {{"coffer_id", "Cofferette"}});
    // The current coffer is "manager"; the desktop coffer is the administered copy.
    xml d;
    // cached() recreates d on each call, so one document serves every lookup below.
    ASSERT_EQ(cached(d, "coffer", "coffer_id", "Cofferette"), 0);
    EXPECT_EQ(xml_nodes::child_text(d.root(), "coffer_login_name"), "Cofferette");
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(d.root(), "client"), "name"),
              testsupport::VAULT_USER_NAME);
    // The administered coffer also serves its user list, with alice first and then bob.
    ASSERT_EQ(cached(d, "user_list", "coffer_id", "Cofferette"), 0);
    std::vector<std::string> users;
    for (const xml::node* u : xml_nodes::children(d.root(), "user"))
        users.push_back(xml_nodes::child_text(u, "user_id"));
    EXPECT_EQ(users, (std::vector<std::string>{VAULT_LOGIN, "bob"}));
    // "manager" is answered from the session's current coffer.
    ASSERT_EQ(cached(d, "coffer", "coffer_id", "manager"), 0);
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(d.root(), "client"), "name"), "Manager");
    // An id that is neither leaves the document as it was.
    ASSERT_EQ(cached(d, "coffer", "coffer_id", "Second"), 0);
    EXPECT_EQ(xml_nodes::child_text(d.root(), "coffer_id"), "Second");
    EXPECT_EQ(xml_nodes::child(d.root(), "coffer_login_name"), nullptr);
}

}  // namespace
