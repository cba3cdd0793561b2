// What the users, coffers and rights commands change: only the marked fields, names copied
// into the entries that repeat them across coffers, members joining and leaving, rights,
// and a failed save that takes everything back.
#include "codec/document_file.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/containers/container_faults.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_ids.h"
#include "engine/store/store_layout.h"
#include "tests/engine/admin_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace admin_test;

// Lookups go through AuthentModule::database(), the tree held in memory, while stored() reads the
// file in container 0. A test can compare the two to tell a change that only lives in memory from
// one that was saved.
class AdminChangesTest : public AdminEngineTest {
protected:
    // Finds the coffer element under the root's "coffers" whose "coffer_id" child equals id.
    static xml::node* coffer(const std::string& id) {
        return xml_nodes::find_by_child(xml_nodes::child(AuthentModule::database().root(), "coffers"),
                                        "coffer", "coffer_id", id);
    }
    // Finds the user element under the root's "users" whose "user_id" child equals id.
    static xml::node* user(const std::string& id) {
        return xml_nodes::find_by_child(xml_nodes::child(AuthentModule::database().root(), "users"), "user",
                                        "user_id", id);
    }
    // Walks every "user_rights" entry under "rights" and returns the first whose user_id and
    // coffer_id both match, or nullptr when none does.
    static xml::node* rights(const std::string& user_id, const std::string& coffer_id) {
        for (xml::node* e :
             xml_nodes::children(xml_nodes::child(AuthentModule::database().root(), "rights"), "user_rights"))
            if (xml_nodes::child_text(e, "user_id") == user_id &&
                xml_nodes::child_text(e, "coffer_id") == coffer_id)
                return e;
        return nullptr;
    }
    // Reads a child of the user's member entry inside the coffer record. This is the copy of user
    // data that the coffer side keeps.
    static std::string member_text(const std::string& coffer_id, const std::string& user_id,
                                   const char* child) {
        return xml_nodes::child_text(xml_nodes::find_by_child(coffer(coffer_id), "user", "user_id", user_id),
                                     child);
    }
    // Reads a child of the coffer entry inside the user record, the other direction from
    // member_text. An example is the holder's name copied there as "client_name".
    static std::string entry_text(const std::string& user_id, const std::string& coffer_id,
                                  const char* child) {
        return xml_nodes::child_text(
            xml_nodes::find_by_child(user(user_id), "coffer", "coffer_id", coffer_id), child);
    }
    // The stored database, decrypted by openssl.
    void stored(xml& doc) {
        // Decrypts the database file of container 0 and parses it into doc, so checks see what
        // reached disk.
        ASSERT_EQ(
            doc.parse(nullptr, openssl_decrypt(container_file(0, authent_database_file_name())).c_str()), 0);
    }
};

