/*
 * Builds the shared fixture for the administration tests. database_text assembles one
 * authentication database as XML text from small string builders: five coffers, nine users and the
 * rights entries. reset_database parses that text into the engine and saves it to the store. as
 * logs each test account in at most once and caches its session by key letter. attachment writes a
 * document to an encrypted temporary file for use as a request attachment, and place_packs adds
 * one folder and two packs to the catalogs the store module holds. SetUp calls reset_database
 * after the base fixture, so every test starts from the same database.
 */
#include "tests/engine/admin_test_support.h"

#include "codec/document_file.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/store/coffers.h"

#include <gtest/gtest.h>

namespace admin_test {

// as() matches only the first character of key. Each user_id has a member entry in database_text,
// and coffer is passed to login as the coffer login name, which coffer() sets equal to the id.
const Account ACCOUNTS[8] = {
    {"A", "Cofferette", "admin", "adm00001"}, {"W", "Cofferette", "alice", "usr00001"},
    {"R", "Cofferette", "rita", "usr00002"},  {"N", "Cofferette", "nils", "usr00003"},
    {"X", "Second", "sam", "usr00005"},       {"O", "operator", "olga", "usr00006"},
    {"M", "manager", "max", "usr00007"},      {"S", "support", "sue", "usr00008"},
};

namespace {

// The short member entry kept inside a coffer. It holds only id, login and display name; the full
// user record comes from user().
std::string member(const char* id, const char* login, const char* name) {
    return std::string("<user><user_id>") + id + "</user_id><user_login_name>" + login +
           "</user_login_name><user_name>" + name + "</user_name></user>";
}

// The login name is the id itself, so "Second" works as both. All coffers share the same client
// address, email and phone; members is appended verbatim after the client.
std::string coffer(const char* id, const char* client, const std::string& members) {
    return std::string("<coffer><coffer_id>") + id + "</coffer_id><coffer_login_name>" + id +
           "</coffer_login_name><from_date>2026-01-01T00:00:00Z</from_date><client><name>" + client +
           "</name><postal_address><name>" + client +
           "</name><city>Szeged</city></postal_address><email>office@example.org</email>"
           "<phone __id__=\"cph1\" phone_type=\"office\"><phone_number>+36 1 111</phone_number></phone>"
           "</client>" +
           members + "</coffer>";
}

std::string user(const char* id, const char* login, const char* name, const std::string& coffers) {
    return std::string("<user><user_id>") + id + "</user_id><user_login_name>" + login +
           "</user_login_name><name>" + name + "</name><email>" + login +
           "@example.org</email><postal_address><city>Pecs</city></postal_address>"
           "<phone __id__=\"uph1\" phone_type=\"mobile\"><phone_number>+36 30 000</phone_number></phone>"
           "<from_date>2026-01-01T00:00:00Z</from_date><authentication><password_code>" +
           CODE + "</password_code></authentication>" + coffers + "</user>";
}

// The membership entry inside a user record. client repeats the holder name that coffer() was
// given for that coffer.
std::string in_coffer(const char* id, const char* client) {
    return std::string("<coffer><coffer_id>") + id + "</coffer_id><coffer_login_name>" + id +
           "</coffer_login_name><client_name>" + client + "</client_name></coffer>";
}

// admin_right and key_manager_right both follow the single flag, so an entry grants both or
// neither.
std::string rights(const char* user_id, const char* coffer_id, bool admin, const char* right) {
    const char* flag = admin ? "yes" : "no";
    return std::string("<user_rights><user_id>") + user_id + "</user_id><coffer_id>" + coffer_id +
           "</coffer_id><admin_right>" + flag + "</admin_right><key_manager_right>" + flag +
           "</key_manager_right><coffer_right>" + right + "</coffer_right></user_rights>";
}

}  // namespace

// The account with key W belongs to both Cofferette and Second. It has 'w' in the first and 'r' in
// the second, which is how the X administrator's coffer can hold a member with lower rights.
std::string database_text() {
    const std::string coffers =
        coffer("Cofferette", "Test Holder",
               member("adm00001", "admin", "Administrator") + member("usr00001", "alice", "Alice Example") +
                   member("usr00002", "rita", "Rita Reader") + member("usr00003", "nils", "Nils Nobody") +
                   member("usr00004", "tom", "Tom Target")) +
        coffer("Second", "Second Holder",
               member("usr00005", "sam", "Sam Second") + member("usr00001", "alice", "Alice Example")) +
        coffer("operator", "Operator", member("usr00006", "olga", "Olga Operator")) +
        coffer("manager", "Manager", member("usr00007", "max", "Max Manager")) +
        coffer("support", "Support", member("usr00008", "sue", "Sue Support"));
    const std::string users =
        user("adm00001", "admin", "Administrator", in_coffer("Cofferette", "Test Holder")) +
        user("usr00001", "alice", "Alice Example",
             in_coffer("Cofferette", "Test Holder") + in_coffer("Second", "Second Holder")) +
        user("usr00002", "rita", "Rita Reader", in_coffer("Cofferette", "Test Holder")) +
        user("usr00003", "nils", "Nils Nobody", in_coffer("Cofferette", "Test Holder")) +
        user("usr00004", "tom", "Tom Target", in_coffer("Cofferette", "Test Holder")) +
        user("usr00005", "sam", "Sam Second", in_coffer("Second", "Second Holder")) +
        user("usr00006", "olga", "Olga Operator", in_coffer("operator", "Operator")) +
        user("usr00007", "max", "Max Manager", in_coffer("manager", "Manager")) +
        user("usr00008", "sue", "Sue Support", in_coffer("support", "Support"));
    // Only seven entries exist, all for Cofferette or Second. The operator, manager and support
    // members have no rights entry at all.
    const std::string all_rights =
        rights("adm00001", "Cofferette", true, "w") + rights("usr00001", "Cofferette", false, "w") +
        rights("usr00002", "Cofferette", false, "r") + rights("usr00003", "Cofferette", false, "-") +
        rights("usr00004", "Cofferette", false, "w") + rights("usr00005", "Second", true, "w") +
        rights("usr00001", "Second", false, "r");
    return "<authent_database><coffers>" + coffers + "</coffers><users>" + users + "</users><rights>" +
           all_rights + "</rights></authent_database>";
}

// Stops when the base setup hit a fatal assertion, so no database is written into a half-prepared
// engine.
void AdminEngineTest::SetUp() {
    AuthentEngineTest::SetUp();
    if (HasFatalFailure()) return;
    reset_database();
}

// A failing ASSERT here returns only from this helper; the calling test goes on, with the failure
// recorded.
void AdminEngineTest::reset_database() {
    ASSERT_EQ(AuthentModule::database().parse(nullptr, database_text().c_str()), 0);
    ASSERT_EQ(AuthentModule::save_database(), 0);
}

// The first call logs in and caches the session, and later calls return it without a new login. An
// unknown key leaves a default Session cached with no login and no failure. A failed login is
// reported but still cached, so it is never retried.
Session& AdminEngineTest::as(char key) {
    auto found = sessions_.find(key);
    if (found != sessions_.end()) return found->second;
    Session& s = sessions_[key];
    for (const Account& a : ACCOUNTS)
        if (a.key[0] == key) {
            EXPECT_EQ(login(a.login, CODE, &s, a.coffer), 0) << a.login;
        }
    return s;
}

// Malformed text is reported along with the text itself. Each call takes a fresh temporary name,
// and the name is returned even if saving failed.
std::string AdminEngineTest::attachment(const std::string& document_text) {
    xml doc;
    EXPECT_EQ(doc.parse(nullptr, document_text.c_str()), 0) << document_text;
    std::string file;
    EXPECT_EQ(make_temp_file_name(file), 0);
    EXPECT_EQ(xml_save_to_encrypted_file(doc, 0, file.c_str(), DOC_ENCRYPTED, nullptr), 0);
    return file;
}

// This works on the store's in-memory coffers and saves nothing. A coffer that find_coffer gives
// no coffer_catalog child for is skipped silently.
void AdminEngineTest::place_packs() {
    struct Pack {
        const char* id;
        const char* type;
        const char* path;
        const char* creator;  // null: the coffer's administrator
    };
    // The path "/F1" puts P1 inside folder F1. P1 is credited to usr00001 in both coffers, even in
    // Second, where that user holds only 'r'.
    const Pack packs[] = {
        {"F1", "folder", "/", nullptr}, {"P1", "pack", "/F1", "usr00001"}, {"P0", "pack", "/", nullptr}};
    const std::pair<const char*, const char*> coffers[] = {{"Cofferette", "adm00001"},
                                                           {"Second", "usr00005"}};
    xml& doc = StoreModule::coffers();
    for (const auto& [coffer_id, administrator] : coffers) {
        xml::node* catalog = xml_nodes::child(StoreModule::find_coffer(coffer_id), "coffer_catalog");
        if (!catalog) continue;
        for (const Pack& p : packs) {
            xml::node* pack = xml_nodes::add(doc, catalog, "pack");
            // A failed add ends place_packs and leaves the packs already added in place.
            ASSERT_NE(pack, nullptr);
            EXPECT_EQ(xml_nodes::set_child_text(doc, pack, "pack_id", p.id), 0);
            EXPECT_EQ(xml_nodes::set_child_text(doc, pack, "pack_type", p.type), 0);
            EXPECT_EQ(xml_nodes::set_child_text(doc, pack, "path", p.path), 0);
            EXPECT_EQ(
                xml_nodes::set_child_text(doc, pack, "created_by", p.creator ? p.creator : administrator), 0);
        }
    }
}

}  // namespace admin_test
