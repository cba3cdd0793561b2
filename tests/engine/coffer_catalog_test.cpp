// Coffer catalogs through real request files on a real store: opening at login, the
// sessions of one coffer, the filter by rights, the order of a saved catalog, the key
// stamp, and catalogs that must never be lost or replaced.
#include "engine/store/coffer_catalog.h"
#include "codec/document_file.h"
#include "codec/envelope.h"
#include "core/file_ops.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/containers/container_faults.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "engine/store/catalog_handoff.h"
#include "engine/store/coffers.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "engine/store/store_module.h"
#include "tests/engine/authent_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using authent_test::Session;
using testsupport::read_file;
using testsupport::write_file;

// Every test stores, reads and filters the catalog under this one store file name, which is
// derived from the test coffer's id.
const std::string CATALOG_FILE = coffer_catalog_file_name(testsupport::STORE_COFFER_ID);
// This is the stamp the set_coffer_key requests send. Tests compare the coffer_key_stamp text of
// the attached and saved catalogs with it to see which write reached where.
constexpr const char* NEW_STAMP = "bmV3c3RhbXBvZnRoZWtleTEyMzQ=";

// Each Pack is one row that store_catalog turns into a pack element. The type is "pack" or
// "folder" here. The path is the chain of folder ids from the root, such as
// "/f1000001-00/f2000001-00", or "/" for the top.
struct Pack {
    const char* id;
    const char* type;
    const char* path;
    // When set, store_catalog writes it as a long_pack_id child.
    // ASavedCatalogPutsEveryFolderBeforeItsContents checks that a save neither orders by it nor
    // keeps it.
    const char* long_pack_id = nullptr;  // a working element an older save left behind
};

// The base fixture's login, send and attachment helpers drive real requests. The helpers here
// build the stored catalog, read the catalogs attached to the last response and rewrite one user's
// rights in the live authentication database.
class CofferCatalogTest : public authent_test::AuthentEngineTest {
protected:
    // The store module is ended before the base teardown, so a coffer opened in one test does not
    // outlive it. AModifiedCatalogIsWrittenAtStopAndAtTheLastLogout shows that end() also writes a
    // modified catalog.
    void TearDown() override {
        StoreModule::end();
        AuthentEngineTest::TearDown();
    }

    // The login uses the code the support derives from login name and password. On failure the
    // name is reported, but the default Session is still returned, so later checks in the test
    // fail instead of the test stopping here.
    Session login_as(const std::string& login_name, const std::string& password) {
        Session session;
        EXPECT_EQ(login(login_name, code_for(login_name, password), &session), 0) << login_name;
        return session;
    }
    Session admin() { return login_as(testsupport::STORE_ADMIN_LOGIN, testsupport::STORE_ADMIN_PASSWORD); }
    Session alice() { return login_as(testsupport::STORE_USER_LOGIN, testsupport::STORE_USER_PASSWORD); }