// Only fields marked __different__="yes" are taken. The unmarked email and zip, and the unmarked
// number of phone uph1, keep their stored values. A phone whose __id__ starts with "?" is added
// under a new id. A phone with an empty __id__ and no mark is not added.
TEST_F(AdminChangesTest, ModifyUserDataCopiesOnlyMarkedFieldsIntoBothCoffers) {
    Session& alice = as('W');
    Session second;  // alice's session in her other coffer
    // A second session of the same account, logged into "Second", so the change can be seen
    // arriving there.
    ASSERT_EQ(login("alice", CODE, &second, "Second"), 0);
    const std::string record =
        "<user><name __different__=\"yes\">Alice Renamed</name>"
        "<email>unmarked@example.org</email>"
        "<postal_address><city __different__=\"yes\">Gyor</city><zip>9999</zip></postal_address>"
        "<phone __id__=\"uph1\" phone_type=\"home\" phone_type__different__=\"yes\">"
        "<phone_number>+36 99 unmarked</phone_number></phone>"
        "<phone __id__=\"?new\"><phone_number __different__=\"yes\">+36 20 222</phone_number></phone>"
        "<phone __id__=\"\"><phone_number>+36 not marked</phone_number></phone>"
        "</user>";
    // The second field set is the attachment list: the "user" type names a file holding record.
    ASSERT_EQ(send(alice, "modify_user_data", {{"user_id", "usr00001"}}, {{"user", attachment(record)}}), 0);
    // The answer lists its attachments by type, in the order shown: the changed coffer data and
    // the changed user.
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"coffer", "user"}));

    xml db;
    // Checks are made on the saved copy, not the one in memory.
    stored(db);
    xml::node* u =
        xml_nodes::find_by_child(xml_nodes::child(db.root(), "users"), "user", "user_id", "usr00001");
    EXPECT_EQ(xml_nodes::child_text(u, "name"), "Alice Renamed");
    // The email was not marked, so the stored address stays.
    EXPECT_EQ(xml_nodes::child_text(u, "email"), "alice@example.org");
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(u, "postal_address"), "city"), "Gyor");
    // The zip was sent without a mark, so "9999" is not taken and the stored zip stays empty.
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(u, "postal_address"), "zip"), "");
    const std::vector<xml::node*> phones = xml_nodes::children(u, "phone");
    // uph1 and the "?new" phone are kept; the unmarked phone with an empty __id__ is dropped.
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(xml_nodes::attribute(phones[0], "__id__"), "uph1");
    // phone_type__different__ marks the phone_type attribute alone.
    EXPECT_EQ(xml_nodes::attribute(phones[0], "phone_type"), "home");
    // The number of uph1 was not marked, so its old text stays.
    EXPECT_EQ(xml_nodes::child_text(phones[0], "phone_number"), "+36 30 000");
    const std::string new_id = xml_nodes::attribute(phones[1], "__id__");
    // The "?new" placeholder is replaced by a generated id between 6 and 10 characters long that
    // no longer starts with "?".
    EXPECT_EQ(new_id.size() > 5 && new_id.size() <= 10 && new_id[0] != '?', true) << new_id;
    EXPECT_EQ(xml_nodes::child_text(phones[1], "phone_number"), "+36 20 222");
    // The change markers are not stored.
    EXPECT_EQ(xml_nodes::attribute(phones[1], "__different__"), "");
    // The name reaches her member entries in both coffers.
    EXPECT_EQ(member_text("Cofferette", "usr00001", "user_name"), "Alice Renamed");
    // Second is the coffer where the other session was opened; the new name reaches it as well.
    EXPECT_EQ(member_text("Second", "usr00001", "user_name"), "Alice Renamed");

    // Her other session hears of it with its next request.
    ASSERT_EQ(send(second, "get_server_status", {}), 0);
    // The reply to the unrelated request carries the pushed user and user_rights documents.
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"user", "user_rights"}));
}

// Texts longer than their fields lose the character that does not fit whole: a name cut in
// the middle of a letter would be stored, and copied to every coffer, as broken text.
TEST_F(AdminChangesTest, LongNamesAreCutOnWholeCharacters) {
    // The session as('W') returns, used here as alice's.
    Session& alice = as('W');
    // 39 + 2 + 1 = 42 bytes. A 40-byte limit would split "ő", so the whole letter and the "b"
    // after it are dropped.
    const std::string name = std::string(39, 'a') + "\u0151b";  // the 40th byte inside "ő"
    // 126 + 3 = 129 bytes; the 128-byte limit falls inside "€", so 126 bytes remain.
    const std::string city = std::string(126, 'c') + "\u20ac";  // the 128th byte inside "€"
    const std::string record = "<user><name __different__=\"yes\">" + name +
                               "</name><postal_address><city __different__=\"yes\">" + city +
                               "</city></postal_address></user>";
    ASSERT_EQ(send(alice, "modify_user_data", {{"user_id", "usr00001"}}, {{"user", attachment(record)}}), 0);

    xml db;
    stored(db);
    xml::node* u =
        xml_nodes::find_by_child(xml_nodes::child(db.root(), "users"), "user", "user_id", "usr00001");
    // 39 bytes stay, not 40 with half a letter.
    EXPECT_EQ(xml_nodes::child_text(u, "name"), std::string(39, 'a'));
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(u, "postal_address"), "city"), std::string(126, 'c'));
    // The member entry is given the already cut name.
    EXPECT_EQ(member_text("Cofferette", "usr00001", "user_name"), std::string(39, 'a'));
}

