#include "engine/command_table.h"
#include "core/trace.h"
#include "engine/authent/authent_commands.h"
#include "engine/authent/authent_module.h"
#include "engine/store/store_commands.h"
#include "engine/store/store_module.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> ALL_COMMANDS = {"add_user",
                                               "backup_done",
                                               "backup_file",
                                               "backup_init",
                                               "check_store_consistency",
                                               "copy_pack",
                                               "delete_coffer",
                                               "delete_container",
                                               "delete_directory",
                                               "delete_pack",
                                               "delete_store",
                                               "delete_user",
                                               "enable_logins",
                                               "get_active_users",
                                               "get_all_coffers",
                                               "get_all_users",
                                               "get_backup_defs",
                                               "get_coffer_catalog",
                                               "get_coffer_data",
                                               "get_directory_right",
                                               "get_log",
                                               "get_pack",
                                               "get_pack_right",
                                               "get_process_list",
                                               "get_server_status",
                                               "get_store_catalog",
                                               "get_todays_statistics",
                                               "get_user_data",
                                               "init_user_password",
                                               "knock",
                                               "login",
                                               "logout",
                                               "modify_coffer_data",
                                               "modify_container",
                                               "modify_directory_right",
                                               "modify_pack_right",
                                               "modify_store",
                                               "modify_user_data",
                                               "modify_user_password",
                                               "modify_user_rights",
                                               "move_directory",
                                               "move_pack",
                                               "new_coffer",
                                               "new_container",
                                               "new_directory",
                                               "new_pack",
                                               "new_store",
                                               "new_user",
                                               "permit_user",
                                               "put_backup_defs",
                                               "rename_directory",
                                               "rename_pack",
                                               "replace_pack",
                                               "reset_user_password",
                                               "set_as_primary_container",
                                               "set_coffer_key",
                                               "stop",
                                               "suspend_user"};

std::vector<std::string> names_of(const CommandEntry* rows) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) names.push_back(rows[i].name);
    return names;
}

void make_request(xml& request, const char* command) {
    request.create(nullptr, "Envelope");
    request.set_text(0, "Envelope/Header/request/command", command);
}

class CommandTableTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        trace_init();
        // Only the tables' sort matters here: without a store the documents do not load.
        (void)AuthentModule::init();
        StoreModule::init();
    }

    std::string trace_text() const {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(path("log")))
            all += testsupport::read_file(entry.path());
        return all;
    }
};

TEST_F(CommandTableTest, BothTablesHoldEveryNameSortedByUnsignedBytes) {
    for (const CommandEntry* rows : {authent_module_commands, store_module_commands}) {
        const std::vector<std::string> names = names_of(rows);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), COMMAND_COUNT);
        EXPECT_EQ(names, ALL_COMMANDS);
        for (std::size_t i = 1; i < COMMAND_COUNT; ++i)
            EXPECT_LT(std::strcmp(rows[i - 1].name, rows[i].name), 0);
    }
}

TEST_F(CommandTableTest, EveryNameIsFoundByBothModules) {
    for (const std::string& name : ALL_COMMANDS) {
        xml request;
        make_request(request, name.c_str());
        const int authent = AuthentModule::find_command(request);
        const int store = StoreModule::find_command(request);
        ASSERT_GE(authent, 0) << name;
        ASSERT_GE(store, 0) << name;
        EXPECT_EQ(authent_module_commands[authent].name, name);
        EXPECT_EQ(store_module_commands[store].name, name);
    }
}

TEST_F(CommandTableTest, NearMissesAreNotFoundAndTraced) {
    for (const char* miss : {"ping", "Ping", "Login", "logi", "loginx", "login ", "", "aaa", "zzz",
                             "new_coffer/x", "get_pack[0]", "\xff"}) {
        xml request;
        make_request(request, miss);
        EXPECT_EQ(AuthentModule::find_command(request), -1) << miss;
        EXPECT_EQ(StoreModule::find_command(request), -1) << miss;
    }
    EXPECT_NE(trace_text().find("[AuthentModule:"), std::string::npos);
    EXPECT_NE(trace_text().find("Unrecognized message (Ping)"), std::string::npos);
}

TEST_F(CommandTableTest, MissEndsTheChainWithUnrecognizedMessage) {
    xml request;
    make_request(request, "Ping");
    xml response;
    response.create(nullptr, "Envelope");
    response.set_text(0, "Envelope/Body/return/code", "0");
    EXPECT_EQ(AuthentModule::message(request, response), 1);
    char code[16];
    response.get_text(0, "Envelope/Body/return/code", code, sizeof code);
    EXPECT_STREQ(code, "11001");

    xml known;
    make_request(known, "get_pack");
    xml passed;
    passed.create(nullptr, "Envelope");
    passed.set_text(0, "Envelope/Body/return/code", "0");
    EXPECT_EQ(AuthentModule::message(known, passed), 0);  // no handler: passes on
    passed.get_text(0, "Envelope/Body/return/code", code, sizeof code);
    EXPECT_STREQ(code, "0");
}

int32_t g_calls = 0;
int32_t count_call(xml&, xml&, unsigned short) {
    return ++g_calls, 0;
}

TEST(CommandTableSort, OrdersByUnsignedBytesPrefixFirstWhateverTheStoredOrder) {
    CommandEntry rows[] = {
        {"\xc3\xa9", nullptr}, {"b", &count_call}, {"ab", nullptr}, {"a", nullptr}, {"B", nullptr}};
    command_table::sort(rows, 5);
    std::vector<std::string> names;
    for (const CommandEntry& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "b", "\xc3\xa9"}));
    EXPECT_EQ(rows[3].handler, &count_call);  // handlers travel with their names
    for (int i = 0; i < 5; ++i) EXPECT_EQ(command_table::find(rows, 5, rows[i].name, "T"), i);
    EXPECT_EQ(command_table::find(rows, 5, std::string("a\0b", 3), "T"), -1);
}

}  // namespace
