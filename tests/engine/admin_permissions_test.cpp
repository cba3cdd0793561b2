// Who may send each of the users, coffers and rights commands, the operator's commands and
// "get_log": every command from every kind of requester, through real request files, the
// real engine and a real store, each on a fresh copy of the test database.
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/engine_errors.h"
#include "engine/store/store_module.h"
#include "tests/engine/admin_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace admin_test;
using authent_test::Pairs;

constexpr const char* REQUESTERS = "AWRNXOM";

struct Case {
    const char* command;
    Pairs fields;
    // Attachments as (type, document text); files are made anew for every request.
    Pairs attachments;
    // The requesters that are served; every other one gets ENGINE_NO_RIGHT.
    const char* served;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"get_coffer_data", {{"coffer_id", "Cofferette"}}, {}, "AWRNM"},
        {"get_user_data", {{"user_id", "usr00004"}}, {}, "AM"},
        {"get_all_coffers", {}, {}, "M"},
        {"get_all_users", {}, {}, "M"},
        {"new_coffer", {{"coffer_id", "Third"}}, {}, ""},
        {"delete_coffer", {{"coffer_id", "Cofferette"}}, {}, ""},
        {"modify_coffer_data",
         {{"coffer_id", "Cofferette"}},
         {{"coffer",
           "<coffer><client><email __different__=\"yes\">new@example.org</email></client></coffer>"}},
         "AM"},
        {"new_user",
         {{"coffer_id", "Cofferette"}, {"coffer_login_name", "Cofferette"}, {"user_login_name", "newbie"}},
         {{"user", "<user><name>New Body</name></user>"}},
         "AM"},
        {"add_user",
         {{"coffer_id", "Cofferette"}, {"add_coffer_login_name", "Second"}, {"add_user_login_name", "sam"}},
         {},
         "AM"},
        {"modify_user_data",
         {{"user_id", "usr00004"}},
         {{"user", "<user><name __different__=\"yes\">Tom Renamed</name></user>"}},
         "AM"},
        {"modify_user_rights",
         {{"user_id", "usr00004"}},
         {{"user_rights",
           "<rights><user_rights><coffer_id>Cofferette</coffer_id>"
           "<coffer_right __different__=\"yes\">r</coffer_right></user_rights></rights>"}},
         "AM"},
        {"delete_user", {{"user_id", "usr00004"}, {"coffer_id", "Cofferette"}}, {}, "AM"},
        {"permit_user", {{"user_id", "usr00004"}, {"coffer_id", "Cofferette"}}, {}, "AM"},
        {"suspend_user", {{"user_id", "usr00004"}, {"coffer_id", "Cofferette"}}, {}, "AM"},
        // The write check: 'w' on the requester's own coffer (sam has it on his).
        {"copy_pack", {}, {}, "AWX"},
        {"delete_directory", {}, {}, "AWX"},
        {"delete_pack", {}, {}, "AWX"},
        {"move_directory", {}, {}, "AWX"},
        {"move_pack", {}, {}, "AWX"},
        {"new_directory", {}, {}, "AWX"},
        {"new_pack", {}, {}, "AWX"},
        {"rename_directory", {}, {}, "AWX"},
        {"rename_pack", {}, {}, "AWX"},
        {"replace_pack", {}, {}, "AWX"},
        // The pack and folder rights: anyone reads them; changing them needs 'w' on the pack
        // (tom is no member of sam's coffer, which holds the same ids).
        {"get_pack_right", {{"pack_id", "P1"}, {"path", "/F1"}}, {}, "AWRNXOM"},
        {"get_directory_right", {{"pack_id", "F1"}, {"path", "/"}}, {}, "AWRNXOM"},
        {"modify_pack_right",
         {{"pack_id", "P1"}, {"path", "/F1"}},
         {{"pack_right",
           "<pack_right><user __different__=\"yes\"><user_id>usr00004</user_id><right>r</right>"
           "</user></pack_right>"}},
         "AW"},
        {"modify_directory_right",
         {{"pack_id", "F1"}, {"path", "/"}},
         {{"pack_right",
           "<pack_right><user><user_id>usr00004</user_id><right __different__=\"yes\">-</right>"
           "</user></pack_right>"}},
         "AW"},
        {"get_server_status", {}, {}, "AWRNXOM"},
        {"enable_logins", {{"enable", "yes"}}, {}, "O"},
        {"get_active_users", {}, {}, "O"},
        {"get_todays_statistics", {}, {}, "O"},
        {"stop", {}, {}, "O"},
        {"get_log", {{"coffer_id", "Cofferette"}}, {}, "AWRNM"},
        {"get_log", {{"coffer_id", "Cofferette"}, {"user_id", "usr00004"}}, {}, "AM"},
        {"get_log", {{"coffer_id", "Second"}}, {}, "XM"},
        // Without a coffer in the body the requester's own coffer is filled in before any
        // handler runs: another user's records then need the administrator of that coffer
        // (records are filtered by the coffer as well, so sam sees none of tom's).
        {"get_log", {{"user_id", "usr00004"}}, {}, "AXM"},
        {"get_log", {}, {}, "AWRNXOM"},
    };
    return all;
}

class AdminPermissionTest : public AdminEngineTest {
protected:
    void TearDown() override {
        StoreModule::set_handlers(nullptr);
        AdminEngineTest::TearDown();
    }
    // Served means passed on by the authentication module; what the store module then makes
    // of a pack change without its fields is the business of its own tests.
    void without_store_handlers() { StoreModule::set_handlers(&no_store_handlers_); }

    HandlerTable no_store_handlers_{};
};

TEST_F(AdminPermissionTest, EveryCommandFromEveryRequester) {
    for (const char* r = REQUESTERS; *r; ++r) (void)as(*r);
    place_packs();
    without_store_handlers();
    for (const Case& c : cases()) {
        for (const char* r = REQUESTERS; *r; ++r) {
            reset_database();
            Pairs files;
            for (const auto& [type, text] : c.attachments) files.emplace_back(type, attachment(text));
            const int code = send_pairs(as(*r), c.command, c.fields, files);
            const bool served = std::string(c.served).find(*r) != std::string::npos;
            // "stop" is answered with its own code, which ends the chain.
            const int expected = !served                            ? ENGINE_NO_RIGHT
                                 : std::string(c.command) == "stop" ? ENGINE_STOPPED
                                                                    : 0;
            EXPECT_EQ(code, expected) << c.command << " from " << *r << " (first field "
                                      << (c.fields.empty() ? "-" : c.fields[0].second) << ")";
        }
    }
}

TEST_F(AdminPermissionTest, RefusalsChangeNothingAndAttachNothing) {
    (void)as('W');
    const std::string before = compact(AuthentModule::database());
    for (const Case& c : cases()) {
        if (std::string(c.served).find('W') != std::string::npos) continue;
        Pairs files;
        for (const auto& [type, text] : c.attachments) files.emplace_back(type, attachment(text));
        ASSERT_EQ(send_pairs(as('W'), c.command, c.fields, files), ENGINE_NO_RIGHT) << c.command;
        EXPECT_TRUE(attachment_types().empty()) << c.command;
        EXPECT_EQ(compact(AuthentModule::database()), before) << c.command;
    }
}

}  // namespace