// Marked client fields are copied into each member's coffer entry for Cofferette. Entries for
// other coffers keep their own holder's name. Unmarked fields such as city and quota stay as
// stored.
TEST_F(AdminChangesTest, ClientNameReachesMembersEntriesForThatCoffferOnly) {
    const std::string record =
        "<coffer><client><name __different__=\"yes\">New Holder</name>"
        "<email __different__=\"yes\">new@example.org</email>"
        "<postal_address><city>Unmarked</city></postal_address></client>"
        "<coffer_quota>1</coffer_quota></coffer>";
    ASSERT_EQ(
        send(as('A'), "modify_coffer_data", {{"coffer_id", "Cofferette"}}, {{"coffer", attachment(record)}}),
        0);
    xml::node* client = xml_nodes::child(coffer("Cofferette"), "client");
    EXPECT_EQ(xml_nodes::child_text(client, "name"), "New Holder");
    EXPECT_EQ(xml_nodes::child_text(client, "email"), "new@example.org");
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(client, "postal_address"), "city"), "Szeged");
    // The quota of 1 was not marked, so none is stored.
    EXPECT_EQ(xml_nodes::child_text(coffer("Cofferette"), "coffer_quota"), "");
    // These five are the members of Cofferette; each entry's copy of the holder's name follows the
    // change.
    for (const char* id : {"adm00001", "usr00001", "usr00002", "usr00003", "usr00004"})
        EXPECT_EQ(entry_text(id, "Cofferette", "client_name"), "New Holder") << id;
    // alice's entry for Second names Second's holder, which stays untouched.
    EXPECT_EQ(entry_text("usr00001", "Second", "client_name"), "Second Holder");

    // The holder's fields are the manager's.
    const std::string quota = "<coffer><coffer_quota __different__=\"yes\">700</coffer_quota></coffer>";
    // The session as('A') may change the client data but not the quota.
    EXPECT_EQ(
        send(as('A'), "modify_coffer_data", {{"coffer_id", "Cofferette"}}, {{"coffer", attachment(quota)}}),
        ENGINE_NO_RIGHT);
    // The session as('M') may set the quota, and the reply carries the "coffers" document.
    EXPECT_EQ(
        send(as('M'), "modify_coffer_data", {{"coffer_id", "Cofferette"}}, {{"coffer", attachment(quota)}}),
        0);
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"coffers"}));
    EXPECT_EQ(xml_nodes::child_text(coffer("Cofferette"), "coffer_quota"), "700");
}

// A change to a whole account is allowed only to a session that administers each coffer the
// account belongs to. alice is refused because of Second; tom, who is only in Cofferette, is
// changed.
TEST_F(AdminChangesTest, AccountWideChangesNeedTheAdministratorOfEveryCoffer) {
    const std::string record = "<user><name __different__=\"yes\">Taken Over</name></user>";
    // alice also belongs to "Second", which admin does not administer.
    EXPECT_EQ(send(as('A'), "modify_user_data", {{"user_id", "usr00001"}}, {{"user", attachment(record)}}),
              ENGINE_NO_RIGHT);
    // Resetting a password is refused for the same reason.
    EXPECT_EQ(send(as('A'), "init_user_password",
                   {{"user_id", "usr00001"}, {"new_password_code", "TmY0MMYmy1pionRAs0TfPn5tDJXqyX=="}}),
              ENGINE_NO_RIGHT);
    // The refused change left the name in memory as it was.
    EXPECT_EQ(xml_nodes::child_text(user("usr00001"), "name"), "Alice Example");
    // tom belongs to Cofferette only.
    EXPECT_EQ(send(as('A'), "modify_user_data", {{"user_id", "usr00004"}}, {{"user", attachment(record)}}),
              0);
    // This time the marked name is taken.
    EXPECT_EQ(xml_nodes::child_text(user("usr00004"), "name"), "Taken Over");
}