    // Puts a catalog with these packs (and the stamp, when given) into the store.
    void store_catalog(const std::vector<Pack>& packs,
                       const std::string& stamp = testsupport::STORE_KEY_STAMP) {
        // coffer_id comes first, then the stamp only when it is non-empty, then one pack per row
        // with created_by set to the admin id. An empty stamp therefore leaves no coffer_key_stamp
        // element at all, which set_coffer_key needs before it accepts a first stamp.
        xml catalog;
        ASSERT_EQ(catalog.create(nullptr, "coffer_catalog"), 0);
        (void)xml_nodes::set_child_text(catalog, catalog.root(), "coffer_id", testsupport::STORE_COFFER_ID);
        if (!stamp.empty())
            (void)xml_nodes::set_child_text(catalog, catalog.root(), "coffer_key_stamp", stamp);
        for (const Pack& p : packs) {
            xml::node* pack = xml_nodes::add(catalog, catalog.root(), "pack");
            (void)xml_nodes::set_child_text(catalog, pack, "pack_id", p.id);
            (void)xml_nodes::set_child_text(catalog, pack, "pack_type", p.type);
            (void)xml_nodes::set_child_text(catalog, pack, "path", p.path);
            (void)xml_nodes::set_child_text(catalog, pack, "created_by", testsupport::STORE_ADMIN_ID);
            if (p.long_pack_id)
                (void)xml_nodes::set_child_text(catalog, pack, "long_pack_id", p.long_pack_id);
        }
        std::string local;
        // The document goes through a local temporary file because put_store_file takes a path.
        // The temporary file is deleted once the put has succeeded.
        ASSERT_EQ(make_temp_file_name(local), 0);
        // It is saved with a null pass phrase, the same argument the loaders in this file pass
        // when they read catalogs back.
        ASSERT_EQ(xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr), 0);
        ASSERT_EQ(StoreHandler::put_store_file(local, CATALOG_FILE), 0);
        (void)file_delete(local);
    }

    // The ids come back in document order, so comparing them with an expected vector also checks
    // the order the catalog was saved or filtered in.
    static std::vector<std::string> pack_ids(xml& catalog) {
        std::vector<std::string> ids;
        for (xml::node* pack : xml_nodes::children(catalog.root(), "pack"))
            ids.push_back(xml_nodes::child_text(pack, "pack_id"));
        return ids;
    }

    // The catalog attachments of the last response, each loaded.
    std::vector<std::string> attached_catalog(int* count = nullptr, std::string* stamp = nullptr) {
        // Only attachments typed coffer_catalog are counted. The ids and the stamp come from the
        // last such attachment, so two catalogs in one response show only in the count. With none,
        // the result is empty and the count is 0.
        int found = 0;
        std::vector<std::string> ids;
        for (xml::node* a : xml_nodes::children(xml_nodes::at(last_, "Envelope/Body"), "attachment")) {
            if (xml_nodes::child_text(a, "type") != "coffer_catalog") continue;
            ++found;
            xml catalog;
            EXPECT_EQ(
                xml_load_from_encrypted_file(catalog, nullptr, xml_nodes::child_text(a, "file_name").c_str(),
                                             "coffer_catalog", nullptr),
                0);
            ids = pack_ids(catalog);
            if (stamp) *stamp = xml_nodes::child_text(catalog.root(), "coffer_key_stamp");
        }
        if (count) *count = found;
        return ids;
    }

    // The catalog as the store holds it.
    bool stored_catalog(xml& catalog) { return load_stored(CATALOG_FILE, "coffer_catalog", catalog); }

    // Reads the coffer's login_counter text from the store module's coffer element. atoi turns
    // empty or non-numeric text into 0.
    static int login_counter() {
        return std::atoi(
            xml_nodes::child_text(StoreModule::find_coffer(testsupport::STORE_COFFER_ID), "login_counter")
                .c_str());
    }

    // Alice's rights entry on the coffer, as a plain member (pack rights never bind an
    // administrator): its coffer right and pack rights.
    static void set_alice_rights(const std::string& coffer_right,
                                 const std::vector<std::pair<std::string, std::string>>& pack_rights) {
        // The live database is edited in place, so an already open session sees the new rights on
        // its next request without logging in again.
        xml& db = AuthentModule::database();
        xml::node* rights = xml_nodes::child(db.root(), "rights");
        xml::node* entry = nullptr;
        // If several entries match Alice and the coffer, the loop keeps the last one.
        for (xml::node* e : xml_nodes::children(rights, "user_rights"))
            if (xml_nodes::child_text(e, "user_id") == testsupport::STORE_USER_ID &&
                xml_nodes::child_text(e, "coffer_id") == testsupport::STORE_COFFER_ID)
                entry = e;
        ASSERT_NE(entry, nullptr);
        (void)xml_nodes::set_child_text(db, entry, "admin_right", "no");
        (void)xml_nodes::set_child_text(db, entry, "coffer_right", coffer_right);
        // A cursor is placed on Alice's entry so that delete_element can remove pack_right
        // children by path. The loop stops when a delete fails or the entry has no pack_right
        // left. This clears the rights of an earlier case before the new ones are added.
        unsigned short cursor = xml::NO_CURSOR;
        ASSERT_EQ(db.open_cursor(&cursor, 0, "authent_database"), 0);
        ASSERT_EQ(db.find2(cursor, "authent_database/rights/user_rights", "user_id",
                           testsupport::STORE_USER_ID, "coffer_id", testsupport::STORE_COFFER_ID),
                  0);
        while (db.delete_element(cursor, "authent_database/rights/user_rights/pack_right") == 0 &&
               xml_nodes::child(entry, "pack_right"))
            ;
        // The new pack_right elements are added through the node API on the entry found above. The
        // cursor is closed only afterwards.
        for (const auto& [id, right] : pack_rights) {
            xml::node* pack_right = xml_nodes::add(db, entry, "pack_right");
            (void)xml_nodes::set_child_text(db, pack_right, "pack_id", id);
            (void)xml_nodes::set_child_text(db, pack_right, "right", right);
        }
        db.close_cursor(cursor);
    }
};

