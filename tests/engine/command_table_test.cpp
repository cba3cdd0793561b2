/*
 * Tests the single sorted list of command names, the per-module handler tables and the lookup and
 * dispatch that connect them. A request's command is found once by command_table::find, which
 * returns a row or -1 and traces misses under the caller's name. That row is then handed to a
 * module's message or to dispatch, which calls the row's handler. Requests carry only
 * Header/request/command, and responses start with return code "0", so any code a handler or the
 * chain writes is visible.
 */
#include "engine/command_table.h"
#include "core/trace.h"
#include "engine/authent/authent_commands.h"
#include "engine/authent/authent_module.h"
#include "engine/command_names.h"
#include "engine/store/store_commands.h"
#include "engine/store/store_module.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// These are the expected names in strcmp order. The first test compares the table with this list
// element by element, so a new command has to be added here in its sorted place.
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

std::vector<std::string> table_names() {
    std::vector<std::string> names;
    // Copies the constant name table into strings so it can be compared with ALL_COMMANDS and
    // sorted-order checks can use strcmp.
    for (std::string_view name : command_names::NAMES) names.emplace_back(name);
    return names;
}

void make_request(xml& request, const char* command) {
    EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
    // Only the command text is set. The lookups below read it through
    // command_table::request_command.
    EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", command), 0);
}

class CommandTableTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // trace_init runs before any lookup, so misses are traced into the files that trace_text
        // reads from the temporary directory's log folder.
        trace_init();
        // The tables are constant; the authentication module's documents are not needed here.
        ASSERT_EQ(StoreModule::init(), 0);
    }

    std::string trace_text() const {
        std::string all;
        // Every trace file is concatenated. The directory order does not matter, because the tests
        // only search the text.
        for (const auto& entry : std::filesystem::directory_iterator(path("log")))
            all += testsupport::read_file(entry.path());
        return all;
    }
};

TEST_F(CommandTableTest, TheOneListHoldsEveryNameSortedByUnsignedBytes) {
    const std::vector<std::string> names = table_names();
    // The table is pinned at 58 names, all distinct and equal to ALL_COMMANDS. Each adjacent pair
    // must compare strictly less under strcmp, which is unsigned byte order, so binary search over
    // the table stays valid.
    EXPECT_EQ(names.size(), 58u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), command_names::COUNT);
    EXPECT_EQ(names, ALL_COMMANDS);
    for (std::size_t i = 1; i < command_names::COUNT; ++i)
        EXPECT_LT(std::strcmp(names[i - 1].c_str(), names[i].c_str()), 0);
    // Both modules answer over the one list: each has a row for every name.
    EXPECT_EQ(AuthentModule::HANDLERS.size(), command_names::COUNT);
    EXPECT_EQ(StoreModule::HANDLERS.size(), command_names::COUNT);
}

// Control looks a request's command up once and hands the row to every module.
TEST_F(CommandTableTest, EveryNameIsFoundInTheOneList) {
    for (const std::string& name : ALL_COMMANDS) {
        xml request;
        make_request(request, name.c_str());
        // The row returned for each name must index the same string in NAMES. This is the row
        // every module's handler table is read at.
        const int row = command_table::find(command_table::request_command(request), "ControlModule");
        ASSERT_GE(row, 0) << name;
        EXPECT_EQ(command_names::NAMES[static_cast<std::size_t>(row)], name);
    }
}

TEST_F(CommandTableTest, NearMissesAreNotFoundAndTraced) {
    // The misses differ by case, are a prefix or an extension, carry a trailing space, are empty,
    // fall before or after the whole table, add path or index syntax, or are one byte above ASCII.
    // Each must return -1 and leave a trace naming the caller and the command.
    for (const char* miss : {"ping", "Ping", "Login", "logi", "loginx", "login ", "", "aaa", "zzz",
                             "new_coffer/x", "get_pack[0]", "\xff"}) {
        xml request;
        make_request(request, miss);
        EXPECT_EQ(command_table::find(command_table::request_command(request), "ControlModule"), -1) << miss;
    }
    EXPECT_NE(trace_text().find("[ControlModule:"), std::string::npos);
    EXPECT_NE(trace_text().find("Unrecognized message (Ping)"), std::string::npos);
}

