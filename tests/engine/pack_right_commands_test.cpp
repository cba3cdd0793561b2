// The rights of the members on one pack or folder: the "pack_right" document, and who may
// change which entry. Folder "F1" holds alice's pack "P1"; tom is refused writing on "F1".
#include "codec/document_file.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/containers/container_faults.h"
#include "engine/engine_errors.h"
#include "engine/store/store_layout.h"
#include "tests/engine/admin_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace admin_test;

class PackRightTest : public AdminEngineTest {
protected:
    void SetUp() override {
        AdminEngineTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* r = "AWRNXM"; *r; ++r) (void)as(*r);
        place_packs();
        set_pack_right("usr00004", "F1", "r");
    }

    // A pack right stored straight into the database.
    static void set_pack_right(const char* user_id, const char* pack_id, const char* right) {
        xml& db = AuthentModule::database();
        xml::node* entry = authent::rights_record(user_id, "Cofferette");
        ASSERT_NE(entry, nullptr);
        xml::node* pack_right = xml_nodes::add(db, entry, "pack_right");
        ASSERT_NE(pack_right, nullptr);
        ASSERT_EQ(xml_nodes::set_child_text(db, pack_right, "pack_id", pack_id), 0);
        ASSERT_EQ(xml_nodes::set_child_text(db, pack_right, "right", right), 0);
        ASSERT_EQ(AuthentModule::save_database(), 0);
    }

    static std::string stored_right(const char* user_id, const char* pack_id) {
        const xml::node* entry = authent::rights_record(user_id, "Cofferette");
        const xml::node* pack_right = xml_nodes::find_by_child(entry, "pack_right", "pack_id", pack_id);
        return pack_right ? xml_nodes::child_text(pack_right, "right") : "<none>";
    }

    // One marked entry per (user id, right) of the text "usr00004=r usr00002=-".
    std::string entries(const std::string& changes) {
        std::string text = "<pack_right>";
        for (std::size_t at = 0; at < changes.size();) {
            std::size_t end = changes.find(' ', at);
            if (end == std::string::npos) end = changes.size();
            const std::string change = changes.substr(at, end - at);
            const std::size_t eq = change.find('=');
            text += "<user __different__=\"yes\"><user_id>" + change.substr(0, eq) + "</user_id><right>" +
                    change.substr(eq + 1) + "</right></user>";
            at = end + 1;
        }
        return attachment(text + "</pack_right>");
    }

    int modify(char requester, const char* pack_id, const std::string& changes, const char* path = "/") {
        return send(as(requester), "modify_pack_right", {{"pack_id", pack_id}, {"path", path}},
                    {{"pack_right", entries(changes)}});
    }

    // The attached "pack_right": "path created_by" and "login=right" per member.
    std::string attached() {
        xml doc;
        EXPECT_EQ(xml_load_from_encrypted_file(doc, nullptr, attachment_file("pack_right").c_str(),
                                               "pack_right", nullptr),
                  0);
        std::string text = xml_nodes::child_text(doc.root(), "coffer_id") + " " +
                           xml_nodes::child_text(doc.root(), "pack_id") + " " +
                           xml_nodes::child_text(doc.root(), "path") + " " +
                           xml_nodes::child_text(doc.root(), "created_by") + ":";
        for (const xml::node* user : xml_nodes::children(doc.root(), "user"))
            text += " " + xml_nodes::child_text(user, "user_login_name") + "(" +
                    xml_nodes::child_text(user, "user_id") + "," + xml_nodes::child_text(user, "user_name") +
                    ")=" + xml_nodes::child_text(user, "right");
        return text;
    }
};

TEST_F(PackRightTest, EveryMemberInMemberOrderWithTheRightThePathGives) {
    ASSERT_EQ(send(as('N'), "get_pack_right", {{"pack_id", "P1"}, {"path", "/F1"}}), 0);
    EXPECT_EQ(attached(),
              "Cofferette P1 /F1 usr00001: admin(adm00001,Administrator)=w alice(usr00001,Alice Example)=w "
              "rita(usr00002,Rita Reader)=r nils(usr00003,Nils Nobody)=- tom(usr00004,Tom Target)=r");
    ASSERT_EQ(send(as('A'), "get_directory_right", {{"pack_id", "F1"}, {"path", "/"}}), 0);
    EXPECT_EQ(attached(),
              "Cofferette F1 / adm00001: admin(adm00001,Administrator)=w alice(usr00001,Alice Example)=w "
              "rita(usr00002,Rita Reader)=r nils(usr00003,Nils Nobody)=- tom(usr00004,Tom Target)=r");
    // The member's name is the user's own, even where the member entry holds an older one.
    xml::node* member = authent::member_record(authent::coffer_record("Cofferette"), "usr00002");
    ASSERT_EQ(xml_nodes::set_child_text(AuthentModule::database(), member, "user_name", "Old Name"), 0);
    ASSERT_EQ(send(as('W'), "get_pack_right", {{"pack_id", "P0"}, {"path", "/"}}), 0);
    EXPECT_NE(attached().find("rita(usr00002,Rita Reader)=r"), std::string::npos);
}

