#include "engine/config.h"
#include "core/trace.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ConfigTest : public testsupport::TempDirTest {};

TEST_F(ConfigTest, DefaultLayoutUnderTheTempBase) {
    Config c;
    ASSERT_EQ(c.create_default("Cofferette", "Cofferette", "Holder Ltd", "/media/disk/store"), 0);
    const std::string home = path("tmp") + "/Cofferette";
    EXPECT_EQ(c.get("program/name"), "Cofferette");
    EXPECT_EQ(c.get("program/home_dir"), home);
    EXPECT_EQ(c.get("program/temp_dir"), path("tmp"));
    EXPECT_EQ(c.get("holder/holder_name"), "Holder Ltd");
    EXPECT_EQ(c.get("main_store/store_id"), "00");
    EXPECT_EQ(c.get("main_store/container/path"), "/media/disk/store");
    EXPECT_EQ(c.get("main_store/container/primary"), "yes");
    EXPECT_EQ(c.get("no/such/key"), "");
    EXPECT_EQ(c.get(nullptr), "");
    EXPECT_EQ(c.log_folder(), home + "/Log");
    for (const char* folder : {"Log", "Control", "State"})
        EXPECT_TRUE(std::filesystem::is_directory(home + "/" + folder)) << folder;

    // Module entries in their fixed order, each with its folder.
    EXPECT_EQ(c.get("module/name"), "Log");
}

TEST_F(ConfigTest, ModuleKeysWithFilters) {
    Config c;
    ASSERT_EQ(c.create_default("Cofferette", "Cofferette", "H", "/p"), 0);
    const std::string home = path("tmp") + "/Cofferette";
    EXPECT_EQ(c.get("module[name=Log]/home_dir"), home + "/Log");
    EXPECT_EQ(c.get("module[name=Authent]/home_dir"), home + "/Control");
    EXPECT_EQ(c.get("module[name=State]/home_dir"), home + "/State");
    EXPECT_EQ(c.get("main_store/container[primary=yes]/path"), "/p");
    EXPECT_EQ(c.get("main_store/container[0]/path"), "/p");
}

TEST_F(ConfigTest, ProcessConfigBecomesTheTraceLogFolder) {
    ASSERT_EQ(config().create_default("Cofferette", "Cofferette", "H", "/p"), 0);
    EXPECT_EQ(trace_log_folder(), path("tmp") + "/Cofferette/Log");
}

TEST_F(ConfigTest, CredentialsKeepSlotsAndCutLongTexts) {
    Config c;
    c.set_credentials("Cofferette", "a-login-of-20-bytes!", "U0000001", "secret");
    c.set_credentials(nullptr, nullptr, nullptr, "changed");
    char coffer[17], login[17], user[17], password[17];
    c.get_credentials(coffer, login, user, password);
    EXPECT_STREQ(coffer, "Cofferette");
    EXPECT_STREQ(login, "a-login-of-20-by");
    EXPECT_STREQ(user, "U0000001");
    EXPECT_STREQ(password, "changed");
    c.get_credentials(nullptr, nullptr, user, nullptr);
    EXPECT_STREQ(user, "U0000001");
}

TEST(ConfigDeathTest, ReadingAnEmptyConfigIsFatal) {
    Config c;
    EXPECT_EXIT(c.get("program/name"), ::testing::ExitedWithCode(FATAL_EXIT_CODE), "");
}

}  // namespace
