// The stored authentication database after a scripted day of administration, decrypted by
// openssl and compared as an XML tree with a golden document.
#include "core/time_format.h"
#include "engine/store/store_layout.h"
#include "tests/engine/admin_test_support.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace admin_test;

// The fixture as is: the test only scripts requests on the shared sessions and database.
class AdminGoldenTest : public AdminEngineTest {};

// Every step must succeed before the comparison. An error early on would otherwise show up only as
// a difference in the tree.
TEST_F(AdminGoldenTest, DatabaseAfterAScriptedSequence) {
    Session& admin = as('A');
    Session& manager = as('M');
    ASSERT_EQ(send(admin, "modify_coffer_data", {{"coffer_id", "Cofferette"}},
                   {{"coffer", attachment("<coffer><client><name __different__=\"yes\">Holder Ltd</name>"
                                          "<email __different__=\"yes\">holder@example.org</email></client>"
                                          "</coffer>")}}),
              0);
    // Moves the shared clock on a minute, so stamps written from here on differ from the first
    // change's.
    time_add_seconds(authent_test::g_now, 60);
    ASSERT_EQ(
        send(
            admin, "new_user",
            {{"coffer_id", "Cofferette"}, {"coffer_login_name", "Cofferette"}, {"user_login_name", "newbie"}},
            {{"user", attachment("<user><user_login_name>newbie</user_login_name><name>New Body</name>"
                                 "<email>newbie@example.org</email><authentication><password_code>"
                                 "TmV3Qm9keUNvZGVGb3JUZXN0c3g=</password_code><password>******</password>"
                                 "</authentication></user>")},
             {"user_rights", attachment("<rights><user_rights><admin_right>no</admin_right>"
                                        "<key_manager_right>no</key_manager_right>"
                                        "<coffer_right>r</coffer_right></user_rights></rights>")}}),
        0);
    // The store's id counter picks the id; the golden document names it NEWUSER1.
    const std::string new_id = text("Envelope/Body/return/new_user_id");
    // Eight characters, the same length as "NEWUSER1", so the replacement keeps the text the same
    // length.
    ASSERT_EQ(new_id.size(), 8u);
    // sam of Second joins Cofferette.
    ASSERT_EQ(send(admin, "add_user",
                   {{"coffer_id", "Cofferette"},
                    {"add_coffer_login_name", "Second"},
                    {"add_user_login_name", "sam"}}),
              0);
    // sam, a member now, gets a rights entry of this coffer for his pack right.
    place_packs();
    // usr00004's entry is marked whole; in usr00005's entry only the right is marked.
    ASSERT_EQ(send(admin, "modify_pack_right", {{"pack_id", "P1"}, {"path", "/F1"}},
                   {{"pack_right", attachment("<pack_right>"
                                              "<user __different__=\"yes\"><user_id>usr00004</user_id>"
                                              "<right>r</right></user>"
                                              "<user><user_id>usr00005</user_id>"
                                              "<right __different__=\"yes\">-</right></user>"
                                              "</pack_right>")}}),
              0);
    ASSERT_EQ(
        send(admin, "modify_user_data", {{"user_id", "usr00004"}},
             {{"user", attachment("<user><name __different__=\"yes\">Thomas Target</name>"
                                  "<postal_address><zip __different__=\"yes\">6720</zip></postal_address>"
                                  "</user>")}}),
        0);
    ASSERT_EQ(
        send(admin, "modify_user_rights", {{"user_id", "usr00004"}},
             {{"user_rights", attachment("<rights><user_rights><coffer_id>Cofferette</coffer_id>"
                                         "<key_manager_right __different__=\"yes\">yes</key_manager_right>"
                                         "<coffer_right __different__=\"yes\">r</coffer_right>"
                                         "</user_rights></rights>")}}),
        0);
    // Suspends two members and permits one of them again, so the file shows a set mark and a
    // removed one.
    ASSERT_EQ(send(admin, "suspend_user", {{"user_id", "usr00002"}, {"coffer_id", "Cofferette"}}), 0);
    ASSERT_EQ(send(admin, "suspend_user", {{"user_id", "usr00003"}, {"coffer_id", "Cofferette"}}), 0);
    ASSERT_EQ(send(admin, "permit_user", {{"user_id", "usr00003"}, {"coffer_id", "Cofferette"}}), 0);
    ASSERT_EQ(send(admin, "delete_user", {{"user_id", "usr00001"}, {"coffer_id", "Cofferette"}}), 0);
    // The session as('M') sets Second's quota and expiration date.
    ASSERT_EQ(send(manager, "modify_coffer_data", {{"coffer_id", "Second"}},
                   {{"coffer", attachment("<coffer><coffer_quota __different__=\"yes\">2048</coffer_quota>"
                                          "<coffer_expiration_date __different__=\"yes\">2027-01-01T00:00:00Z"
                                          "</coffer_expiration_date></coffer>")}}),
              0);

    xml expected, actual;
    const std::string golden = testsupport::fixtures_dir() + "/engine/admin_database.golden.xml";
    ASSERT_EQ(expected.parse(nullptr, testsupport::read_file(golden).c_str()), 0);
    std::string stored = openssl_decrypt(container_file(0, authent_database_file_name()));
    // Replaces every occurrence of the new id, in any element or attribute, so the golden document
    // can name it.
    for (std::size_t at = stored.find(new_id); at != std::string::npos; at = stored.find(new_id, at))
        stored.replace(at, new_id.size(), "NEWUSER1");
    ASSERT_EQ(actual.parse(nullptr, stored.c_str()), 0);
    std::string pretty;
    (void)actual.to_string(0, nullptr, pretty, 1);
    // Both trees pass through compact before comparing, so layout between elements does not count.
    EXPECT_EQ(compact(actual), compact(expected)) << "the database is now:\n" << pretty;
}

}  // namespace
