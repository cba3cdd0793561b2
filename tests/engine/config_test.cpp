/*
 * Tests Config against a temporary base folder. create_default fills an XML document with program,
 * holder, main store and module entries, and makes the Log, Control and State folders. get reads
 * slash paths with [name=value] and [index] filters, and answers an empty string for unknown or
 * null keys. log_folder takes the Log module's home_dir, falls back to the program's home, and the
 * process-wide trace follows it. Credential slots keep their old value when given null, hold at
 * most 16 characters, and only the password slot is wiped.
 */
#include "engine/config.h"
#include "core/day_file_name.h"
#include "core/last_error.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Hands the tests Config's document_, so they can change entries that create_default wrote without
// going through Config's own setters.
struct config_test_access {
    static xml& document(Config& c) { return c.document_; }
};

namespace {

// Each test gets its own temporary base; path("tmp") is where create_default puts the program
// home, as the expected values below show.
class ConfigTest : public testsupport::TempDirTest {};

TEST_F(ConfigTest, DefaultLayoutUnderTheTempBase) {
    Config c;
    // 0 means success; the home becomes the temp folder plus the program name, e.g.
    // <tmp>/Cofferette.
    ASSERT_EQ(c.create_default("Cofferette", "Cofferette", "Holder Ltd", "/media/disk/store"), 0);
    const std::string home = path("tmp") + "/Cofferette";
    EXPECT_EQ(c.get("program/name"), "Cofferette");
    EXPECT_EQ(c.get("program/home_dir"), home);
    EXPECT_EQ(c.get("program/temp_dir"), path("tmp"));
    EXPECT_EQ(c.get("holder/holder_name"), "Holder Ltd");
    EXPECT_EQ(c.get("main_store/store_id"), "00");
    EXPECT_EQ(c.get("main_store/container/path"), "/media/disk/store");
    EXPECT_EQ(c.get("main_store/container/primary"), "yes");
    // An unknown path and a null key are both answered with an empty string, not an error.
    EXPECT_EQ(c.get("no/such/key"), "");
    EXPECT_EQ(c.get(nullptr), "");
    EXPECT_EQ(c.log_folder(), home + "/Log");
    // The module folders must exist on disk, not only be named in the document.
    for (const char* folder : {"Log", "Control", "State"})
        EXPECT_TRUE(std::filesystem::is_directory(home + "/" + folder)) << folder;

    // Module entries in their fixed order, each with its folder.
    EXPECT_EQ(c.get("module/name"), "Log");
}

TEST_F(ConfigTest, ModuleKeysWithFilters) {
    Config c;
    ASSERT_EQ(c.create_default("Cofferette", "Cofferette", "H", "/p"), 0);
    const std::string home = path("tmp") + "/Cofferette";
    // The filter compares the name child, so Authent is found although its folder is named
    // Control.
    EXPECT_EQ(c.get("module[name=Log]/home_dir"), home + "/Log");
    EXPECT_EQ(c.get("module[name=Authent]/home_dir"), home + "/Control");
    EXPECT_EQ(c.get("module[name=State]/home_dir"), home + "/State");
    EXPECT_EQ(c.get("main_store/container[primary=yes]/path"), "/p");
    // [0] picks by position, so the one container is reached both by its primary attribute and by
    // its index.
    EXPECT_EQ(c.get("main_store/container[0]/path"), "/p");
}

TEST_F(ConfigTest, ProcessConfigBecomesTheTraceLogFolder) {
    // config() is the process-wide instance, and filling it is enough for the trace to report its
    // Log folder; no other call links the two.
    ASSERT_EQ(config().create_default("Cofferette", "Cofferette", "H", "/p"), 0);
    EXPECT_EQ(trace_log_folder(), path("tmp") + "/Cofferette/Log");
}

// The Log module's home, else the program's home; the trace follows whatever it says.
TEST_F(ConfigTest, LogFolderFallsBackToTheProgramHome) {
    // One row per way the Log home can be given; expected is what both log_folder and the trace
    // must report.
    struct Case {
        const char* name;
        bool log_module;  // false: no "Log" entry at all
        const char* log_home;
        const char* program_home;
        const char* expected;
    };
    const Case cases[] = {
        {"the Log module's own", true, "/l", "/p", "/l"},
        {"Log's home empty", true, "", "/p", "/p"},
        {"no Log entry", false, "", "/p", "/p"},
        {"both empty", true, "", "", ""},
    };
    for (const Case& c : cases) {
        // create_default runs again for each row, so the edits of the previous row are undone
        // first.
        ASSERT_EQ(config().create_default("Cofferette", "Cofferette", "H", "/c"), 0);
        xml& doc = config_test_access::document(config());
        xml::node* log = xml_nodes::find_by_child(doc.root(), "module", "name", "Log");
        ASSERT_NE(log, nullptr);
        // A missing Log entry is made by renaming it to Logs, so the name=Log lookup no longer
        // finds it.
        if (c.log_module)
            ASSERT_EQ(xml_nodes::set_child_text(doc, log, "home_dir", c.log_home), 0);
        else
            ASSERT_EQ(xml_nodes::set_child_text(doc, log, "name", "Logs"), 0);
        ASSERT_EQ(xml_nodes::set_child_text(doc, xml_nodes::child(doc.root(), "program"), "home_dir",
                                            c.program_home),
                  0);
        // Both are read right after the edit with no further call, so the trace's folder must
        // follow the document as it is now.
        EXPECT_EQ(config().log_folder(), c.expected) << c.name;
        EXPECT_EQ(trace_log_folder(), c.expected) << c.name;
    }

    // An error line lands in the program's home when the Log module names no folder.
    ASSERT_EQ(config().create_default("Cofferette", "Cofferette", "H", "/c"), 0);
    xml& doc = config_test_access::document(config());
    const std::string home = config().get("program/home_dir");
    ASSERT_EQ(xml_nodes::set_child_text(doc, xml_nodes::find_by_child(doc.root(), "module", "name", "Log"),
                                        "home_dir", ""),
              0);
    // The trace starts after the Log home was emptied, so its file must land in the program home
    // and not under Log.
    trace_init();
    set_last_error(ERR_BAD_DATA);
    trace_error("ConfigTest", "to the program's home");
    // The trace file is named after today's date and the trace extension.
    const std::string trace_file = day_file_name(time_now(), TRACE_EXTENSION);
    EXPECT_TRUE(std::filesystem::exists(home + "/" + trace_file));
    EXPECT_FALSE(std::filesystem::exists(home + "/Log/" + trace_file));
    trace_end();
}

TEST_F(ConfigTest, CredentialsKeepSlotsAndCutLongTexts) {
    Config c;
    // The login has 20 bytes, so only its first 16, "a-login-of-20-by", fit the slot.
    c.set_credentials("Cofferette", "a-login-of-20-bytes!", "U0000001", "secret");
    // Null arguments leave their slots as they were; only the password changes.
    c.set_credentials(nullptr, nullptr, nullptr, "changed");
    char coffer[Config::CREDENTIAL_SIZE], login[Config::CREDENTIAL_SIZE], user[Config::CREDENTIAL_SIZE];
    c.get_credentials(coffer, login, user);
    EXPECT_STREQ(coffer, "Cofferette");
    EXPECT_STREQ(login, "a-login-of-20-by");
    EXPECT_STREQ(user, "U0000001");
    EXPECT_EQ(c.get_password().view(), "changed");
    // A null output is skipped, and the user slot reads the same again.
    c.get_credentials(nullptr, nullptr, user);
    EXPECT_STREQ(user, "U0000001");
}

// Slots hold 16 characters: letters of two or more bytes count once and are never cut.
TEST_F(ConfigTest, CredentialSlotsCountCharactersNotBytes) {
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"\xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91 t\xc3\xbck\xc3\xb6rf\xc3\xbar\xc3\xb3g\xc3\xa9p",
         "\xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91 t\xc3\xbck\xc3\xb6rf"},  // 16 of 22 letters
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},  // 18 bytes, 9 letters
        {"\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
         "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
         "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
         "\xf0\x9f\x94\x91\xf0\x9f\x94\x91",
         "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
         "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
         "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
         "\xf0\x9f\x94\x91"},  // 17 four-byte letters: 16 fill the slot
        {"0123456789abcdef\xc3\xa9", "0123456789abcdef"},
    };
    for (const Case& k : cases) {
        Config c;
        // The same text goes to the login and the password, so both slots must cut it at the same
        // place.
        c.set_credentials(nullptr, k.given, nullptr, k.given);
        char login[Config::CREDENTIAL_SIZE];
        c.get_credentials(nullptr, login, nullptr);
        EXPECT_STREQ(login, k.kept);
        EXPECT_EQ(c.get_password().view(), k.kept);
    }
}

TEST_F(ConfigTest, PasswordSlotIsWipedAndOtherSlotsStay) {
    Config c;
    c.set_credentials("Cofferette", "admin", "U0000001", "secret");
    c.wipe_password();
    char login[Config::CREDENTIAL_SIZE];
    c.get_credentials(nullptr, login, nullptr);
    // Only the password is cleared; the login stays.
    EXPECT_TRUE(c.get_password().empty());
    EXPECT_STREQ(login, "admin");
}

// The death test runs the call in a child process; get on a Config that was never filled must exit
// with FATAL_EXIT_CODE, and the empty pattern accepts any output.
TEST(ConfigDeathTest, ReadingAnEmptyConfigIsFatal) {
    Config c;
    EXPECT_EXIT(c.get("program/name"), ::testing::ExitedWithCode(FATAL_EXIT_CODE), "");
}

}  // namespace