// The login counter tracks the open sessions of one coffer: 1 after the admin logs in, 2 after
// Alice, 1 after the first logout. The coffer leaves the store module at the second logout.
TEST_F(CofferCatalogTest, SessionsOfACofferShareItsCatalogUntilTheLastLogout) {
    store_catalog({{"a0000001-00", "pack", "/"}});
    Session first = admin();
    // The login names were resolved into the ids the session holds.
    EXPECT_EQ(first.coffer_id, testsupport::STORE_COFFER_ID);
    EXPECT_EQ(first.user_id, testsupport::STORE_ADMIN_ID);
    EXPECT_EQ(attached_catalog(), std::vector<std::string>{"a0000001-00"});
    // The admin's login also receives a store_catalog attachment besides the coffer catalog.
    EXPECT_NE(attachment_file("store_catalog"), "");
    EXPECT_EQ(login_counter(), 1);

    // The user's key file leads the attachments, though it is added last.
    xml key;
    // An empty KeyFile, encrypted under a pass phrase, is put as Alice's user key file. Her login
    // must attach it unchanged, byte for byte, as the comparison below checks.
    ASSERT_EQ(key.create(nullptr, "KeyFile"), 0);
    ASSERT_EQ(xml_save_to_encrypted_file(key, 0, path("key").c_str(), DOC_ENCRYPTED, "alice-pass"), 0);
    ASSERT_EQ(StoreHandler::put_store_file(path("key"), user_key_file_name(testsupport::STORE_USER_ID)), 0);
    Session second = alice();
    ASSERT_FALSE(attachment_types().empty());
    EXPECT_EQ(attachment_types().front(), "coffer_key");
    EXPECT_EQ(read_file(attachment_file("coffer_key")), read_file(path("key")));
    EXPECT_NE(attachment_file("coffer_catalog"), "");
    EXPECT_EQ(login_counter(), 2);
    // After the first session logs out, the coffer stays open for the second, whose
    // get_coffer_catalog still returns the same single pack.
    EXPECT_EQ(send(first, "logout", {}), 0);
    EXPECT_EQ(login_counter(), 1);
    EXPECT_EQ(send(second, "get_coffer_catalog", {}), 0);
    EXPECT_EQ(attached_catalog(), std::vector<std::string>{"a0000001-00"});
    EXPECT_EQ(send(second, "logout", {}), 0);
    // find_coffer returning null shows that the coffer's in-memory entry is dropped with the last
    // session.
    EXPECT_EQ(StoreModule::find_coffer(testsupport::STORE_COFFER_ID), nullptr);

    // Without a logged-in session the coffer is not open.
    Session gone = second;
    EXPECT_NE(send(gone, "get_coffer_catalog", {}), 0);
}