// Each bad request answers its own code and no attachment. A file that is not a document is
// answered as corrupted. A file name whose file is gone is answered as missing.
TEST_F(AdminChangesTest, RequestErrorsAnswerTheirCodes) {
    struct Bad {
        const char* command;
        authent_test::Pairs fields;
        const char* type;  // attachment type, or null
        const char* text;  // its document; null for a file that is no document
        // The code the engine must answer for this case.
        int code;
    };
    // Cases include an unknown coffer or user id, a missing attachment, a corrupted attachment, a
    // login name already used, and acts the session may not do.
    const std::vector<Bad> cases = {
        {"modify_coffer_data", {{"coffer_id", "Cofferette"}}, nullptr, nullptr, ENGINE_ATTACHMENT_MISSING},
        {"modify_coffer_data", {{"coffer_id", "Cofferette"}}, "coffer", nullptr, ENGINE_ATTACHMENT_CORRUPTED},
        {"modify_coffer_data", {{"coffer_id", "Nowhere"}}, "coffer", "<coffer/>", ENGINE_UNDEFINED_COFFER_ID},
        {"get_coffer_data", {{"coffer_id", "Nowhere"}}, nullptr, nullptr, ENGINE_UNDEFINED_COFFER_ID},
        {"get_user_data", {{"user_id", "nobody01"}}, nullptr, nullptr, ENGINE_UNDEFINED_USER_ID},
        {"new_user", {{"user_login_name", "x"}}, nullptr, nullptr, ENGINE_ATTACHMENT_MISSING},
        {"new_user", {{"user_login_name", "x"}}, "user", "<user><name/></user>", ENGINE_INCOMPLETE_MESSAGE},
        {"new_user", {{"user_login_name", "AdMiN"}}, "user", "<user><name>N</name></user>", ENGINE_NO_RIGHT},
        {"new_user",
         {{"user_login_name", "rita"}},
         "user",
         "<user><name>N</name></user>",
         ENGINE_USER_ID_USED},
        {"add_user",
         {{"add_coffer_login_name", "Second"}, {"add_user_login_name", "ghost"}},
         nullptr,
         nullptr,
         ENGINE_INCOMPLETE_MESSAGE},
        {"add_user",
         {{"add_coffer_login_name", "Cofferette"}, {"add_user_login_name", "rita"}},
         nullptr,
         nullptr,
         ENGINE_USER_ID_USED},
        {"modify_user_data", {{"user_id", "nobody01"}}, "user", "<user/>", ENGINE_UNDEFINED_USER_ID},
        {"modify_user_data", {{"user_id", "usr00004"}}, "user", "<coffer/>", ENGINE_ATTACHMENT_CORRUPTED},
        {"modify_user_rights", {{"user_id", "usr00004"}}, nullptr, nullptr, ENGINE_ATTACHMENT_MISSING},
        {"modify_user_rights",
         {{"user_id", "nobody01"}},
         "user_rights",
         "<rights/>",
         ENGINE_UNDEFINED_USER_ID},
        {"delete_user", {{"user_id", "nobody01"}}, nullptr, nullptr, ENGINE_UNDEFINED_USER_ID},
        {"delete_user", {{"user_id", "adm00001"}}, nullptr, nullptr, ENGINE_NO_RIGHT},
        {"suspend_user",
         {{"user_id", "adm00001"}, {"user_login_name", "someone"}},
         nullptr,
         nullptr,
         ENGINE_NO_RIGHT},
        {"permit_user",
         {{"user_id", "usr00004"}, {"coffer_id", "Nowhere"}},
         nullptr,
         nullptr,
         ENGINE_UNDEFINED_COFFER_ID},
    };
    for (const Bad& c : cases) {
        authent_test::Pairs files;
        if (c.type) {
            // attachment("<x/>") only supplies a file name here. With no text, the file is
            // overwritten with bytes that do not parse, which gives the corrupted case.
            std::string file = attachment("<x/>");
            if (c.text)
                file = attachment(c.text);
            else
                testsupport::write_file(file, "not a document");
            files.emplace_back(c.type, file);
        }
        // Every case is sent from the same session as('A').
        EXPECT_EQ(send_pairs(as('A'), c.command, c.fields, files), c.code) << c.command;
        // A refused request must carry no attachment back.
        EXPECT_TRUE(attachment_types().empty()) << c.command;
    }
    // A name in the temporary folder whose file is gone is a missing attachment, not a corrupted one.
    struct Gone {
        const char* command;
        authent_test::Pairs fields;
        const char* type;
    };
    const Gone gone[] = {
        {"modify_coffer_data", {{"coffer_id", "Cofferette"}}, "coffer"},
        {"new_user", {{"user_login_name", "x"}}, "user"},
        {"modify_user_rights", {{"user_id", "usr00004"}}, "user_rights"},
    };
    // temp_file_name names a file that was never written.
    for (const Gone& c : gone)
        EXPECT_EQ(send_pairs(as('A'), c.command, c.fields, {{c.type, testsupport::temp_file_name()}}),
                  ENGINE_ATTACHMENT_MISSING)
            << c.command;
}