TEST_F(PackRightTest, RefusalsChangeNothing) {
    set_pack_right("usr00001", "F1", "r");  // alice may only read in F1
    const std::string before = compact(AuthentModule::database());
    struct Case {
        char requester;
        const char* pack_id;
        const char* path;
        const char* changes;
        int code;
    };
    const Case cases[] = {
        // The folder path comes from the catalog: "/" in the request does not lift F1's limit.
        {'W', "P1", "/", "usr00004=r", ENGINE_NO_RIGHT},
        {'W', "P1", "/F1", "usr00004=r", ENGINE_NO_RIGHT},
        // An entry for the creator needs the write right as well.
        {'W', "P1", "/", "usr00001=r", ENGINE_NO_RIGHT},
        // The creator never loses access.
        {'A', "P1", "/F1", "usr00001=-", ENGINE_NO_RIGHT},
        // Only members of the coffer, and one bad entry refuses them all.
        {'A', "P1", "/F1", "usr00005=r", ENGINE_NO_RIGHT},
        {'A', "P1", "/F1", "nobody=r", ENGINE_NO_RIGHT},
        {'A', "P1", "/F1", "usr00004=r usr00005=r", ENGINE_NO_RIGHT},
        {'R', "P0", "/", "usr00004=r", ENGINE_NO_RIGHT},
        {'N', "P0", "/", "usr00004=r", ENGINE_NO_RIGHT},
        {'X', "P0", "/", "usr00004=r", ENGINE_NO_RIGHT},  // tom is no member of sam's coffer
        {'M', "P0", "/", "usr00004=r", ENGINE_NO_RIGHT},
        {'A', "P9", "/", "usr00004=r", ENGINE_NO_PACK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modify(c.requester, c.pack_id, c.changes, c.path), c.code)
            << c.requester << " " << c.pack_id << " " << c.changes;
        EXPECT_TRUE(attachment_types().empty()) << c.changes;
        EXPECT_EQ(compact(AuthentModule::database()), before) << c.changes;
    }
    EXPECT_EQ(send(as('A'), "modify_pack_right", {{"pack_id", "P0"}}), ENGINE_ATTACHMENT_MISSING);
    EXPECT_EQ(send(as('A'), "modify_pack_right", {{"pack_id", ""}}, {{"pack_right", entries("usr00004=r")}}),
              ENGINE_INCOMPLETE_MESSAGE);
    EXPECT_EQ(compact(AuthentModule::database()), before);
}

TEST_F(PackRightTest, MarkedEntriesAreStoredAndAnsweredOnTheCatalogPath) {
    // The path of the request is wrong on purpose; the answer names the catalog's.
    ASSERT_EQ(modify('A', "P1", "usr00004=- usr00001=r", "/"), 0);
    EXPECT_EQ(attached(),
              "Cofferette P1 /F1 usr00001: admin(adm00001,Administrator)=w alice(usr00001,Alice Example)=r "
              "rita(usr00002,Rita Reader)=r nils(usr00003,Nils Nobody)=- tom(usr00004,Tom Target)=-");
    EXPECT_EQ(stored_right("usr00004", "P1"), "-");
    EXPECT_EQ(stored_right("usr00001", "P1"), "r");

    // Anything but '-' and 'r' asks for 'w'; entries without a mark are left alone.
    ASSERT_EQ(send(as('W'), "modify_pack_right", {{"pack_id", "P0"}},
                   {{"pack_right", attachment("<pack_right>"
                                              "<user><user_id>usr00003</user_id><right>w</right></user>"
                                              "<user><user_id __different__=\"yes\">usr00002</user_id>"
                                              "<right>x</right></user>"
                                              "<user><user_id>usr00004</user_id>"
                                              "<right __different__=\"yes\">r</right></user>"
                                              "</pack_right>")}}),
              0);
    EXPECT_EQ(stored_right("usr00003", "P0"), "<none>");
    EXPECT_EQ(stored_right("usr00002", "P0"), "w");
    EXPECT_EQ(stored_right("usr00004", "P0"), "r");

    // A folder's entry is changed in place, not added twice.
    ASSERT_EQ(send(as('A'), "modify_directory_right", {{"pack_id", "F1"}, {"path", "/"}},
                   {{"pack_right", entries("usr00004=w")}}),
              0);
    EXPECT_EQ(stored_right("usr00004", "F1"), "w");
    EXPECT_EQ(xml_nodes::children(authent::rights_record("usr00004", "Cofferette"), "pack_right").size(), 3u);

    // All of it is in the stored database.
    xml stored;
    ASSERT_TRUE(load_stored(authent_database_file_name(), "authent_database", stored));
    EXPECT_EQ(compact(stored), compact(AuthentModule::database()));
}

TEST_F(PackRightTest, AFailedSaveTakesTheChangeAndItsAnswerBack) {
    const std::string before = compact(AuthentModule::database());
    container_faults::fail_nth(container_faults::RENAME, 1);
    EXPECT_NE(modify('A', "P1", "usr00004=-"), 0);
    container_faults::reset();
    EXPECT_TRUE(attachment_types().empty());
    EXPECT_EQ(compact(AuthentModule::database()), before);
    xml stored;
    ASSERT_TRUE(load_stored(authent_database_file_name(), "authent_database", stored));
    EXPECT_EQ(compact(stored), before);
}

}  // namespace