TEST_F(CommandTableTest, MissEndsTheChainWithUnrecognizedMessage) {
    xml request;
    make_request(request, "Ping");
    xml response;
    EXPECT_EQ(response.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
    // A miss, row -1, ends the chain: message returns 1 and writes "11001" into the response. A
    // known command that the authentication module has no handler for returns 0 and leaves the
    // code "0".
    EXPECT_EQ(AuthentModule::message(request, response, -1), 1);
    char code[16];
    ASSERT_EQ(response.get_text(0, "Envelope/Body/return/code", code, sizeof code), 0);
    EXPECT_STREQ(code, "11001");

    xml known;
    make_request(known, "get_pack");
    xml passed;
    EXPECT_EQ(passed.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(passed.set_text(0, "Envelope/Body/return/code", "0"), 0);
    const int get_pack = static_cast<int>(command_names::index_of("get_pack"));
    EXPECT_EQ(AuthentModule::message(known, passed, get_pack), 0);  // no handler: passes on
    ASSERT_EQ(passed.get_text(0, "Envelope/Body/return/code", code, sizeof code), 0);
    EXPECT_STREQ(code, "0");
}

// g_calls counts how often count_call ran. Each case resets it, so the counts checked are per
// dispatch.
int32_t g_calls = 0;
int32_t count_call(xml&, xml&, unsigned short) {
    // The comma expression increments the counter and returns 0, which lets the request pass on
    // along the chain.
    return ++g_calls, 0;
}
int32_t refuse_call(xml&, xml& response, unsigned short cursor) {
    // The code is written relative to the cursor dispatch passes in. The check on
    // Envelope/Body/return/code shows that the cursor sits at Envelope/Body. Returning 1 ends the
    // chain.
    EXPECT_EQ(response.set_text(cursor, "return/code", "11101"), 0);
    return 1;
}

TEST(CommandNames, OrderIsUnsignedBytesWithThePrefixFirst) {
    // These strings are in increasing order under compare: "B" (0x42) before "a" (0x61), the
    // prefix "a" before "ab", and the lead byte 0xC3 of é after all ASCII. So every pair i, j must
    // compare by i against j.
    const std::vector<std::string> ordered = {"B", "a", "ab", "b", "\xc3\xa9"};
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            const int expected = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(command_names::compare(ordered[i], ordered[j]), expected) << i << " " << j;
        }
    // A name with a NUL inside is seven bytes long and matches no entry, although its first five
    // bytes spell "login".
    EXPECT_EQ(command_names::find(std::string("login\0x", 7)), -1);  // a NUL inside matches nothing
    EXPECT_EQ(command_names::find("login"), static_cast<int>(command_names::index_of("login")));
    static_assert(command_names::index_of("add_user") == 0);
    static_assert(command_names::index_of("suspend_user") == command_names::COUNT - 1);
}

TEST_F(CommandTableTest, HandlersAreFoundByNameWhateverTheRowOrder) {
    // The rows are listed out of order on purpose. make_handler_table places each handler at its
    // name's index at compile time, and leaves every unlisted row null.
    static constexpr HandlerTable handlers = make_handler_table({
        {"suspend_user", &refuse_call},
        {"add_user", &count_call},
        {"get_pack", &count_call},
    });
    EXPECT_EQ(handlers[command_names::index_of("add_user")], &count_call);
    EXPECT_EQ(handlers[command_names::index_of("suspend_user")], &refuse_call);
    EXPECT_EQ(handlers[command_names::index_of("login")], nullptr);

    struct Case {
        const char* command;
        int result;
        int calls;
        const char* code;
    };
    // The cases cover a handler that passes, with one call and return 0, a handler that refuses,
    // with no call, return 1 and code "11101", a null row that passes unseen, and a name not
    // found, row -1, which ends the chain with "11001".
    const Case cases[] = {
        {"get_pack", 0, 1, "0"},          // a handler that lets the request pass on
        {"suspend_user", 1, 0, "11101"},  // one that refuses
        {"login", 0, 0, "0"},             // no handler: passes on unseen
        {"Get_pack", 1, 0, "11001"},      // not a command
    };
    for (const Case& c : cases) {
        g_calls = 0;
        xml request;
        make_request(request, c.command);
        xml response;
        ASSERT_EQ(response.create(nullptr, "Envelope"), 0);
        ASSERT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
        const int row = command_table::find(command_table::request_command(request), "T");
        EXPECT_EQ(command_table::dispatch(handlers, row, request, response), c.result) << c.command;
        EXPECT_EQ(g_calls, c.calls) << c.command;
        char code[16];
        ASSERT_EQ(response.get_text(0, "Envelope/Body/return/code", code, sizeof code), 0);
        EXPECT_STREQ(code, c.code) << c.command;
        // Cursor 1 must not be open after dispatch returns, whether a handler ran, refused, was
        // missing or the command was not found.
        EXPECT_FALSE(response.is_cursor_open(1)) << "the handler's cursor is closed again";
    }
}

}  // namespace