// A new user gets an id of 8 characters, real ids for "?" phones, and the coffer the request was
// made in with its rights. Other coffers named in its record are ignored, and the record's
// namespace on the root does not stop it being read.
TEST_F(AdminChangesTest, NewUserGetsOwnIdsTheCofferAndItsRights) {
    const std::string record =
        "<user xmlns=\"urn:x\"><user_login_name>newbie</user_login_name><name>New Body</name>"
        "<phone __id__=\"?1\" phone_type=\"mobile\" "
        "phone_type__different__=\"yes\"><phone_number>1</phone_number>"
        "</phone><coffer><coffer_id>Second</coffer_id></coffer></user>";
    const std::string rights_doc =
        "<rights><user_rights><admin_right>yes</admin_right><key_manager_right>no</key_manager_right>"
        "<coffer_right>r</coffer_right></user_rights></rights>";
    ASSERT_EQ(
        send(
            as('A'), "new_user",
            {{"coffer_id", "Cofferette"}, {"coffer_login_name", "Cofferette"}, {"user_login_name", "newbie"}},
            {{"user", attachment(record)}, {"user_rights", attachment(rights_doc)}}),
        0);
    // The new id comes from the body of the reply.
    const std::string id = text("Envelope/Body/return/new_user_id");
    EXPECT_EQ(id.size(), 8u);
    xml::node* u = user(id);
    ASSERT_NE(u, nullptr);
    // from_date is stamped from the test's clock.
    EXPECT_EQ(xml_nodes::child_text(u, "from_date"), "2026-03-01T10:00:00Z");
    // The "?1" phone placeholder is replaced, and its change marker is not stored.
    EXPECT_NE(xml_nodes::attribute(xml_nodes::child(u, "phone"), "__id__"), "?1");
    EXPECT_EQ(xml_nodes::attribute(xml_nodes::child(u, "phone"), "phone_type__different__"), "");
    // It belongs to the coffer it was made in, and to no other it named.
    const std::vector<xml::node*> entries = xml_nodes::children(u, "coffer");
    // The record named Second, yet only Cofferette is kept.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(xml_nodes::child_text(entries[0], "coffer_id"), "Cofferette");
    // client_name is copied from Cofferette's holder.
    EXPECT_EQ(xml_nodes::child_text(entries[0], "client_name"), "Test Holder");
    EXPECT_EQ(member_text("Cofferette", id, "user_login_name"), "newbie");
    EXPECT_EQ(member_text("Cofferette", id, "user_name"), "New Body");
    // The rights attachment had no coffer_id and was applied to Cofferette, the coffer of the
    // request.
    EXPECT_EQ(xml_nodes::child_text(rights(id, "Cofferette"), "admin_right"), "yes");
    EXPECT_EQ(xml_nodes::child_text(rights(id, "Cofferette"), "coffer_right"), "r");
    // The reply carries the changed coffer document.
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"coffer"}));
}

// A crash may lose the id counter (the catalog saved every hundredth number, "PackId" not
// written): the ids it hands out again are skipped wherever the database names them.
TEST_F(AdminChangesTest, AUserIdIsNeverHandedOutTwiceAfterTheCounterWasLost) {
    // The id counter lives in the store catalog under "store_catalog/pack_id_counter".
    xml& catalog = StoreHandler::store_catalog();
    auto counter = [&] {
        return static_cast<uint32_t>(
            std::stoul(xml_nodes::text_of(xml_nodes::at(catalog, "store_catalog/pack_id_counter"))));
    };
    // Writing the counter back stands for a catalog restored to an older number.
    auto set_counter = [&](uint32_t value) {
        ASSERT_EQ(catalog.set_text(0, "store_catalog/pack_id_counter", std::to_string(value).c_str()), 0);
    };
    auto new_user = [&](const std::string& login) {
        EXPECT_EQ(send(as('A'), "new_user",
                       {{"coffer_id", "Cofferette"},
                        {"coffer_login_name", "Cofferette"},
                        {"user_login_name", login}},
                       {{"user", attachment("<user><name>" + login + "</name></user>")}}),
                  0)
            << login;
        // The id handed out, read from the reply.
        return text("Envelope/Body/return/new_user_id");
    };
    const uint32_t c = counter();
    const std::string first = new_user("first");
    // The counter's value is the next id: with c, the first user gets make_identifier(c).
    EXPECT_EQ(first, make_identifier(c));
    set_counter(c);
    // Set back to c, the counter would hand out c again. Because "first" holds it, c is skipped
    // and c + 1 is given.
    EXPECT_EQ(new_user("second"), make_identifier(c + 1));

    // An id named only by a member entry, a rights entry or the user-state table is taken too.
    xml& db = AuthentModule::database();
    const std::string place[] = {"member", "rights", "userstate"};
    // Round i puts an id c + 10 + 2i in one place and sets the counter to it, so the new user must
    // get c + 11 + 2i. For i = 0, 1 and 2 that is c + 11, c + 13 and c + 15. The step of 2 keeps
    // each round clear of the last.
    for (uint32_t i = 0; i < 3; ++i) {
        const std::string id = make_identifier(c + 10 + 2 * i);
        if (place[i] == "member") {
            // A member entry in Second's coffer record naming the id, with no user record behind
            // it.
            xml::node* m = xml_nodes::add(db, authent::coffer_record("Second"), "user");
            ASSERT_EQ(xml_nodes::set_child_text(db, m, "user_id", id), 0);
        } else if (place[i] == "rights") {
            // A rights entry naming the id, again with no user record.
            xml::node* r = xml_nodes::add(db, xml_nodes::child(db.root(), "rights"), "user_rights");
            ASSERT_EQ(xml_nodes::set_child_text(db, r, "user_id", id), 0);
        } else {
            // The user-state table gets an entry for the id, made if missing.
            ASSERT_NE(authent::userstate_record_or_new(id), nullptr);
        }
        set_counter(c + 10 + 2 * i);
        EXPECT_EQ(new_user("taken" + std::to_string(i)), make_identifier(c + 11 + 2 * i)) << place[i];
    }
}

