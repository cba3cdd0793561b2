// The refusals of `cofferette-tool vault`, run as a separate process the way a script runs
// it: the exit code, the system's own text for the code, and that nothing was changed.
#include "client/first_store.h"
#include "codec/settings.h"
#include "core/utf.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;

constexpr const char* PASSWORD = "vault-pass";

class VaultToolTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return;
        testsupport::write_file(path("password"), std::string(PASSWORD) + "\n");
        testsupport::write_file(path("wrong"), "not-the-password\n");
        const CommandRun made = testsupport::run_tool("vault create --container " + path("d0") +
                                                      " --login alice --password-file " + path("password"));
        ASSERT_EQ(made.exit_code, 0) << made.output;
        container = path("d0/CofferetteContainer");
    }

    // The command with the common options; the error output joins the output.
    CommandRun vault(const std::string& arguments, const std::string& password_file = "") {
        return testsupport::run_tool("vault " + arguments + " --container " + container +
                                     " --login alice --password-file " +
                                     (password_file.empty() ? path("password") : password_file));
    }

    std::string container;
};

TEST_F(VaultToolTest, RefusalsExitWithTheCodeAndTheSystemsText) {
    ASSERT_EQ(vault("mkdir /Docs").exit_code, 0);
    ASSERT_EQ(vault("mkdir /Docs/Sub").exit_code, 0);
    struct Case {
        std::string arguments;
        int exit_code;
        std::string expected;
    };
    const Case cases[] = {
        {"ls /Nowhere", 1, "error 11442: The pack doesn't exist in this coffer.: /Nowhere"},
        {"get /Nowhere/report " + path("out"), 1, "error 11441: The directory doesn't exist in this coffer."},
        {"put " + path("missing.txt"), 1, "error 10511: File " + path("missing.txt") + " not exist."},
        {"put " + path("password") + " --to /Nowhere", 1, "error 11441:"},
        {"mv /Docs /Docs/Sub", 1, "error 11445: Invalid destination directory."},
        {"mv /Docs /", 1, "error 11445: Invalid destination directory."},
        {"mkdir /Docs", 1, "error 10303: Already exist: /Docs"},
        {"rm /", 1, "error: rm: the root folder cannot be deleted"},
        {"rename /Nowhere x", 1, "error 11442:"},
        {"frobnicate", 2, "unknown command frobnicate"},
        {"ls --password secret", 2, "standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = vault(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
    // Nothing was left behind by the refusals: the coffer holds the two folders only.
    const CommandRun listing = vault("ls /Docs");
    EXPECT_EQ(listing.exit_code, 0);
    EXPECT_NE(listing.output.find("\tSub\n"), std::string::npos) << listing.output;
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(VaultToolTest, WrongPasswordAndMissingStoreAreRefusedBeforeAnythingIsDone) {
    const CommandRun wrong = vault("mkdir /Docs", path("wrong"));
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_NE(wrong.output.find("error 11120: Invalid password."), std::string::npos) << wrong.output;
    // The login's own message box is not printed a second time.
    EXPECT_EQ(wrong.output.find("note: Invalid password."), std::string::npos) << wrong.output;

    const CommandRun unknown_user = testsupport::run_tool("vault ls --container " + container +
                                                          " --login bob --password-file " + path("password"));
    EXPECT_EQ(unknown_user.exit_code, 1);
    EXPECT_NE(unknown_user.output.find("error 11111: "), std::string::npos) << unknown_user.output;

    const CommandRun missing = testsupport::run_tool("vault ls --container " + path("nowhere") +
                                                     " --login alice --password-file " + path("password"));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.output.find("error 16104: A required file is missing."), std::string::npos)
        << missing.output;

    const CommandRun no_password =
        testsupport::run_command(std::string(COFFERETTE_TOOL_PATH) + " vault ls --container " + container +
                                 " --login alice </dev/null 2>&1");
    EXPECT_EQ(no_password.exit_code, 1);
    EXPECT_NE(no_password.output.find("no password"), std::string::npos) << no_password.output;

    const CommandRun no_login =
        testsupport::run_tool("vault ls --container " + container + " --password-file " + path("password"));
    EXPECT_EQ(no_login.exit_code, 1);
    EXPECT_NE(no_login.output.find("--login"), std::string::npos) << no_login.output;

    // The wrong password changed nothing.
    EXPECT_EQ(vault("ls").output, "");
}

TEST_F(VaultToolTest, PasswordOnStandardInputAndTheStoreFromTheSetting) {
    const std::string tool = COFFERETTE_TOOL_PATH;
    const CommandRun piped =
        testsupport::run_command("printf '%s\\n' " + std::string(PASSWORD) + " | " + tool +
                                 " vault mkdir /Piped --container " + path("d0") + " --login alice 2>&1");
    EXPECT_EQ(piped.exit_code, 0) << piped.output;
    EXPECT_NE(piped.output.find("\t/Piped\n"), std::string::npos) << piped.output;

    // Without --container the "PrimaryContainer" setting names the store.
    const CommandRun no_store =
        testsupport::run_tool("vault ls --login alice --password-file " + path("password"));
    EXPECT_EQ(no_store.exit_code, 1);
    EXPECT_NE(no_store.output.find("--container"), std::string::npos) << no_store.output;
    ASSERT_EQ(settings_set_string("PrimaryContainer", utf8_to_wide(container)), 0);
    const CommandRun by_setting =
        testsupport::run_tool("vault ls --login alice --password-file " + path("password"));
    EXPECT_EQ(by_setting.exit_code, 0) << by_setting.output;
    EXPECT_NE(by_setting.output.find("\tPiped\n"), std::string::npos) << by_setting.output;
}

TEST_F(VaultToolTest, CreateRefusesWhatCannotMakeAUsableStore) {
    struct Case {
        std::string arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"--container " + path("n0") + " --login admin", "error 27376: Illegal login name."},
        {"--container " + path("n0") + " --login Alice", "error 27376: Illegal login name."},
        {"--container " + path("n0") + " --login a__b", "error 27376: Illegal login name."},
        {"--login alice", "error 27371: Main container is mandatory."},
        {"--container " + path("d0") + " --login alice",
         "error 26868: The application is not able to use the folder " + path("d0")},
        {"--container " + path("n0") + " --container " + path("d0") + " --login alice", "error 27379:"},
        {"--container " + path("n0") + " --container " + path("n1") + " --container " + path("n2") +
             " --container " + path("n3") + " --login alice",
         "one to three containers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run =
            testsupport::run_tool("vault create " + c.arguments + " --password-file " + path("password"));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
    testsupport::write_file(path("short"), "five5\n");
    const CommandRun short_password = testsupport::run_tool(
        "vault create --container " + path("n0") + " --login alice --password-file " + path("short"));
    EXPECT_EQ(short_password.exit_code, 1);
    EXPECT_NE(short_password.output.find("error 27424: Your password has to be at least 6 characters long."),
              std::string::npos)
        << short_password.output;
    for (const char* folder : {"n0", "n1", "n2", "n3"}) EXPECT_FALSE(fs::exists(path(folder))) << folder;
}

}  // namespace