// The empty stamp lets set_coffer_key succeed. Its own response carries the changed catalog, while
// every other session of the coffer gets a mailbox item instead.
TEST_F(CofferCatalogTest, AChangeReachesTheOtherSessionOnceWithItsNextResponse) {
    store_catalog({{"a0000001-00", "pack", "/"}}, "");
    Session changer = alice();  // the key manager
    Session other = admin();

    // The set_coffer_key response carries exactly one catalog, and that catalog already holds the
    // new stamp.
    EXPECT_EQ(send(changer, "set_coffer_key",
                   {{"coffer_id", testsupport::STORE_COFFER_ID}, {"coffer_key_stamp", NEW_STAMP}}),
              0);
    int count = 0;
    std::string stamp;
    attached_catalog(&count, &stamp);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(stamp, NEW_STAMP);
    // Announced to every session of the coffer.
    xml::node* box = xml_nodes::find_by_child(ControlModule::mailboxes().root(), "mailbox", "session_id",
                                              other.session_id);
    // The other session's mailbox now holds a coffer_catalog item waiting for delivery.
    EXPECT_NE(xml_nodes::find_by_child(box, "item", "type", "coffer_catalog"), nullptr);

    EXPECT_EQ(send(other, "ping", {}), 0);  // ping delivers nothing
    attached_catalog(&count);
    EXPECT_EQ(count, 0);
    // get_coffer_data delivers the waiting item as one catalog with the new stamp. A second
    // get_coffer_data attaches none, so delivery consumes the item.
    EXPECT_EQ(send(other, "get_coffer_data", {{"coffer_id", testsupport::STORE_COFFER_ID}}), 0);
    stamp.clear();
    EXPECT_EQ(attached_catalog(&count, &stamp), std::vector<std::string>{"a0000001-00"});
    EXPECT_EQ(count, 1);
    EXPECT_EQ(stamp, NEW_STAMP);
    EXPECT_EQ(send(other, "get_coffer_data", {{"coffer_id", testsupport::STORE_COFFER_ID}}), 0);
    attached_catalog(&count);
    EXPECT_EQ(count, 0);

    // The changer's own response carried the catalog already: its item was dropped.
    EXPECT_EQ(send(changer, "get_coffer_data", {{"coffer_id", testsupport::STORE_COFFER_ID}}), 0);
    attached_catalog(&count);
    EXPECT_EQ(count, 0);
    // A response that carries the catalog itself takes no second one from the mailbox.
    StoreModule::publish_catalog_change(testsupport::STORE_COFFER_ID);
    EXPECT_EQ(send(other, "get_coffer_catalog", {}), 0);
    attached_catalog(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(send(other, "get_coffer_data", {{"coffer_id", testsupport::STORE_COFFER_ID}}), 0);
    attached_catalog(&count);
    EXPECT_EQ(count, 0);
}

// The session is made before any module sees the login: without one the coffer stays shut.
TEST_F(CofferCatalogTest, ALoginWhoseSessionCannotBeMadeOpensNoCoffer) {
    store_catalog({{"a0000001-00", "pack", "/"}});
    // With no session table the admin login fails with ENGINE_INTERNAL_ERROR. Its response has no
    // session_id and no attachments, and the coffer is never opened.
    ControlModule::end();  // no session table to add to
    Session session;
    EXPECT_EQ(login(testsupport::STORE_ADMIN_LOGIN,
                    code_for(testsupport::STORE_ADMIN_LOGIN, testsupport::STORE_ADMIN_PASSWORD), &session),
              ENGINE_INTERNAL_ERROR);
    EXPECT_EQ(text("Envelope/Body/return/session_id"), "<missing>");
    EXPECT_EQ(attachment_types(), std::vector<std::string>{});
    EXPECT_EQ(StoreModule::find_coffer(testsupport::STORE_COFFER_ID), nullptr);
    // Once the control module is back, the next login opens the coffer with counter 1, so the
    // failed login left no count behind.
    ASSERT_EQ(ControlModule::init(), 0);
    admin();  // and the next login works
    EXPECT_EQ(login_counter(), 1);
}

TEST_F(CofferCatalogTest, AMissingCatalogStartsEmptyAnUnreadableOneRefusesTheLogin) {
    struct Case {
        const char* name;
        const char* content;  // of the catalog file in every container; null: no file
        int code;
        // Wrapped in a whole envelope under this pass phrase ("" the store's own key): the
        // start takes such a file on its checksum alone, so only the login reads it.
        const char* envelope = nullptr;
    };
    // cut_off stops inside a path element and is therefore not well-formed. whole is a complete
    // catalog of this coffer, used only in the case that wraps it under a different pass phrase.
    const std::string cut_off = "<coffer_catalog><coffer_id>" + std::string(testsupport::STORE_COFFER_ID) +
                                "</coffer_id><pack><pack_id>p1000001-00</pack_id><path>/";
    const std::string whole = "<coffer_catalog><coffer_id>" + std::string(testsupport::STORE_COFFER_ID) +
                              "</coffer_id><pack><pack_id>p1000001-00</pack_id></pack></coffer_catalog>";
    const Case cases[] = {
        {"no catalog file", nullptr, 0},
        {"not a document", "garbage", ENGINE_INTERNAL_ERROR},
        {"a document of another kind", "<store_catalog></>", ENGINE_INTERNAL_ERROR},
        {"a catalog of another coffer", "<coffer_catalog><coffer_id/>Other</>", ENGINE_INTERNAL_ERROR},
        {"a whole envelope around no document", "garbage", ENGINE_INTERNAL_ERROR, ""},
        {"a whole envelope around a cut-off catalog", cut_off.c_str(), ENGINE_INTERNAL_ERROR, ""},
        {"a whole envelope under another key", whole.c_str(), ENGINE_INTERNAL_ERROR, "another key"},
        {"a whole envelope around another coffer's catalog", "<coffer_catalog><coffer_id/>Other</>",
         ENGINE_INTERNAL_ERROR, ""},
    };
    for (const Case& c : cases) {
        // Each case writes container 0's copy of the catalog file directly on disk, bypassing
        // put_store_file.
        const std::string file = container_file(0, CATALOG_FILE);
        std::string written = c.content ? c.content : "";
        // With an envelope, the text is wrapped first. The expression *c.envelope ? ... : nullptr
        // turns "" into a null pass phrase.
        if (c.envelope) {
            std::string envelope;
            ASSERT_EQ(
                encrypt_to_envelope(written, *c.envelope ? c.envelope : nullptr, nullptr, nullptr, envelope),
                0);
            written = envelope;
        }
        if (c.content) {
            write_file(file, written);
            // verify_encrypted_file must accept every enveloped case. This way the refusal below
            // comes from reading the content at login, not from the envelope check.
            if (c.envelope) {
                ASSERT_EQ(verify_encrypted_file(file), 0) << c.name;
            }
        } else
            std::filesystem::remove(file);
        Session session;
        EXPECT_EQ(
            login(testsupport::STORE_ADMIN_LOGIN,
                  code_for(testsupport::STORE_ADMIN_LOGIN, testsupport::STORE_ADMIN_PASSWORD), &session),
            c.code)
            << c.name;
        // On success the attached catalog has no packs, and the store already holds a catalog with
        // the coffer id. The logout closes the coffer again so the next case opens it afresh.
        if (c.code == 0) {
            EXPECT_EQ(attached_catalog(), std::vector<std::string>{}) << c.name;
            xml stored;
            ASSERT_TRUE(stored_catalog(stored)) << c.name;  // written at its first save
            EXPECT_EQ(xml_nodes::child_text(stored.root(), "coffer_id"), testsupport::STORE_COFFER_ID);
            EXPECT_EQ(send(session, "logout", {}), 0);
        } else {
            // On failure the file keeps exactly the bytes written. No coffer element remains under
            // any id, and no session is left open.
            EXPECT_EQ(read_file(file), written) << c.name;  // never replaced by an empty one
            EXPECT_EQ(StoreModule::find_coffer(testsupport::STORE_COFFER_ID), nullptr) << c.name;
            // Nothing half-opened stays behind, not even under another coffer's id.
            EXPECT_TRUE(xml_nodes::children(StoreModule::coffers().root(), "coffer").empty()) << c.name;
            EXPECT_EQ(session_count(), 0u) << c.name;
        }
    }
}

// Traced cases: "r" with f1 set to "-" hides f1 and everything on paths under it (f2, p1), leaving
// p2, f3, p3. "w" with f2 and p3 set to "-" hides f2, p1 inside f2, and p3. "w" with f3 set to "r"
// still shows all six.
TEST_F(CofferCatalogTest, EachUserSeesOnlyWhatTheUserMayRead) {
    // Folder f1 holds folder f2, which holds pack p1; folder f3 holds p3; p2 lies on top.
    store_catalog({{"f1000001-00", "folder", "/"},
                   {"f2000001-00", "folder", "/f1000001-00"},
                   {"p1000001-00", "pack", "/f1000001-00/f2000001-00"},
                   {"p2000001-00", "pack", "/"},
                   {"f3000001-00", "folder", "/"},
                   {"p3000001-00", "pack", "/f3000001-00"}});
    const std::vector<std::string> all = {"f1000001-00", "f2000001-00", "p1000001-00",
                                          "p2000001-00", "f3000001-00", "p3000001-00"};
    struct Case {
        const char* coffer_right;
        std::vector<std::pair<std::string, std::string>> pack_rights;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases = {
        {"w", {}, all},
        {"r", {}, all},
        {"-", {}, {}},
        {"-", {{"p2000001-00", "w"}}, {}},  // a pack right never raises the coffer right
        {"r", {{"f1000001-00", "-"}}, {"p2000001-00", "f3000001-00", "p3000001-00"}},
        {"w", {{"f2000001-00", "-"}, {"p3000001-00", "-"}}, {"f1000001-00", "p2000001-00", "f3000001-00"}},
        {"w", {{"f3000001-00", "r"}}, all},
    };
    Session session = alice();
    // One session serves every case. Rights rewritten between requests take effect on the very
    // next get_coffer_catalog.
    for (const Case& c : cases) {
        set_alice_rights(c.coffer_right, c.pack_rights);
        EXPECT_EQ(send(session, "get_coffer_catalog", {}), 0);
        EXPECT_EQ(attached_catalog(), c.seen) << c.coffer_right << " with " << c.pack_rights.size();
    }
}

// The login that opens the coffer serves the catalog it just fetched from the store as the
// user's view: filtered all the same for a user with narrower rights, and never through the
// store's own copy, which keeps every element.
TEST_F(CofferCatalogTest, TheLoginThatOpensTheCofferFiltersItsViewAndLeavesTheStoreWhole) {
    // Each case starts with the coffer closed, as the assertion checks, so Alice's login is the
    // one that opens it. Her view is filtered while the stored catalog keeps all three ids. The
    // logout closes the coffer again for the next case.
    store_catalog({{"f1000001-00", "folder", "/"},
                   {"p1000001-00", "pack", "/f1000001-00"},
                   {"p2000001-00", "pack", "/"}});
    const std::vector<std::string> all = {"f1000001-00", "p1000001-00", "p2000001-00"};
    struct Case {
        const char* coffer_right;
        std::vector<std::pair<std::string, std::string>> pack_rights;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases = {
        {"r", {{"f1000001-00", "-"}}, {"p2000001-00"}},
        {"-", {}, {}},
        {"w", {}, all},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(StoreModule::find_coffer(testsupport::STORE_COFFER_ID), nullptr);
        set_alice_rights(c.coffer_right, c.pack_rights);
        Session session = alice();
        EXPECT_EQ(attached_catalog(), c.seen) << c.coffer_right << " with " << c.pack_rights.size();
        xml stored;
        ASSERT_TRUE(stored_catalog(stored));
        EXPECT_EQ(pack_ids(stored), all);
        EXPECT_EQ(send(session, "logout", {}), 0);
    }
}

// Each case compares the get_coffer_catalog attachment byte for byte with a file made by saving
// the live catalog and running coffer_catalog_filter on it. So the in-memory view must escape and
// filter exactly as the file route does.
TEST_F(CofferCatalogTest, AViewMadeInMemoryEqualsTheSavedAndFilteredFile) {
    store_catalog({{"f1000001-00", "folder", "/"},
                   {"p1000001-00", "pack", "/f1000001-00"},
                   {"p2000001-00", "pack", "/"},
                   {"f3000001-00", "folder", "/"},
                   {"p3000001-00", "pack", "/f3000001-00"}});
    Session session = alice();
    // Texts that the writer has to escape, and an element the engine never reads.
    unsigned short cursor = xml::NO_CURSOR;
    // open_coffer gives a cursor on this coffer's element in the shared coffers document. Edits
    // through it change the live catalog every session is served from. The cursor stays open until
    // the end of the test.
    ASSERT_EQ(StoreModule::open_coffer(testsupport::STORE_COFFER_ID, &cursor), 0);
    xml& doc = StoreModule::coffers();
    for (xml::node* pack : xml_nodes::children(xml_nodes::at(doc, cursor, "coffer/coffer_catalog"), "pack")) {
        // The text holds XML markup characters, both quote kinds, a two-byte UTF-8 character and a
        // tab, all of which the writer must carry through unchanged.
        ASSERT_EQ(xml_nodes::set_child_text(doc, pack, "encrypted_pack_info", "a&b<c>\"d\"'e' \xc3\xa9\t"),
                  0);
        ASSERT_EQ(xml_nodes::set_child_text(doc, pack, "pack_subtype", "x<y"), 0);
    }
    // The view as the catalog saved into a file and filtered there.
    auto filtered_file = [&]() {
        const std::string file = path("reference");
        unsigned short catalog = xml::NO_CURSOR;
        EXPECT_EQ(doc.open_cursor(&catalog, cursor, "coffer/coffer_catalog"), 0);
        EXPECT_EQ(xml_save_to_encrypted_file(doc, catalog, file.c_str(), DOC_ENCRYPTED, nullptr), 0);
        doc.close_cursor(catalog);
        EXPECT_EQ(StoreModule::coffer_catalog_filter(file, testsupport::STORE_COFFER_ID,
                                                     testsupport::STORE_USER_ID),
                  0);
        return read_file(file);
    };
    struct Case {
        const char* coffer_right;
        std::vector<std::pair<std::string, std::string>> pack_rights;
        std::size_t seen;
    };
    // Traced counts: "w" shows all 5. "r" with f1 set to "-" drops f1 and p1, leaving 3. "w" with
    // p2 and f3 set to "-" drops p2, f3 and p3, leaving f1 and p1. A coffer right of "-" shows 0.
    const std::vector<Case> cases = {
        {"w", {}, 5},
        {"r", {{"f1000001-00", "-"}}, 3},
        {"w", {{"p2000001-00", "-"}, {"f3000001-00", "-"}}, 2},
        {"-", {}, 0},
    };
    for (const Case& c : cases) {
        set_alice_rights(c.coffer_right, c.pack_rights);
        EXPECT_EQ(send(session, "get_coffer_catalog", {}), 0);
        EXPECT_EQ(attached_catalog().size(), c.seen) << c.coffer_right << " with " << c.pack_rights.size();
        EXPECT_EQ(read_file(attachment_file("coffer_catalog")), filtered_file())
            << c.coffer_right << " with " << c.pack_rights.size();
    }
    doc.close_cursor(cursor);
}

// The text of a catalog handed over parsed and of the view file it stands for.
std::string handed_text(const std::string& file) {
    // handed_catalog returns the parsed catalog the store module kept for this view file, or null.
    // The catalog is copied under a holder root so it can be printed compactly as
    // holder/coffer_catalog.
    const xml::node* handed = StoreModule::handed_catalog(file);
    if (!handed) return "<not handed>";
    xml holder;
    std::string text;
    EXPECT_EQ(holder.create(nullptr, "holder"), 0);
    EXPECT_NE(xml_nodes::add_copy(holder, holder.root(), handed), nullptr);
    EXPECT_EQ(holder.to_string(0, "holder/coffer_catalog", text, xml::TEXT_COMPACT), 0);
    return text;
}
std::string file_text(const std::string& file) {
    // The view file is reloaded from disk and printed in the same compact form as handed_text, so
    // equal strings mean equal documents.
    xml catalog;
    std::string text;
    EXPECT_EQ(xml_load_from_encrypted_file(catalog, nullptr, file.c_str(), "coffer_catalog", nullptr), 0);
    EXPECT_EQ(catalog.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    return text;
}

// The catalog handed over parsed with a view is exactly what the view's file holds: the
// store copy a login opened the coffer with, a view filtered for a user, a changed catalog
// just written.
TEST_F(CofferCatalogTest, TheCatalogHandedWithAViewIsWhatItsFileHolds) {
    store_catalog({{"f1000001-00", "folder", "/"},
                   {"p1000001-00", "pack", "/f1000001-00"},
                   {"p2000001-00", "pack", "/"}},
                  "");  // no key stamp yet: the key manager sets one
    Session boss = admin();
    std::string file = attachment_file("coffer_catalog");
    EXPECT_EQ(handed_text(file), file_text(file)) << "the login that opened the coffer";
    Session keeper = alice();  // the key manager
    EXPECT_EQ(send(keeper, "set_coffer_key",
                   {{"coffer_id", testsupport::STORE_COFFER_ID}, {"coffer_key_stamp", NEW_STAMP}}),
              0);
    file = attachment_file("coffer_catalog");
    EXPECT_EQ(handed_text(file), file_text(file)) << "a changed catalog";
    std::string stamp;
    attached_catalog(nullptr, &stamp);
    EXPECT_EQ(stamp, NEW_STAMP);
    // After the key change, Alice's rights are narrowed so the third view is a filtered one that
    // keeps only p2.
    set_alice_rights("r", {{"f1000001-00", "-"}});
    EXPECT_EQ(send(keeper, "get_coffer_catalog", {}), 0);
    file = attachment_file("coffer_catalog");
    EXPECT_EQ(handed_text(file), file_text(file)) << "a filtered view";
    EXPECT_EQ(attached_catalog(), std::vector<std::string>{"p2000001-00"});
}

// Whatever may have changed the file or the catalog since the view was made, the file is
// read again: a later request, another file, a file touched, grown or replaced.
TEST_F(CofferCatalogTest, AViewFileChangedSinceItWasHandedIsNotTakenParsed) {
    // Each case first makes a fresh view and checks that handed_catalog knows it. After the
    // change, the same lookup must return null: for a later request, for a copy under another
    // path, for older times, for an appended byte, and for a same-byte file renamed over it.
    store_catalog({{"p1000001-00", "pack", "/"}});
    Session session = admin();
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> change;  // the file to ask for
    };
    const std::vector<Case> cases = {
        {"a later request",
         [&](const std::string& f) {
             EXPECT_EQ(send(session, "ping", {}), 0);
             return f;
         }},
        {"a copy of the file",
         [&](const std::string& f) {
             write_file(path("copy"), read_file(f));
             return path("copy");
         }},
        {"times set back",
         [](const std::string& f) {
             // Both the access and modification times are set to 1000 seconds after the epoch.
             // AT_FDCWD resolves a relative path against the working directory.
             const struct timespec times[2] = {{1000, 0}, {1000, 0}};
             EXPECT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
             return f;
         }},
        {"grown in place",
         [](const std::string& f) {
             // The temporary stream appends one byte and closes at the end of the statement, so
             // the file has grown before the lookup runs.
             std::ofstream(f, std::ios::app) << "x";
             return f;
         }},
        {"replaced by the same bytes",
         [&](const std::string& f) {
             write_file(path("beside"), read_file(f));
             // rename puts a separately written file with identical bytes in place of the view
             // file. The lookup must still refuse the parsed catalog.
             std::filesystem::rename(path("beside"), f);
             return f;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(session, "get_coffer_catalog", {}), 0) << c.what;
        const std::string file = attachment_file("coffer_catalog");
        ASSERT_NE(StoreModule::handed_catalog(file), nullptr) << c.what;
        EXPECT_EQ(StoreModule::handed_catalog(c.change(file)), nullptr) << c.what;
    }
}

TEST_F(CofferCatalogTest, ASavedCatalogPutsEveryFolderBeforeItsContents) {
    // The stale working element neither orders its pack nor stays.
    store_catalog({{"k9000001-00", "pack", "/", "/0"},
                   {"b1000002-01", "pack", "/k3z40172-00"},
                   {"K3Z40172-00", "folder", "/"},
                   {"k3z40172-00", "folder", "/"},
                   {"a0000003-00", "pack", "/k3z40172-00/b1000002-01"}},
                  "");
    Session session = alice();
    // The set_coffer_key request is what writes the catalog checked below. It succeeds only
    // because the stored catalog has no stamp yet.
    EXPECT_EQ(send(session, "set_coffer_key",
                   {{"coffer_id", testsupport::STORE_COFFER_ID}, {"coffer_key_stamp", NEW_STAMP}}),
              0);
    xml stored;
    ASSERT_TRUE(stored_catalog(stored));
    EXPECT_EQ(pack_ids(stored), (std::vector<std::string>{"K3Z40172-00", "k3z40172-00", "b1000002-01",
                                                          "a0000003-00", "k9000001-00"}));
    EXPECT_EQ(xml_nodes::child_text(stored.root(), "coffer_key_stamp"), NEW_STAMP);
    std::string text;
    EXPECT_EQ(stored.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    // No long_pack_id text appears anywhere in the saved document.
    EXPECT_EQ(text.find("long_pack_id"), std::string::npos);
}

TEST_F(CofferCatalogTest, AModifiedCatalogIsWrittenAtStopAndAtTheLastLogout) {
    store_catalog({}, "");
    Session session = admin();
    // A change that has not reached the store yet (as a deferred one of the backups).
    auto change_in_memory = [](const char* stamp) {
        unsigned short cursor = xml::NO_CURSOR;
        ASSERT_EQ(StoreModule::open_coffer(testsupport::STORE_COFFER_ID, &cursor), 0);
        ASSERT_EQ(StoreModule::coffers().set_text(cursor, "coffer/coffer_catalog/coffer_key_stamp", stamp),
                  0);
        StoreModule::set_modified(cursor, true);
        StoreModule::coffers().close_cursor(cursor);
    };
    change_in_memory(NEW_STAMP);
    EXPECT_EQ(send(session, "logout", {}), 0);
    xml stored;
    ASSERT_TRUE(stored_catalog(stored));
    EXPECT_EQ(xml_nodes::child_text(stored.root(), "coffer_key_stamp"), NEW_STAMP);

    session = admin();
    change_in_memory(testsupport::STORE_KEY_STAMP);
    // end() alone must write the second change. init() then restarts the module, since TearDown
    // ends it again.
    StoreModule::end();
    ASSERT_TRUE(stored_catalog(stored));
    EXPECT_EQ(xml_nodes::child_text(stored.root(), "coffer_key_stamp"), testsupport::STORE_KEY_STAMP);
    ASSERT_EQ(StoreModule::init(), 0);
}

TEST_F(CofferCatalogTest, AChangeWhoseWriteFailedIsWrittenLaterNeverDropped) {
    store_catalog({}, "");
    Session session = alice();
    // Rename failures are injected into the container layer for the set_coffer_key request. Its
    // write fails, the request returns non-zero, and the faults are reset before anything else
    // runs.
    container_faults::fail_nth(container_faults::RENAME, 1, 100);
    EXPECT_NE(send(session, "set_coffer_key",
                   {{"coffer_id", testsupport::STORE_COFFER_ID}, {"coffer_key_stamp", NEW_STAMP}}),
              0);
    container_faults::reset();
    std::string stamp;
    attached_catalog(nullptr, &stamp);
    EXPECT_EQ(stamp, NEW_STAMP);  // the session sees its change all the same
    xml stored;
    ASSERT_TRUE(stored_catalog(stored));
    // The store still holds the catalog without a stamp, while the coffer stays marked modified.
    // The later logout then writes the new stamp.
    EXPECT_EQ(xml_nodes::child_text(stored.root(), "coffer_key_stamp"), "");
    unsigned short cursor = xml::NO_CURSOR;
    ASSERT_EQ(StoreModule::open_coffer(testsupport::STORE_COFFER_ID, &cursor), 0);
    EXPECT_TRUE(StoreModule::is_modified(cursor));
    StoreModule::coffers().close_cursor(cursor);

    EXPECT_EQ(send(session, "logout", {}), 0);
    ASSERT_TRUE(stored_catalog(stored));
    EXPECT_EQ(xml_nodes::child_text(stored.root(), "coffer_key_stamp"), NEW_STAMP);
}

TEST_F(CofferCatalogTest, TheKeyStampIsSetOnceAndNeverFromASpecialCoffer) {
    store_catalog({}, "");
    Session session = alice();
    const std::vector<std::pair<const char*, std::string>> body = {
        {"coffer_id", testsupport::STORE_COFFER_ID}, {"coffer_key_stamp", NEW_STAMP}};
    // The first set succeeds because the stored catalog has no stamp. The second is refused with
    // ENGINE_INVALID_COFFER_KEY once a stamp exists.
    EXPECT_EQ(send(session, "set_coffer_key", {body[0], body[1]}), 0);
    EXPECT_EQ(send(session, "set_coffer_key", {body[0], body[1]}), ENGINE_INVALID_COFFER_KEY);

    // The handler itself refuses a special requester, whatever the modules before it did.
    xml request;
    // This request is built by hand with coffer_id "operator" and passed straight to the store
    // module's message under set_coffer_key's row. The response starts with code "0", so the
    // handler's return of 1 and its code "11101" show that it refused the request itself.
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", "set_coffer_key"), 0);
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/coffer_id", "operator"), 0);
    xml response;
    EXPECT_EQ(response.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
    EXPECT_EQ(
        StoreModule::message(request, response, static_cast<int>(command_names::index_of("set_coffer_key"))),
        1);
    char code[16];
    ASSERT_EQ(response.get_text(0, "Envelope/Body/return/code", code, sizeof code), 0);
    EXPECT_STREQ(code, "11101");
}

}  // namespace