// add_user takes a login name from another coffer, here sam of Second, and makes him a member of
// Cofferette. Deleting from one coffer removes the member entry, the user's coffer entry and that
// coffer's rights. Only the last coffer's deletion removes the user.
TEST_F(AdminChangesTest, MembersJoinAndLeave) {
    // sam joins Cofferette under another login name.
    ASSERT_EQ(send(as('A'), "add_user",
                   {{"coffer_id", "Cofferette"},
                    {"add_coffer_login_name", "Second"},
                    {"add_user_login_name", "sam"}}),
              0);
    EXPECT_EQ(member_text("Cofferette", "usr00005", "user_login_name"), "sam");
    // The new coffer entry gets Cofferette's holder's name.
    EXPECT_EQ(entry_text("usr00005", "Cofferette", "client_name"), "Test Holder");
    // Leaving one of two coffers keeps the user; leaving the last removes it.
    ASSERT_EQ(send(as('A'), "delete_user", {{"user_id", "usr00001"}, {"coffer_id", "Cofferette"}}), 0);
    EXPECT_NE(user("usr00001"), nullptr);
    EXPECT_EQ(xml_nodes::find_by_child(coffer("Cofferette"), "user", "user_id", "usr00001"), nullptr);
    // The coffer entry inside the user record is gone too, so its coffer_id reads empty.
    EXPECT_EQ(entry_text("usr00001", "Cofferette", "coffer_id"), "");
    EXPECT_EQ(rights("usr00001", "Cofferette"), nullptr);
    // Rights in the coffer alice keeps stay.
    EXPECT_NE(rights("usr00001", "Second"), nullptr);
    ASSERT_EQ(send(as('A'), "delete_user", {{"user_id", "usr00004"}, {"coffer_id", "Cofferette"}}), 0);
    // tom belonged only to Cofferette, so his user record goes.
    EXPECT_EQ(user("usr00004"), nullptr);
}

// Suspending marks the member entry, ends tom's open session and refuses new logins. Permitting
// removes the mark altogether rather than setting it to "no", and logins work again.
TEST_F(AdminChangesTest, SuspendAndPermitEndAndAllowSessions) {
    Session tom;
    ASSERT_EQ(login("tom", CODE, &tom, "Cofferette"), 0);
    ASSERT_EQ(send(as('A'), "suspend_user", {{"user_id", "usr00004"}, {"coffer_id", "Cofferette"}}), 0);
    EXPECT_EQ(member_text("Cofferette", "usr00004", "suspended"), "yes");
    EXPECT_EQ(send(tom, "get_server_status", {}), ENGINE_INVALID_SESSION);
    EXPECT_EQ(login("tom", CODE, &tom, "Cofferette"), ENGINE_USER_SUSPENDED);
    ASSERT_EQ(send(as('A'), "permit_user", {{"user_id", "usr00004"}, {"coffer_id", "Cofferette"}}), 0);
    EXPECT_EQ(xml_nodes::child(xml_nodes::find_by_child(coffer("Cofferette"), "user", "user_id", "usr00004"),
                               "suspended"),
              nullptr);
    EXPECT_EQ(login("tom", CODE, &tom, "Cofferette"), 0);
}

// Each round starts from a fresh database because the previous round suspended or deleted sam.
TEST_F(AdminChangesTest, AnAdministratorWhoEndsItsOwnSessionIsStillAnswered) {
    // sam administers Second and is not the "admin" account.
    for (const char* command : {"suspend_user", "delete_user"}) {
        reset_database();
        Session sam;
        ASSERT_EQ(login("sam", CODE, &sam, "Second"), 0);
        // sam acts on himself.
        EXPECT_EQ(send(sam, command, {{"user_id", "usr00005"}, {"coffer_id", "Second"}}), 0) << command;
        // The reply still carries the session id of the session the command ended.
        EXPECT_EQ(text("Envelope/Header/response/session_id"), sam.session_id);
        // Only the next request finds the session gone.
        EXPECT_EQ(send(sam, "get_server_status", {}), ENGINE_INVALID_SESSION) << command;
    }
}

// A rights change is applied whole or not at all. An unmarked field keeps its value. The "admin"
// account keeps its admin right even when a marked "no" is sent for it.
TEST_F(AdminChangesTest, RightsChangeAllOrNothing) {
    // One entry admin may set, one for a coffer it does not administer: nothing changes.
    const std::string both =
        "<rights><user_rights><coffer_id>Cofferette</coffer_id><coffer_right "
        "__different__=\"yes\">r</coffer_right>"
        "</user_rights><user_rights><coffer_id>Second</coffer_id>"
        "<coffer_right __different__=\"yes\">w</coffer_right></user_rights></rights>";
    EXPECT_EQ(
        send(as('A'), "modify_user_rights", {{"user_id", "usr00001"}}, {{"user_rights", attachment(both)}}),
        ENGINE_NO_RIGHT);
    // The entry for Cofferette, which admin could set, keeps "w" because the Second entry failed.
    EXPECT_EQ(xml_nodes::child_text(rights("usr00001", "Cofferette"), "coffer_right"), "w");
    // Unmarked fields stay; the "admin" account keeps its administration.
    const std::string own =
        "<rights><user_rights><coffer_id>Cofferette</coffer_id><admin_right "
        "__different__=\"yes\">no</admin_right>"
        "<key_manager_right __different__=\"yes\">no</key_manager_right><coffer_right>-</coffer_right>"
        "</user_rights></rights>";
    ASSERT_EQ(
        send(as('A'), "modify_user_rights", {{"user_id", "adm00001"}}, {{"user_rights", attachment(own)}}),
        0);
    // The marked "no" is not applied to the admin right of the "admin" account.
    EXPECT_EQ(xml_nodes::child_text(rights("adm00001", "Cofferette"), "admin_right"), "yes");
    // The other marked field is applied.
    EXPECT_EQ(xml_nodes::child_text(rights("adm00001", "Cofferette"), "key_manager_right"), "no");
    // The unmarked "-" is ignored.
    EXPECT_EQ(xml_nodes::child_text(rights("adm00001", "Cofferette"), "coffer_right"), "w");
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"user_rights"}));
}

// The first rename fails, so the save fails. The change must be undone in memory, including the
// copy in Second's member entry, and the file on disk must still hold the old name.
TEST_F(AdminChangesTest, FailedSaveTakesTheChangeAndItsAttachmentsBack) {
    Session& alice = as('W');
    const std::string record = "<user><name __different__=\"yes\">Lost</name></user>";
    // Fails the first rename made by the container code from now on.
    container_faults::fail_nth(container_faults::RENAME, 1);
    EXPECT_NE(send(alice, "modify_user_data", {{"user_id", "usr00001"}}, {{"user", attachment(record)}}), 0);
    // Cleared before the checks so later saves in this test are not affected.
    container_faults::reset();
    EXPECT_TRUE(attachment_types().empty());
    EXPECT_EQ(xml_nodes::child_text(user("usr00001"), "name"), "Alice Example");
    EXPECT_EQ(member_text("Second", "usr00001", "user_name"), "Alice Example");
    xml db;
    stored(db);
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::find_by_child(xml_nodes::child(db.root(), "users"), "user",
                                                             "user_id", "usr00001"),
                                    "name"),
              "Alice Example");
}

}  // namespace
