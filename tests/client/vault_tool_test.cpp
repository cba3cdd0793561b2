// The refusals of `cofferette-tool vault`, run as a separate process the way a script runs
// it: the exit code, the system's own text for the code, and that nothing was changed.
#include "client/backup_records.h"
#include "client/backup_requests.h"
#include "client/catalog_items.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/pack_descriptions.h"
#include "client/pack_requests.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/compressed_buffer.h"
#include "codec/envelope.h"
#include "codec/pack_info.h"
#include "codec/pack_member.h"
#include "codec/settings.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/secret.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/damaged_seal.h"
#include "tests/support/pty_runner.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;
using testsupport::PtyRun;
using testsupport::run_on_pty;

constexpr const char* PASSWORD = "vaultpass7";

// A password file as the tool takes it: readable by its owner alone.
void write_password_file(const std::string& file, const std::string& text) {
    testsupport::write_file(file, text);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// A text as the tool prints it: a backslash doubled.
std::string printed(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// The run's exit status, and the words its output must hold.
void expect_run(const CommandRun& run, int exit_code, const std::vector<std::string>& words) {
    EXPECT_EQ(run.exit_code, exit_code) << run.output;
    for (const std::string& w : words)
        EXPECT_NE(run.output.find(w), std::string::npos) << w << "\n" << run.output;
}

class VaultToolTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return;
        write_password_file(path("password"), std::string(PASSWORD) + "\n");
        write_password_file(path("wrong"), "not-the-password\n");
        const CommandRun made = testsupport::run_tool("vault create --container " + path("d0") +
                                                      " --login alice --password-file " + path("password"));
        ASSERT_EQ(made.exit_code, 0) << made.output;
        created = made.output;
        container = path("d0") + "/" + CONTAINER_FOLDER_NAME;
    }

    // The command with the common options; the error output joins the output.
    CommandRun vault(const std::string& arguments, const std::string& password_file = "") {
        return testsupport::run_tool("vault " + arguments + " --container " + container +
                                     " --login alice --password-file " +
                                     (password_file.empty() ? path("password") : password_file));
    }

    std::string container;
    std::string created;  // what create printed
};

// Every failure: its exit status, and the words its message must hold (the subject and the
// reason), with nothing changed in the coffer.
TEST_F(VaultToolTest, FailuresExitWithTheirStatusAndNameSubjectAndReason) {
    ASSERT_EQ(vault("mkdir /Docs").exit_code, 0);
    ASSERT_EQ(vault("mkdir /Docs/Sub").exit_code, 0);
    for (const char* folder : {"odd", "tree/sub"}) fs::create_directories(path(folder));
    testsupport::write_file(path("a-file"), "not a folder\n");
    testsupport::write_file(path("odd/tab\there"), "x\n");
    testsupport::write_file(path("odd/line\nbreak"), "x\n");
    testsupport::write_file(path("tree/fine.txt"), "x\n");
    testsupport::write_file(path("tree/sub/new\nline.txt"), "x\n");
    struct Case {
        std::string arguments;
        int exit_code;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"ls /Nowhere", 1, {"error 11442: The pack doesn't exist in this coffer. (/Nowhere)\n"}},
        {"get /Nowhere/report " + path("out"),
         1,
         {"error 11441: The directory doesn't exist in this coffer. (/Nowhere/report)\n"}},
        {"get /Docs " + path("a-file"), 1, {"error: get: " + path("a-file") + " is a file, not a folder"}},
        {"put " + path("missing.txt"), 1, {"error 10511: File " + path("missing.txt") + " not exist."}},
        {"put " + path("a-file") + " --to /Nowhere", 1, {"error 11441:", "/Nowhere"}},
        {"put '" + path("odd/tab\there") + "'",
         3,
         {"refused: " + path("odd/tab\\there"), "control character"}},
        {"put '" + path("odd/line\nbreak") + "'",
         3,
         {"refused: " + path("odd/line\\nbreak"), "control character"}},
        // The one name inside a tree is named and left out; the rest goes in.
        {"put " + path("tree"), 3, {"refused: " + path("tree/sub/new\\nline.txt"), "control character"}},
        {"mv /Docs /Docs/Sub", 1, {"error 11445: Invalid destination directory."}},
        {"mv /Docs /", 1, {"error 11445: Invalid destination directory."}},
        {"mkdir /Docs", 1, {"error 10303: Already exist: /Docs"}},
        {"rm /", 1, {"error: rm: the root folder cannot be deleted"}},
        {"rename /Nowhere x", 1, {"error 11442:", "/Nowhere"}},
        {"ls --container " + path("nowhere"), 2, {"give one --container"}},
        // Usage: nothing is done, and --help is named.
        {"frobnicate", 2, {"unknown command frobnicate", "--help"}},
        {"ls --bogus", 2, {"unknown or incomplete option --bogus", "--help"}},
        {"ls --password secret", 2, {"standard input"}},
        {"get /Docs", 2, {"get needs a pack or folder and the local folder"}},
        {"put", 2, {"put needs at least one file or folder"}},
        {"put " + path("a-file") + " --compress 7", 2, {"--compress 7"}},
        {"find", 2, {"find needs one text"}},
        {"backup", 2, {"backup needs the name of a backup definition"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        expect_run(vault(c.arguments), c.exit_code, c.words);
    }
    // Nothing was left behind by the refusals: the coffer holds the two folders and the tree
    // without its refused file.
    EXPECT_EQ(vault("ls /tree").output, vault("ls /tree").output);
    const CommandRun tree = vault("ls /tree");
    EXPECT_NE(tree.output.find("\ttree/fine.txt\n"), std::string::npos) << tree.output;
    EXPECT_EQ(tree.output.find("line.txt"), std::string::npos) << tree.output;
    const CommandRun listing = vault("ls /Docs");
    EXPECT_EQ(listing.exit_code, 0);
    EXPECT_NE(listing.output.find("\tSub\n"), std::string::npos) << listing.output;
    EXPECT_FALSE(fs::exists(path("out")));

    // Without --container and a store: a wrong folder is no store, said of the folder itself.
    const CommandRun no_store = testsupport::run_tool("vault ls --container " + path("nowhere") +
                                                      " --login alice --password-file " + path("password"));
    EXPECT_EQ(no_store.exit_code, 1);
    EXPECT_NE(no_store.output.find("no store was found in " + path("nowhere")), std::string::npos)
        << no_store.output;
    EXPECT_EQ(no_store.output.find("A required file is missing"), std::string::npos) << no_store.output;
}

// A file the user cannot read is left out and named with the system's reason. Root reads every file, so
// the tool runs without the capabilities that let it.
TEST_F(VaultToolTest, UnreadableFilesAreNamedWithTheSystemsReason) {
    for (const char* folder : {"locked", "closed"}) fs::create_directories(path(folder));
    testsupport::write_file(path("locked/secret.txt"), "x\n");
    testsupport::write_file(path("closed/inner.txt"), "x\n");
    fs::permissions(path("locked/secret.txt"), fs::perms::none);
    fs::permissions(path("closed"), fs::perms::none);
    const std::string prefix =
        ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    auto put = [&](const std::string& what) {
        return testsupport::run_command(prefix + testsupport::tool_path() + " vault put " + what +
                                        " --container " + container + " --login alice --password-file " +
                                        path("password") + " 2>&1");
    };
    // Left out and named, as every entry a put leaves out; nothing else was there to put.
    for (const std::string& what : {path("locked/secret.txt"), path("locked"), path("closed")}) {
        SCOPED_TRACE(what);
        const CommandRun run = put(what);
        EXPECT_EQ(run.exit_code, 3);
        const std::string subject = what == path("closed") ? what : path("locked/secret.txt");
        EXPECT_NE(run.output.find("left out: " + subject + ": cannot be read (permission denied)"),
                  std::string::npos)
            << run.output;
    }
    fs::permissions(path("closed"), fs::perms::owner_all);
    EXPECT_EQ(vault("ls").output, "");
}

TEST_F(VaultToolTest, WrongPasswordAndMissingStoreAreRefusedBeforeAnythingIsDone) {
    const CommandRun wrong = vault("mkdir /Docs", path("wrong"));
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_NE(wrong.output.find("error 11120: Invalid password. (alice)\n"), std::string::npos)
        << wrong.output;
    // The login's own message box is not printed a second time.
    EXPECT_EQ(wrong.output.find("note: Invalid password."), std::string::npos) << wrong.output;

    const CommandRun unknown_user = testsupport::run_tool("vault ls --container " + container +
                                                          " --login bob --password-file " + path("password"));
    EXPECT_EQ(unknown_user.exit_code, 1);
    EXPECT_NE(unknown_user.output.find("error 11111: "), std::string::npos) << unknown_user.output;

    const CommandRun no_password = testsupport::run_command(
        testsupport::tool_path() + " vault ls --container " + container + " --login alice </dev/null 2>&1");
    EXPECT_EQ(no_password.exit_code, 1);
    EXPECT_NE(no_password.output.find("no password"), std::string::npos) << no_password.output;

    // A password longer than any store accepts is refused before the engine starts.
    write_password_file(path("long"), "seventeen-chars-x\n");
    const CommandRun too_long = vault("ls", path("long"));
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_NE(too_long.output.find("error 28100: Your password may be at most 16 characters long.\n"),
              std::string::npos)
        << too_long.output;

    // The wrong password changed nothing.
    EXPECT_EQ(vault("ls").output, "");
}

// A password file that its group or others may read gives the password away: it is refused
// as wrong usage, named with its mode, before anything is done; the new password's file too.
TEST_F(VaultToolTest, APasswordFileOthersMayReadIsRefused) {
    testsupport::write_file(path("new"), "newpass12\n");
    for (const fs::perms readable : {fs::perms::group_read, fs::perms::others_read}) {
        SCOPED_TRACE(static_cast<int>(readable));
        fs::permissions(path("password"), fs::perms::owner_read | fs::perms::owner_write | readable);
        const std::string mode = readable == fs::perms::group_read ? "0640" : "0604";
        for (const std::string& command :
             {"mkdir /Docs --container " + container, "create --container " + path("n0")}) {
            const CommandRun run = testsupport::run_tool(
                "vault " + command + " --login alice --password-file " + path("password"));
            EXPECT_EQ(run.exit_code, 2) << run.output;
            EXPECT_NE(run.output.find("the password file " + path("password") +
                                      " can be read by others (mode " + mode + ")"),
                      std::string::npos)
                << run.output;
        }
        fs::permissions(path("password"), fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(path("new"), fs::perms::owner_read | fs::perms::owner_write | readable);
        const CommandRun passwd = vault("passwd --new-password-file " + path("new"));
        EXPECT_EQ(passwd.exit_code, 2) << passwd.output;
        EXPECT_NE(passwd.output.find("the password file " + path("new")), std::string::npos) << passwd.output;
    }
    EXPECT_FALSE(fs::exists(path("n0")));
    // Nothing was done: the old password still opens the coffer, which holds no folder.
    const CommandRun listed = vault("ls");
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_EQ(listed.output, "");
}

TEST_F(VaultToolTest, AfterCreateTheStoreAndTheLoginNeedNoOptions) {
    const std::string tool = testsupport::tool_path();
    // create wrote the "PrimaryContainer" setting and the last login.
    EXPECT_NE(created.find("later commands find it through the \"PrimaryContainer\" setting"),
              std::string::npos)
        << created;
    std::u16string setting;
    ASSERT_EQ(settings_get_string("PrimaryContainer", setting), 0);
    EXPECT_EQ(utf16_to_utf8(setting), container);
    const CommandRun piped = testsupport::run_command("printf '%s\\n' " + std::string(PASSWORD) + " | " +
                                                      tool + " vault mkdir /Piped 2>&1");
    EXPECT_EQ(piped.exit_code, 0) << piped.output;
    EXPECT_NE(piped.output.find("\t/Piped\n"), std::string::npos) << piped.output;

    // A second store leaves the setting to the first, which is still there, and says how to
    // reach it; a setting that names a vanished folder is taken over.
    const CommandRun second = testsupport::run_tool("vault create --container " + path("n0") +
                                                    " --login bob --password-file " + path("password"));
    ASSERT_EQ(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("give --container " + path("n0") + "/" + CONTAINER_FOLDER_NAME +
                                 " to reach this one"),
              std::string::npos)
        << second.output;
    ASSERT_EQ(settings_get_string("PrimaryContainer", setting), 0);
    EXPECT_EQ(utf16_to_utf8(setting), container);
    ASSERT_EQ(settings_set_string("PrimaryContainer", utf8_to_utf16(path("gone"))), 0);
    ASSERT_EQ(testsupport::run_tool("vault create --container " + path("n1") +
                                    " --login bob --password-file " + path("password"))
                  .exit_code,
              0);
    ASSERT_EQ(settings_get_string("PrimaryContainer", setting), 0);
    EXPECT_EQ(utf16_to_utf8(setting), path("n1") + "/" + CONTAINER_FOLDER_NAME);
    // The last login is bob's now.
    const CommandRun as_bob = testsupport::run_tool("vault ls --password-file " + path("password"));
    EXPECT_EQ(as_bob.exit_code, 0) << as_bob.output;

    // With no setting and no earlier login, both options are asked for as usage.
    const std::string fresh = "COFFERETTE_CONFIG_DIR=" + path("fresh-config") + " " + tool;
    fs::create_directories(path("fresh-config"));
    const CommandRun no_store = testsupport::run_command(fresh + " vault ls --login alice --password-file " +
                                                         path("password") + " 2>&1");
    EXPECT_EQ(no_store.exit_code, 2);
    EXPECT_NE(no_store.output.find("give --container DIR"), std::string::npos) << no_store.output;
    const CommandRun no_login = testsupport::run_command(fresh + " vault ls --container " + container +
                                                         " --password-file " + path("password") + " 2>&1");
    EXPECT_EQ(no_login.exit_code, 2);
    EXPECT_NE(no_login.output.find("--login NAME"), std::string::npos) << no_login.output;
}

// No private temporary folder: the command says which folder is in the way and whose it is
// (not only "Fatal error"), and does nothing.
TEST_F(VaultToolTest, WithoutAPrivateTemporaryFolderTheFolderAndItsOwnerAreNamed) {
    fs::create_directories(path("real"));
    fs::create_directory_symlink(path("real"), path("link"));
    const struct passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    const std::string env = "COFFERETTE_TMP_DIR='" + path("link") + "' ";
    for (const std::string& command :
         {"vault ls --container " + container + " --login alice --password-file " + path("password"),
          "vault create --container " + path("n0") + " --login bob --password-file " + path("password")}) {
        SCOPED_TRACE(command);
        const CommandRun run =
            testsupport::run_command(env + testsupport::tool_path() + " " + command + " 2>&1");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(
            run.output.find("error 2: The program cannot start: it cannot keep its temporary files in the "
                            "private folder " +
                            path("link") + ", because it is a link (owner: " + me->pw_name + ")."),
            std::string::npos)
            << run.output;
    }
    EXPECT_FALSE(fs::exists(path("n0")));
    EXPECT_TRUE(fs::is_empty(path("real")));
}

TEST_F(VaultToolTest, CreateRefusesWhatCannotMakeAUsableStore) {
    struct Case {
        std::string arguments;
        int exit_code;
        std::string expected;
    };
    const Case cases[] = {
        {"--container " + path("n0") + " --login admin", 1, "error 27376: Illegal login name."},
        {"--container " + path("n0") + " --login Alice", 1, "error 27376: Illegal login name. (Alice)\n"},
        {"--container " + path("n0") + " --login a__b", 1, "error 27376: Illegal login name."},
        {"--login alice", 2, "error 27371: Main container is mandatory."},
        {"--container " + path("n0"), 2, "error 27368:"},
        {"--container " + path("d0") + " --login alice", 1,
         "error 26868: The application is not able to use the folder " + path("d0")},
        {"--container " + path("n0") + " --container " + path("d0") + " --login alice", 1, "error 27379:"},
        {"--container " + path("n0") + " --container " + path("n1") + " --container " + path("n2") +
             " --container " + path("n3") + " --login alice",
         2, "one to three containers"},
        // One folder twice, or one inside the other: one copy would count as two.
        {"--container " + path("n0") + " --container " + path("n0/") + " --login alice", 1,
         "error 16216: The folder " + path("n0") + " is given twice"},
        {"--container " + path("n0") + " --container " + path("n1") + " --container " + path("n1/./") +
             " --login alice",
         1, "error 16216: The folder " + path("n1") + " is given twice"},
        {"--container " + path("n0") + " --container " + path("n0") + "/" + CONTAINER_FOLDER_NAME +
             " --login alice",
         1,
         "error 16217: The folder " + path("n0") + "/" + CONTAINER_FOLDER_NAME +
             " lies inside another container"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run =
            testsupport::run_tool("vault create " + c.arguments + " --password-file " + path("password"));
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
    write_password_file(path("short"), "five5\n");
    const CommandRun short_password = testsupport::run_tool(
        "vault create --container " + path("n0") + " --login alice --password-file " + path("short"));
    EXPECT_EQ(short_password.exit_code, 1);
    EXPECT_NE(short_password.output.find("error 27424: Your password has to be at least 6 characters long."),
              std::string::npos)
        << short_password.output;
    // A password longer than the engine keeps would make a store whose every write fails.
    write_password_file(path("long"), "seventeen-chars-x\n");
    const CommandRun long_password = testsupport::run_tool("vault create --container " + path("n0") +
                                                           " --login alice --password-file " + path("long"));
    EXPECT_EQ(long_password.exit_code, 1);
    EXPECT_NE(long_password.output.find("error 28100: Your password may be at most 16 characters long."),
              std::string::npos)
        << long_password.output;
    // The desktop's password fields take letters and digits only: a password they could
    // not type would lock its user out of the desktop.
    write_password_file(path("dashed"), "Desk-Pass7\n");
    const CommandRun dashed = testsupport::run_tool("vault create --container " + path("n0") +
                                                    " --login alice --password-file " + path("dashed"));
    EXPECT_EQ(dashed.exit_code, 1);
    EXPECT_NE(
        dashed.output.find("error 28110: Your password may contain only digits (0-9) and letters of the "
                           "English alphabet (A-Z, a-z)."),
        std::string::npos)
        << dashed.output;
    for (const char* folder : {"n0", "n1", "n2", "n3"}) EXPECT_FALSE(fs::exists(path(folder))) << folder;
}

// A relative --container is made absolute before the store keeps it: the store is found
// again from any other folder.
TEST_F(VaultToolTest, RelativeContainersAreMadeAbsolute) {
    fs::create_directories(path("work"));
    const std::string tool = testsupport::tool_path();
    const CommandRun made = testsupport::run_command("cd " + path("work") + " && " + tool +
                                                     " vault create --container r0 --container ./sub/../r1"
                                                     " --login bob --password-file " +
                                                     path("password") + " 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    EXPECT_NE(made.output.find("primary container " + path("work/r0") + "/" + CONTAINER_FOLDER_NAME + "\n"),
              std::string::npos)
        << made.output;
    const CommandRun listing = testsupport::run_tool("vault containers list --container " + path("work/r0") +
                                                     " --login bob --password-file " + path("password"));
    ASSERT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("\tprimary\t"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("\t" + path("work/r0") + "/" + CONTAINER_FOLDER_NAME + "\t"),
              std::string::npos)
        << listing.output;
    EXPECT_NE(listing.output.find("\t" + path("work/r1") + "/" + CONTAINER_FOLDER_NAME + "\t"),
              std::string::npos)
        << listing.output;
    // A relative container given to a later command names the same store.
    const CommandRun from_inside = testsupport::run_command(
        "cd " + path("work") + " && " + tool + " vault ls --container r0 --login bob --password-file " +
        path("password") + " 2>&1");
    EXPECT_EQ(from_inside.exit_code, 0) << from_inside.output;
    // So does a container named by a relative folder.
    const CommandRun promoted =
        testsupport::run_command("cd " + path("work") + " && " + tool +
                                 " vault containers primary ./r1 --container r0 --login bob"
                                 " --password-file " +
                                 path("password") + " 2>&1");
    EXPECT_EQ(promoted.exit_code, 0) << promoted.output;
    EXPECT_NE(promoted.output.find("container\t1\tprimary\t"), std::string::npos) << promoted.output;
}

TEST_F(VaultToolTest, RepeatedTitlesAreNamedByTheirIds) {
    ASSERT_EQ(vault("mkdir /Docs").exit_code, 0);
    testsupport::write_file(path("report.txt"), "first\n");
    ASSERT_EQ(vault("put " + path("report.txt") + " --to /Docs").exit_code, 0);
    // A copy into the pack's own folder is refused; a second put makes the twin.
    const CommandRun copy = vault("cp /Docs/report.txt /Docs");
    EXPECT_EQ(copy.exit_code, 1);
    EXPECT_NE(copy.output.find("error 11445: Invalid destination directory."), std::string::npos)
        << copy.output;
    const CommandRun twin = vault("put " + path("report.txt") + " --to /Docs");
    ASSERT_EQ(twin.exit_code, 0) << twin.output;
    // "put<TAB>ID<TAB>/Docs/report.txt"
    const std::string id = twin.output.substr(4, twin.output.find('\t', 4) - 4);
    ASSERT_EQ(id.size(), 11u) << twin.output;

    const CommandRun ambiguous = vault("get /Docs/report.txt " + path("out"));
    EXPECT_EQ(ambiguous.exit_code, 1);
    EXPECT_NE(ambiguous.output.find("/Docs/report.txt names 2 items"), std::string::npos) << ambiguous.output;
    EXPECT_NE(ambiguous.output.find(id), std::string::npos) << ambiguous.output;
    EXPECT_FALSE(fs::exists(path("out")));

    const CommandRun renamed = vault("rename " + id + " copy.txt");
    EXPECT_EQ(renamed.exit_code, 0) << renamed.output;
    EXPECT_NE(renamed.output.find("\t/Docs/copy.txt\n"), std::string::npos) << renamed.output;
    const CommandRun fetched = vault("get /Docs/copy.txt " + path("out"));
    ASSERT_EQ(fetched.exit_code, 0) << fetched.output;
    EXPECT_EQ(testsupport::read_file(path("out/report.txt")), "first\n");
}

TEST_F(VaultToolTest, ContainersAreAddedPromotedAndRemoved) {
    ASSERT_EQ(vault("mkdir /Docs").exit_code, 0);
    const CommandRun added = vault("containers add " + path("d1"));
    ASSERT_EQ(added.exit_code, 0) << added.output;
    const std::string second = path("d1") + "/" + CONTAINER_FOLDER_NAME;
    EXPECT_NE(added.output.find("container\t1\tcopy\t"), std::string::npos) << added.output;
    // The new container holds a copy of every file of the store.
    for (const auto& e : fs::recursive_directory_iterator(container)) {
        if (!e.is_regular_file()) continue;
        const fs::path copy = second / fs::relative(e.path(), container);
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(testsupport::read_file(copy), testsupport::read_file(e.path().string())) << copy;
    }
    // A container of the store already: refused for what it is.
    const CommandRun again = vault("containers add " + path("d1"));
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.output.find("error 28440: The folder " + path("d1") + " is a container of this store"),
              std::string::npos)
        << again.output;
    // A folder there already holding the user's own files is named for what it holds and left.
    fs::create_directories(path("d2") + "/" + CONTAINER_FOLDER_NAME);
    testsupport::write_file(path("d2") + "/" + CONTAINER_FOLDER_NAME + "/mine.txt", "mine");
    const CommandRun occupied = vault("containers add " + path("d2"));
    EXPECT_EQ(occupied.exit_code, 1);
    EXPECT_NE(occupied.output.find("error 16212: The folder " + path("d2") + "/" + CONTAINER_FOLDER_NAME +
                                   " already exists and holds files"),
              std::string::npos)
        << occupied.output;
    EXPECT_EQ(testsupport::read_file(path("d2") + "/" + CONTAINER_FOLDER_NAME + "/mine.txt"), "mine");
    // A copy inside the primary is refused for what it is, naming the folder.
    const CommandRun inside = vault("containers add " + container);
    EXPECT_EQ(inside.exit_code, 1);
    EXPECT_NE(inside.output.find("error 16217: The folder " + container + " lies inside another container"),
              std::string::npos)
        << inside.output;
    EXPECT_FALSE(fs::exists(container + "/" + CONTAINER_FOLDER_NAME));

    const CommandRun promoted = vault("containers primary " + path("d1"));
    ASSERT_EQ(promoted.exit_code, 0) << promoted.output;
    EXPECT_NE(promoted.output.find("container\t1\tprimary\t"), std::string::npos) << promoted.output;
    // The setting follows, so a command without --container finds the store there.
    std::u16string setting;
    ASSERT_EQ(settings_get_string("PrimaryContainer", setting), 0);
    EXPECT_EQ(utf16_to_utf8(setting), second);

    const CommandRun unknown = vault("containers remove 7");
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.output.find("error 11461: Undefined container id"), std::string::npos)
        << unknown.output;
    const CommandRun removed =
        testsupport::run_tool("vault containers remove 0 --login alice --password-file " + path("password"));
    ASSERT_EQ(removed.exit_code, 0) << removed.output;
    EXPECT_EQ(removed.output.find("container\t0\t"), std::string::npos) << removed.output;
    EXPECT_FALSE(fs::exists(container));
    const CommandRun listing =
        testsupport::run_tool("vault ls --login alice --password-file " + path("password"));
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("\tDocs\n"), std::string::npos) << listing.output;
    // The last container cannot go.
    const CommandRun last =
        testsupport::run_tool("vault containers remove 1 --login alice --password-file " + path("password"));
    EXPECT_EQ(last.exit_code, 1) << last.output;
    EXPECT_TRUE(fs::exists(second));
}

// Nobody can be asked: an unplugged copy stops every command with a message naming it and
// both ways on, and stays in the store; "containers remove" of it (by id or folder) or any
// command with --remove-unavailable drops it from the store after saying so.
TEST_F(VaultToolTest, AMissingCopyStopsTheCommandUntilItIsRemoved) {
    const struct {
        const char* folder;
        std::string command;
    } ways[] = {
        {"d1", "containers remove 1"},
        {"d2", "containers remove " + path("d2")},
        {"d3", "mkdir /Docs --remove-unavailable"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.command);
        const std::string copy = path(std::string(way.folder) + "/" + CONTAINER_FOLDER_NAME);
        ASSERT_EQ(vault("containers add " + path(way.folder)).exit_code, 0);
        fs::rename(path(way.folder), path("unplugged"));
        const CommandRun stopped = vault("ls");
        EXPECT_EQ(stopped.exit_code, 1);
        EXPECT_NE(stopped.output.find("error: the container " + copy + " is not available."),
                  std::string::npos)
            << stopped.output;
        EXPECT_NE(stopped.output.find("containers remove " + copy), std::string::npos) << stopped.output;
        EXPECT_NE(stopped.output.find("--remove-unavailable"), std::string::npos) << stopped.output;
        EXPECT_EQ(stopped.output.find("error 10108"), std::string::npos) << stopped.output;
        // Stopping dropped nothing.
        fs::rename(path("unplugged"), path(way.folder));
        const CommandRun kept = vault("containers list");
        ASSERT_EQ(kept.exit_code, 0) << kept.output;
        EXPECT_NE(kept.output.find("\tcopy\t"), std::string::npos) << kept.output;

        fs::rename(path(way.folder), path("unplugged"));
        const CommandRun removed = vault(way.command);
        EXPECT_EQ(removed.exit_code, 0) << removed.output;
        EXPECT_NE(removed.output.find("note: the container " + copy +
                                      " is not available: it is removed from the store"),
                  std::string::npos)
            << removed.output;
        const CommandRun listing = vault("containers list");
        ASSERT_EQ(listing.exit_code, 0) << listing.output;
        EXPECT_EQ(listing.output.find("\tcopy\t"), std::string::npos) << listing.output;
        // The unplugged disk keeps what it held.
        EXPECT_FALSE(fs::is_empty(path("unplugged") + "/" + CONTAINER_FOLDER_NAME));
        fs::remove_all(path("unplugged"));
    }
    const CommandRun listing = vault("ls");
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("\tDocs\n"), std::string::npos) << listing.output;
}

// A damaged catalog and database in the primary no longer keep the store shut: the start
// reads the copies of the other container, and the engine gives the primary whole ones
// again. Only when no container has a copy that loads does the start stop.
TEST_F(VaultToolTest, ADamagedPrimaryIsReadFromItsCopyAndRepaired) {
    ASSERT_EQ(vault("mkdir /Docs").exit_code, 0);
    ASSERT_EQ(vault("containers add " + path("d1")).exit_code, 0);
    const std::string copy = path("d1") + "/" + CONTAINER_FOLDER_NAME;
    const std::string files[] = {store_catalog_file_name(), authent_database_file_name()};
    for (const std::string& f : files) testsupport::write_file(store_file_path(container, f), "damaged");
    const CommandRun listing = vault("ls");
    ASSERT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("\tDocs\n"), std::string::npos) << listing.output;
    for (const std::string& f : files)
        EXPECT_EQ(testsupport::read_file(store_file_path(container, f)),
                  testsupport::read_file(store_file_path(copy, f)))
            << f;

    for (const std::string& c : {container, copy})
        testsupport::write_file(store_file_path(c, authent_database_file_name()), "damaged");
    const CommandRun none = vault("ls");
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.output.find("error 16104: A required file is missing."), std::string::npos) << none.output;
}

// The user-state table holds only login counters: damaged in every container, it starts
// again, and every command works, the check included.
TEST_F(VaultToolTest, AUserStateTableDamagedInEveryContainerStartsAgain) {
    ASSERT_EQ(vault("mkdir /Docs").exit_code, 0);
    ASSERT_EQ(vault("containers add " + path("d1")).exit_code, 0);
    const std::string copy = path("d1") + "/" + CONTAINER_FOLDER_NAME;
    for (const std::string& c : {container, copy})
        testsupport::write_file(store_file_path(c, userstate_table_file_name()), "damaged");
    const CommandRun listing = vault("ls");
    ASSERT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("\tDocs\n"), std::string::npos) << listing.output;
    const CommandRun checked = vault("check");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_EQ(testsupport::read_file(store_file_path(container, userstate_table_file_name())),
              testsupport::read_file(store_file_path(copy, userstate_table_file_name())));
}

// An unplugged primary: the start reads the store from its copy and stops, naming the
// primary; with --remove-unavailable the copy becomes the primary and the setting follows,
// so later commands find the store without --container.
TEST_F(VaultToolTest, AnUnpluggedPrimaryGivesWayToItsCopy) {
    ASSERT_EQ(vault("mkdir /Docs").exit_code, 0);
    ASSERT_EQ(vault("containers add " + path("d1")).exit_code, 0);
    fs::rename(path("d0"), path("unplugged"));
    const CommandRun stopped = vault("ls");
    EXPECT_EQ(stopped.exit_code, 1);
    EXPECT_NE(stopped.output.find("error: the container " + container + " is not available."),
              std::string::npos)
        << stopped.output;
    const CommandRun moved = vault("ls --remove-unavailable");
    ASSERT_EQ(moved.exit_code, 0) << moved.output;
    EXPECT_NE(moved.output.find("\tDocs\n"), std::string::npos) << moved.output;
    std::u16string setting;
    ASSERT_EQ(settings_get_string("PrimaryContainer", setting), 0);
    EXPECT_EQ(utf16_to_utf8(setting), path("d1") + "/" + CONTAINER_FOLDER_NAME);
    const CommandRun by_setting =
        testsupport::run_tool("vault containers list --login alice --password-file " + path("password"));
    ASSERT_EQ(by_setting.exit_code, 0) << by_setting.output;
    EXPECT_NE(by_setting.output.find("\tprimary\t"), std::string::npos) << by_setting.output;
    EXPECT_EQ(by_setting.output.find(container), std::string::npos) << by_setting.output;
}

// "check" says what it read, repaired and could not repair, and which pack files no catalog
// names; damage it cannot repair fails it. A key file damaged everywhere is an error, not an
// empty listing.
TEST_F(VaultToolTest, CheckReportsDamageAndUnreferencedPackFiles) {
    testsupport::write_file(path("report.txt"), "first\n");
    const CommandRun put = vault("put " + path("report.txt"));
    ASSERT_EQ(put.exit_code, 0) << put.output;
    const std::string id = put.output.substr(4, put.output.find('\t', 4) - 4);
    auto pack_file = [&](const std::string& pack_id) {
        return store_file_path(container, pack_file_name(pack_id));
    };
    const CommandRun clean = vault("check");
    ASSERT_EQ(clean.exit_code, 0) << clean.output;
    EXPECT_NE(clean.output.find("copies repaired\t0\nunrepairable\t0\n"), std::string::npos) << clean.output;
    EXPECT_NE(clean.output.find("consistency check done\n"), std::string::npos) << clean.output;

    // A killed run's pack: written, never named by a catalog.
    const std::string orphan = pack_file("zzzz0001-00");
    fs::create_directories(fs::path(orphan).parent_path());
    fs::copy_file(pack_file(id), orphan);
    const CommandRun found = vault("check");
    EXPECT_EQ(found.exit_code, 0) << found.output;
    EXPECT_NE(found.output.find("unreferenced\tzzzz0001-00.pck\n"), std::string::npos) << found.output;
    EXPECT_TRUE(fs::exists(orphan));
    const CommandRun removed = vault("check --remove-unreferenced");
    EXPECT_EQ(removed.exit_code, 0) << removed.output;
    EXPECT_NE(removed.output.find("unreferenced\tzzzz0001-00.pck\nremoved\t1\n"), std::string::npos)
        << removed.output;
    EXPECT_FALSE(fs::exists(orphan));
    ASSERT_EQ(vault("get /report.txt " + path("out")).exit_code, 0);
    EXPECT_EQ(testsupport::read_file(path("out/report.txt")), "first\n");

    // The pack damaged in its only container: nothing can repair it.
    std::string bytes = testsupport::read_file(pack_file(id));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    testsupport::write_file(pack_file(id), bytes);
    const CommandRun damaged = vault("check");
    EXPECT_EQ(damaged.exit_code, 1) << damaged.output;
    EXPECT_NE(damaged.output.find("unrepairable\t1\n"), std::string::npos) << damaged.output;
    EXPECT_NE(damaged.output.find("error: 1 file(s) of the store have no whole copy"), std::string::npos)
        << damaged.output;
    EXPECT_EQ(damaged.output.find("consistency check done"), std::string::npos) << damaged.output;

    // The key file damaged everywhere: the listing is an error, and check counts it.
    testsupport::write_file(store_file_path(container, user_key_file_name("alice")), "damaged");
    const CommandRun listing = vault("ls");
    EXPECT_EQ(listing.exit_code, 1) << listing.output;
    EXPECT_NE(listing.output.find("error: the coffer key cannot be read"), std::string::npos)
        << listing.output;
    const CommandRun checked = vault("check");
    EXPECT_EQ(checked.exit_code, 1) << checked.output;
    EXPECT_NE(checked.output.find("unrepairable\t2\n"), std::string::npos) << checked.output;
}

// An unreferenced pack file a container will not give up is no removal: check names it and
// fails. Here the second container holds a folder in the file's place.
TEST_F(VaultToolTest, CheckFailsOnAnUnreferencedFileItCouldNotRemove) {
    ASSERT_EQ(vault("containers add " + path("d1")).exit_code, 0);
    const std::string name = pack_file_name("zzzz0001-00");
    fs::create_directories(store_file_dir_path(container, name));
    testsupport::write_file(store_file_path(container, name), "a killed run's pack");
    const std::string second = store_file_path(path("d1") + "/" + CONTAINER_FOLDER_NAME, name);
    fs::create_directories(second);
    testsupport::write_file(second + "/inside", "x");

    const CommandRun run = vault("check --remove-unreferenced");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("unreferenced\tzzzz0001-00.pck\nremoved\t0\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("error: the unreferenced pack file zzzz0001-00.pck could not be removed"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("consistency check done"), std::string::npos) << run.output;
}

TEST_F(VaultToolTest, ADefinitionIsPlannedBackedUpAndRestored) {
    fs::create_directories(path("home/docs/sub"));
    testsupport::write_file(path("home/docs/a.txt"), "first\n");
    testsupport::write_file(path("home/docs/sub/b.txt"), "second\n");
    const CommandRun added = vault("defs add docs " + path("home/docs"));
    ASSERT_EQ(added.exit_code, 0) << added.output;
    EXPECT_NE(added.output.find("backup\tdocs\t/docs\t"), std::string::npos) << added.output;
    EXPECT_EQ(vault("defs add docs " + path("home")).exit_code, 1);
    EXPECT_NE(vault("defs add other " + path("nowhere")).output.find("error 10512:"), std::string::npos);

    // The plan sends nothing: planning twice plans the same.
    const CommandRun plan = vault("plan docs");
    ASSERT_EQ(plan.exit_code, 0) << plan.output;
    EXPECT_EQ(vault("plan docs").output, plan.output);
    EXPECT_NE(plan.output.find("new\tpack\t"), std::string::npos) << plan.output;
    EXPECT_NE(plan.output.find("new\tfolder\t"), std::string::npos) << plan.output;

    const CommandRun backup = vault("backup docs");
    ASSERT_EQ(backup.exit_code, 0) << backup.output;
    EXPECT_NE(backup.output.find("files sent 2\nnew files 2\nchanged files 0\ndeletions planned 0\n"),
              std::string::npos)
        << backup.output;
    EXPECT_EQ(vault("plan docs").output, "nothing to do\n");

    fs::remove_all(path("home/docs"));
    fs::create_directories(path("home/docs"));
    const CommandRun restored = vault("restore docs");
    ASSERT_EQ(restored.exit_code, 0) << restored.output;
    EXPECT_EQ(testsupport::read_file(path("home/docs/a.txt")), "first\n");
    EXPECT_EQ(testsupport::read_file(path("home/docs/sub/b.txt")), "second\n");

    const CommandRun listed = vault("defs list");
    EXPECT_NE(listed.output.find("line\tdocs\t" + path("home/docs") + "\twith sub folders\n"),
              std::string::npos)
        << listed.output;
    EXPECT_EQ(vault("defs remove docs").exit_code, 0);
    EXPECT_EQ(vault("defs").output, "");
    const CommandRun unknown = vault("backup docs");
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.output.find("error 10301:"), std::string::npos) << unknown.output;
}

// The second column of the first line that starts with the prefix.
std::string id_on_line(const std::string& output, const std::string& prefix) {
    const std::size_t at = output.rfind(prefix, 0) == 0 ? 0 : output.find("\n" + prefix) + 1;
    if (at == 0 && output.rfind(prefix, 0) != 0) return {};
    const std::size_t start = output.find('\t', at) + 1;
    return output.substr(start, output.find('\t', start) - start);
}

TEST_F(VaultToolTest, FindPrintsTheSearchDialogsHits) {
    fs::create_directories(path("Reports/2024"));
    testsupport::write_file(path("Reports/2024/q1.txt"), "q1\n");
    testsupport::write_file(path("Reports/annual report.txt"), "annual\n");
    ASSERT_EQ(vault("mkdir /Archive").exit_code, 0);
    const CommandRun put = vault("put " + path("Reports") + " --to /Archive");
    ASSERT_EQ(put.exit_code, 0) << put.output;
    const std::string pack = id_on_line(put.output, "put\t");
    const CommandRun found = vault("find REPORT");
    EXPECT_EQ(found.exit_code, 0);
    // The pack's title, the folder "Reports" its files lie in, and the file.
    EXPECT_EQ(found.output, "pack\t" + pack + "\t/Archive/Reports\t-\n" + "pack-folder\t" + pack +
                                "\t/Archive/Reports\tReports\n" + "file\t" + pack +
                                "\t/Archive/Reports\tReports/annual report.txt\n")
        << found.output;
    const CommandRun folder = vault("find 2024 --case");
    EXPECT_EQ(folder.output, "pack-folder\t" + pack + "\t/Archive/Reports\tReports/2024\n") << folder.output;
    const CommandRun none = vault("find REPORT --case");
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.output.find("pack\t"), std::string::npos) << none.output;
    EXPECT_NE(none.output.find("There are no results"), std::string::npos) << none.output;
}

TEST_F(VaultToolTest, ALockedOutUserIsToldUntilWhen) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(vault("ls", path("wrong")).exit_code, 1);
    const CommandRun locked = vault("ls");
    EXPECT_EQ(locked.exit_code, 1);
    EXPECT_NE(locked.output.find("error 11113:"), std::string::npos) << locked.output;
    EXPECT_NE(locked.output.find("the user alice is locked until "), std::string::npos) << locked.output;
    // 15 minutes after the last refusal, in local time; the minute may have turned between
    // the refusal and here. A lock that ends on another day names the date too.
    const auto shows = [&](std::time_t t) {
        char hm[32], full[32];
        std::strftime(hm, sizeof hm, "until %H:%M.", std::localtime(&t));
        std::strftime(full, sizeof full, "until %Y-%m-%d %H:%M.", std::localtime(&t));
        return locked.output.find(hm) != std::string::npos || locked.output.find(full) != std::string::npos;
    };
    const std::time_t end = std::time(nullptr) + 15 * 60;
    EXPECT_TRUE(shows(end) || shows(end - 60)) << locked.output;
    // Said once, in one line, and not as a suspension: the lock ends by itself.
    EXPECT_EQ(std::count(locked.output.begin(), locked.output.end(), '\n'), 1) << locked.output;
    EXPECT_EQ(locked.output.find("suspended"), std::string::npos) << locked.output;
}

TEST_F(VaultToolTest, AStoreInUseIsWaitedForAndThenNamed) {
    // Another program holds the store's lock, as a running engine does.
    const std::string lock = container + "/" + std::string(STORE_LOCK_FILE);
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const CommandRun busy = vault("mkdir /Docs");
    ::close(fd);
    EXPECT_EQ(busy.exit_code, 1);
    EXPECT_NE(busy.output.find("waiting for the store"), std::string::npos) << busy.output;
    EXPECT_NE(busy.output.find("error: the store in " + container + " is in use by another program"),
              std::string::npos)
        << busy.output;
    EXPECT_EQ(busy.output.find("Lock error"), std::string::npos) << busy.output;
    EXPECT_EQ(vault("mkdir /Docs").exit_code, 0);
}

// A definition backed up, planned and run with a file that cannot be read, then the whole
// coffer fetched: the backup's folder is titled with its local path, so it is skipped and
// named, and fetched by its id instead.
TEST_F(VaultToolTest, BackupsShowLocalPathsNameFailuresOnceAndAreFetchedById) {
    fs::create_directories(path("home/docs/sub"));
    testsupport::write_file(path("home/docs/a.txt"), "first\n");
    testsupport::write_file(path("home/docs/sub/b.txt"), "second\n");
    testsupport::write_file(path("home/docs/locked.txt"), "locked\n");
    fs::permissions(path("home/docs/locked.txt"), fs::perms::none);
    ASSERT_EQ(vault("defs add docs " + path("home/docs")).exit_code, 0);
    const CommandRun plan = vault("plan docs");
    EXPECT_NE(plan.output.find("new\tpack\t" + path("home/docs/sub/b.txt") + "\n"), std::string::npos)
        << plan.output;
    EXPECT_EQ(plan.output.find("\\\\"), std::string::npos) << plan.output;

    const std::string prefix =
        ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    const CommandRun backup =
        testsupport::run_command(prefix + testsupport::tool_path() + " vault backup docs --container " +
                                 container + " --password-file " + path("password") + " 2>&1");
    EXPECT_EQ(backup.exit_code, 1) << backup.output;
    EXPECT_NE(backup.output.find("failed\t" + path("home/docs/locked.txt") + ": "), std::string::npos)
        << backup.output;
    EXPECT_NE(backup.output.find("(permission denied)"), std::string::npos) << backup.output;
    // Named once: neither the codec's message nor the run's summary repeats it.
    std::size_t named = 0;
    for (std::size_t at = 0; (at = backup.output.find("locked.txt", at)) != std::string::npos; ++at) ++named;
    EXPECT_EQ(named, 1u) << backup.output;
    EXPECT_NE(backup.output.find("files sent 2\n"), std::string::npos) << backup.output;
    fs::permissions(path("home/docs/locked.txt"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(vault("backup docs").exit_code, 0);
    // A deletion is planned under its local path too.
    fs::remove(path("home/docs/a.txt"));
    EXPECT_NE(vault("plan docs").output.find("delete\tpack\t" + path("home/docs/a.txt") + "\n"),
              std::string::npos);

    ASSERT_EQ(vault("mkdir /Plain").exit_code, 0);
    testsupport::write_file(path("plain.txt"), "plain\n");
    ASSERT_EQ(vault("put " + path("plain.txt") + " --to /Plain").exit_code, 0);
    const CommandRun all = vault("get / " + path("all") + "/");
    EXPECT_EQ(all.exit_code, 3) << all.output;
    EXPECT_EQ(testsupport::read_file(path("all/Plain/plain.txt")), "plain\n");
    // The line folder, titled with the local folder's path, is named with its id.
    const std::string line = "skipped\t";
    const std::size_t at = all.output.find(line);
    ASSERT_NE(at, std::string::npos) << all.output;
    const std::string id =
        all.output.substr(at + line.size(), all.output.find('\t', at + line.size()) - at - line.size());
    EXPECT_NE(all.output.find("\t/docs" + path("home/docs") + "\tits title cannot be a folder name"),
              std::string::npos)
        << all.output;
    // No path printed with a doubled separator.
    EXPECT_EQ(all.output.find("//"), std::string::npos) << all.output;
    const CommandRun one = vault("get " + id + " " + path("back"));
    ASSERT_EQ(one.exit_code, 0) << one.output;
    EXPECT_EQ(testsupport::read_file(path("back/sub/b.txt")), "second\n");
    EXPECT_EQ(testsupport::read_file(path("back/locked.txt")), "locked\n");
}

// Notes of several lines print as lines: the restore's summary of what it left out and
// refused, the second line indented.
TEST_F(VaultToolTest, NotesPrintTheirLineBreaks) {
    fs::create_directories(path("home/docs"));
    testsupport::write_file(path("home/docs/a.txt"), "first\n");
    ASSERT_EQ(vault("defs add docs " + path("home/docs")).exit_code, 0);
    ASSERT_EQ(vault("backup docs").exit_code, 0);
    const CommandRun listed = vault("ls /docs");
    const std::string line_folder = id_on_line(listed.output, "folder\t");
    const CommandRun files = vault("ls " + line_folder);
    ASSERT_EQ(vault("rename " + id_on_line(files.output, "pack\t") + " 'a\\b.txt'").exit_code, 0);
    ASSERT_EQ(vault("mkdir /docs/extra").exit_code, 0);
    ASSERT_EQ(vault("put " + path("home/docs/a.txt") + " --to /docs/extra").exit_code, 0);
    const CommandRun restored = vault("restore docs");
    EXPECT_NE(restored.output.find("note: 1 file(s) of the backup were not restored"), std::string::npos)
        << restored.output;
    EXPECT_NE(restored.output.find("\n  1 file(s) were left out"), std::string::npos) << restored.output;
    EXPECT_EQ(restored.output.find("\\n"), std::string::npos) << restored.output;
}

// At a terminal the password is asked for on the terminal without echo, twice for a new
// one; Ctrl-C at the question stops the command with 130.
TEST_F(VaultToolTest, OnATerminalThePasswordIsAskedWithoutEcho) {
    const std::string tool = testsupport::tool_path();
    const std::vector<std::string> create = {tool,       "vault",   "create", "--container",
                                             path("p0"), "--login", "carol"};
    const PtyRun made = run_on_pty(
        create, {{"New password for carol: ", "ptysecret1\r"}, {"Type it again: ", "ptysecret1\r"}});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    EXPECT_NE(made.output.find("store created"), std::string::npos) << made.output;
    EXPECT_EQ(made.output.find("ptysecret1"), std::string::npos) << made.output;

    const PtyRun listed = run_on_pty({tool, "vault", "mkdir", "/Typed", "--container", path("p0")},
                                     {{"Password for carol: ", "ptysecret1\r"}});
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_NE(listed.output.find("\t/Typed"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("ptysecret1"), std::string::npos) << listed.output;

    const PtyRun differ =
        run_on_pty({tool, "vault", "create", "--container", path("p1"), "--login", "dave"},
                   {{"New password for dave: ", "first-pass\r"}, {"Type it again: ", "second-pass\r"}});
    EXPECT_EQ(differ.exit_code, 1) << differ.output;
    EXPECT_NE(differ.output.find("the two passwords differ"), std::string::npos) << differ.output;
    EXPECT_FALSE(fs::exists(path("p1")));

    const PtyRun stopped =
        run_on_pty({tool, "vault", "ls", "--container", path("p0")}, {{"Password for carol: ", "\x03"}});
    EXPECT_EQ(stopped.exit_code, 130) << stopped.output;
    EXPECT_FALSE(stopped.timed_out);
}

// Past a file-size limit the write fails and is reported; the signal does not end the tool.
TEST_F(VaultToolTest, AFileSizeLimitIsAReportedWriteError) {
    std::string random(2000000, '\0');
    unsigned state = 12345;
    for (char& c : random) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
    testsupport::write_file(path("big.bin"), random);
    ASSERT_EQ(vault("put " + path("big.bin")).exit_code, 0);
    const CommandRun limited = testsupport::run_command(
        "ulimit -f 1000; " + testsupport::tool_path() + " vault get /big.bin " + path("out") +
        " --container " + container + " --password-file " + path("password") + " 2>&1");
    EXPECT_EQ(limited.exit_code, 1) << limited.output;
    EXPECT_NE(limited.output.find("error 103"), std::string::npos) << limited.output;
    EXPECT_NE(limited.output.find("/big.bin"), std::string::npos) << limited.output;
}

// Put and get draw the model's progress on the terminal: the percentage and the caption,
// the phase with its size; --quiet and a pipe draw nothing.
TEST_F(VaultToolTest, ProgressLinesOnATerminalOnly) {
    std::string bytes(1 << 20, '\0');
    unsigned state = 7;
    for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
    testsupport::write_file(path("photo.raw"), bytes);
    const std::string tool = testsupport::tool_path();
    const std::vector<std::string> common = {"--container", container, "--password-file", path("password")};
    auto command = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {tool, "vault"});
        words.insert(words.end(), common.begin(), common.end());
        return words;
    };
    const PtyRun put = run_on_pty(command({"put", path("photo.raw")}), {});
    ASSERT_EQ(put.exit_code, 0) << put.output;
    EXPECT_NE(put.output.find("% Packing  1. Compressing  ( 1.00 MB )"), std::string::npos) << put.output;
    EXPECT_NE(put.output.find("100% Packing  3. Uploading to coffer"), std::string::npos) << put.output;
    // The line is finished before the result is printed on a line of its own.
    EXPECT_NE(put.output.find("\r\nput\t"), std::string::npos) << put.output;

    const PtyRun got = run_on_pty(command({"get", "/photo.raw", path("out")}), {});
    ASSERT_EQ(got.exit_code, 0) << got.output;
    EXPECT_NE(got.output.find("% Unpacking  3. Decompressing  ( 1.00 MB )"), std::string::npos) << got.output;
    EXPECT_EQ(testsupport::read_file(path("out/photo.raw")), bytes);

    const PtyRun quiet = run_on_pty(command({"get", "/photo.raw", path("out2"), "--quiet"}), {});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("Unpacking"), std::string::npos) << quiet.output;
    const CommandRun piped = vault("get /photo.raw " + path("out3"));
    EXPECT_EQ(piped.exit_code, 0) << piped.output;
    EXPECT_EQ(piped.output.find("Unpacking"), std::string::npos) << piped.output;

    // A backup run draws its own bar, by the work done.
    fs::create_directories(path("home/docs"));
    testsupport::write_file(path("home/docs/photo.raw"), bytes);
    ASSERT_EQ(vault("defs add docs " + path("home/docs")).exit_code, 0);
    const PtyRun backup = run_on_pty(command({"backup", "docs"}), {});
    EXPECT_EQ(backup.exit_code, 0) << backup.output;
    EXPECT_NE(backup.output.find("Backing up docs  100%\x1b[K\r\nfiles sent 1"), std::string::npos)
        << backup.output;
    const CommandRun plain_backup = vault("backup docs");
    EXPECT_EQ(plain_backup.output.find("Backing up"), std::string::npos) << plain_backup.output;
}

// A password change: the new password from the next line of standard input or from its own
// file (twice on a terminal, see below); the packs open under the new one, not the old.
TEST_F(VaultToolTest, PasswdChangesThePasswordAndKeepsTheKey) {
    testsupport::write_file(path("note.txt"), "kept\n");
    ASSERT_EQ(vault("put " + path("note.txt")).exit_code, 0);
    const std::string tool = testsupport::tool_path();
    const CommandRun changed =
        testsupport::run_command("printf '%s\\n' " + std::string(PASSWORD) + " newpass12 | " + tool +
                                 " vault passwd --container " + container + " --login alice 2>&1");
    ASSERT_EQ(changed.exit_code, 0) << changed.output;
    EXPECT_NE(changed.output.find("password changed\n"), std::string::npos) << changed.output;
    const CommandRun old_one = vault("ls");
    EXPECT_EQ(old_one.exit_code, 1);
    EXPECT_NE(old_one.output.find("error 11120:"), std::string::npos) << old_one.output;
    write_password_file(path("new"), "newpass12\n");
    const CommandRun listed = vault("ls", path("new"));
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_NE(listed.output.find("\tnote.txt\n"), std::string::npos) << listed.output;
    ASSERT_EQ(vault("get /note.txt " + path("out"), path("new")).exit_code, 0);
    EXPECT_EQ(testsupport::read_file(path("out/note.txt")), "kept\n");

    write_password_file(path("long"), "seventeen-chars-x\n");
    const CommandRun too_long = vault("passwd --new-password-file " + path("long"), path("new"));
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_NE(too_long.output.find("error 28100:"), std::string::npos) << too_long.output;
    write_password_file(path("dashed"), "Desk-Pass7\n");
    const CommandRun dashed = vault("passwd --new-password-file " + path("dashed"), path("new"));
    EXPECT_EQ(dashed.exit_code, 1);
    EXPECT_NE(dashed.output.find("error 28110:"), std::string::npos) << dashed.output;
    EXPECT_EQ(vault("passwd extra --new-password-file " + path("password"), path("new")).exit_code, 2);

    const PtyRun typed = run_on_pty({tool, "vault", "passwd", "--container", container},
                                    {{"Password for alice: ", "newpass12\r"},
                                     {"New password for alice: ", "thirdpass3\r"},
                                     {"Type it again: ", "thirdpass3\r"}});
    EXPECT_EQ(typed.exit_code, 0) << typed.output;
    EXPECT_EQ(typed.output.find("thirdpass3"), std::string::npos) << typed.output;
    write_password_file(path("third"), "thirdpass3\n");
    EXPECT_EQ(vault("ls", path("third")).exit_code, 0);
}

// A name holding a backslash would come back as folders: put refuses it (the file, or the
// files of a tree, named), puts the rest and exits 3.
TEST_F(VaultToolTest, PutRefusesNamesThatCouldNotComeBackAndExitsThree) {
    testsupport::write_file(path("plain.txt"), "plain\n");
    testsupport::write_file(path("back\\slash.txt"), "slash\n");
    fs::create_directories(path("tree"));
    testsupport::write_file(path("tree/ok.txt"), "ok\n");
    testsupport::write_file(path("tree/in\\name.txt"), "in\n");
    const CommandRun put =
        vault("put '" + path("plain.txt") + "' '" + path("back\\slash.txt") + "' '" + path("tree") + "'");
    EXPECT_EQ(put.exit_code, 3) << put.output;
    EXPECT_NE(put.output.find("refused: " + printed(path("back\\slash.txt")) + ": "), std::string::npos)
        << put.output;
    EXPECT_NE(put.output.find("refused: " + printed(path("tree/in\\name.txt")) + ": "), std::string::npos)
        << put.output;
    const CommandRun top = vault("ls");
    EXPECT_NE(top.output.find("\tplain.txt\n"), std::string::npos) << top.output;
    EXPECT_NE(top.output.find("\ttree\n"), std::string::npos) << top.output;
    EXPECT_EQ(top.output.find("slash"), std::string::npos) << top.output;
    const CommandRun files = vault("ls /tree");
    EXPECT_NE(files.output.find("\ttree/ok.txt\n"), std::string::npos) << files.output;
    EXPECT_EQ(files.output.find("name.txt"), std::string::npos) << files.output;
    // A put with nothing refused is done in full.
    EXPECT_EQ(vault("put '" + path("tree/ok.txt") + "'").exit_code, 0);
}

// Links are taken as paste and drop take them: one named on the command line is followed
// (the user chose it); inside a tree none is, and each is named as left out with the pipes
// and refused names; the rest goes in and put exits 3.
TEST_F(VaultToolTest, PutFollowsAChosenLinkButNamesLinksPipesAndBadNamesInATree) {
    fs::create_directories(path("tree/sub"));
    fs::create_directories(path("outside/dir"));
    testsupport::write_file(path("tree/ok.txt"), "ok\n");
    testsupport::write_file(path("tree/sub/tab\there.txt"), "tab\n");
    testsupport::write_file(path("outside/shadow"), "secret\n");
    testsupport::write_file(path("outside/dir/inner.txt"), "inner\n");
    fs::create_symlink(path("outside/shadow"), path("tree/sub/to-shadow"));
    fs::create_directory_symlink(path("outside/dir"), path("tree/to-dir"));
    ASSERT_EQ(::mkfifo(path("tree/fifo").c_str(), 0600), 0);
    fs::create_symlink(path("outside/shadow"), path("chosen"));

    const CommandRun put = vault("put '" + path("tree") + "'");
    EXPECT_EQ(put.exit_code, 3) << put.output;
    for (const std::string& line :
         {"left out: " + path("tree/fifo") + ": not a file or a folder (a pipe, a socket or a device)\n",
          "refused: " + path("tree/sub/tab\\there.txt") + ": a name holding a tab",
          "left out: " + path("tree/sub/to-shadow") + ": a symbolic link inside a folder is not followed\n",
          "left out: " + path("tree/to-dir") + ": a symbolic link inside a folder is not followed\n"})
        EXPECT_NE(put.output.find(line), std::string::npos) << line << "\n" << put.output;
    const CommandRun listed = vault("ls /tree");
    EXPECT_NE(listed.output.find("\ttree/ok.txt\n"), std::string::npos) << listed.output;
    for (const char* absent : {"shadow", "inner", "to-dir", "fifo", "tab"})
        EXPECT_EQ(listed.output.find(absent), std::string::npos) << absent << "\n" << listed.output;
    ASSERT_EQ(vault("get /tree '" + path("out") + "'").exit_code, 0);
    EXPECT_FALSE(fs::exists(path("out/tree/sub/to-shadow")));
    EXPECT_EQ(testsupport::read_file(path("out/tree/ok.txt")), "ok\n");

    const CommandRun chosen = vault("put '" + path("chosen") + "'");
    EXPECT_EQ(chosen.exit_code, 0) << chosen.output;
    ASSERT_EQ(vault("get /chosen '" + path("out") + "'").exit_code, 0);
    EXPECT_EQ(testsupport::read_file(path("out/chosen")), "secret\n");
}

// A file of a tree whose full path is longer than the program takes, though its stored name
// fits, is left out and named like any other entry: the rest of the tree still goes in.
TEST_F(VaultToolTest, PutLeavesOutAFileWhosePathIsTooLongAndPacksTheRest) {
    std::string deep = "deep";
    while (deep.size() < 800) deep += "/" + std::string(200, 'p');
    const std::string tree = deep + "/tree";
    fs::create_directories(path(tree));
    testsupport::write_file(path(tree + "/short.txt"), "fits\n");
    const std::string too_long = tree + "/" + std::string(240, 'x');
    testsupport::write_file(path(too_long), "too long\n");
    ASSERT_GT(path(too_long).size(), PATH_MAX_CHARS);

    const CommandRun put = vault("put '" + path(tree) + "'");
    EXPECT_EQ(put.exit_code, 3) << put.output;
    EXPECT_NE(put.output.find("refused: " + path(too_long) + ": "), std::string::npos) << put.output;
    const CommandRun listed = vault("ls /tree");
    EXPECT_NE(listed.output.find("\ttree/short.txt\n"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("xxxx"), std::string::npos) << listed.output;
}

// The command line's answer to the replace question: no, unless --overwrite. A refusal
// writes nothing, for a folder's packs too.
TEST_F(VaultToolTest, GetReplacesNothingWithoutOverwrite) {
    fs::create_directories(path("tree/sub"));
    testsupport::write_file(path("tree/a.txt"), "stored a\n");
    testsupport::write_file(path("tree/sub/b.txt"), "stored b\n");
    ASSERT_EQ(vault("mkdir /Docs").exit_code, 0);
    ASSERT_EQ(vault("put '" + path("tree") + "' --to /Docs").exit_code, 0);
    testsupport::write_file(path("note.txt"), "stored note\n");
    ASSERT_EQ(vault("put '" + path("note.txt") + "' --to /Docs").exit_code, 0);

    fs::create_directories(path("out/tree/sub"));
    testsupport::write_file(path("out/tree/sub/b.txt"), "mine\n");
    const CommandRun refused = vault("get /Docs/tree '" + path("out") + "'");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.output.find("error 10303: Already exist: " + path("out/tree/sub/b.txt")),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("--overwrite"), std::string::npos) << refused.output;
    EXPECT_EQ(testsupport::read_file(path("out/tree/sub/b.txt")), "mine\n");
    EXPECT_FALSE(fs::exists(path("out/tree/a.txt")));

    // The folder's note would go in first; the tree's file that exists refuses them both.
    const CommandRun folder = vault("get /Docs '" + path("out") + "'");
    EXPECT_EQ(folder.exit_code, 1) << folder.output;
    EXPECT_FALSE(fs::exists(path("out/note.txt")));

    const CommandRun overwritten = vault("get /Docs/tree '" + path("out") + "' --overwrite");
    ASSERT_EQ(overwritten.exit_code, 0) << overwritten.output;
    EXPECT_EQ(testsupport::read_file(path("out/tree/sub/b.txt")), "stored b\n");
    EXPECT_EQ(testsupport::read_file(path("out/tree/a.txt")), "stored a\n");
    // Into a folder without those files nothing needs the option.
    EXPECT_EQ(vault("get /Docs/note.txt '" + path("fresh") + "'").exit_code, 0);
}

// The tool run on a store that the test prepares in-process through the client.
class VaultToolOnClientStoreTest : public testsupport::VaultFixture {
protected:
    // The tool's command on the store, the in-process engine stopped first.
    CommandRun vault(const std::string& arguments) {
        if (engine_running_) {
            DataMan::logout();
            DataMan::stop_engine();
            engine_running_ = false;
        }
        write_password_file(path("password"), std::string(testsupport::VAULT_PASSWORD) + "\n");
        return testsupport::run_tool("vault " + arguments + " --container " + container(0) + " --login " +
                                     testsupport::VAULT_LOGIN + " --password-file " + path("password"));
    }
    // The in-process engine started again and logged in, to read what the tool left.
    void log_in_again() {
        if (engine_running_) return;
        ASSERT_EQ(DataMan::start_engine(), 0) << get_last_error();
        ASSERT_EQ(login(), 0) << get_last_error();
        engine_running_ = true;
        ASSERT_EQ(DataMan::open_cur_coffer(), 0);
        ASSERT_EQ(DataMan::open_cur_user(), 0);
        ASSERT_EQ(DataMan::open_catalog(), 0);
    }
    bool engine_running_ = true;
};

// The command line lists and edits the backup definitions through the typed model that the
// desktop's dialogs and the runs read: a sub-folder flag stored in another spelling shows as
// the run takes it, and the tool's own edits leave the other definitions' bytes alone.
TEST_F(VaultToolOnClientStoreTest, DefinitionsReadAndWriteAsTheDesktopDoes) {
    const std::string foreign =
        "<backup><name/>upper<line><dirname/>/a<subdir/>Y</><last_backup/>2026-12-01T10:00:00Z</>"
        "<backup><name/>spelled<line><dirname/>/b<subdir/>True</><line><dirname/>/c<subdir/>1</>"
        "<line><dirname/>/d</></>";
    xml stored;
    ASSERT_EQ(stored.parse(nullptr, ("<backups>" + foreign + "</>").c_str()), 0);
    ASSERT_EQ(DataMan::put_backup_defs(stored), 0) << get_last_error();

    // "1" is no yes for the run, so it is none for the listing either.
    const CommandRun listed = vault("defs list");
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_EQ(listed.output,
              "backup\tupper\t-\t2026-12-01T10:00:00Z\t\nline\tupper\t/a\twith sub folders\n"
              "backup\tspelled\t-\t\t\nline\tspelled\t/b\twith sub folders\n"
              "line\tspelled\t/c\tfolder only\nline\tspelled\t/d\tfolder only\n");

    fs::create_directories(path("home/docs"));
    const CommandRun added = vault("defs add docs " + path("home/docs") + " --compress 2");
    ASSERT_EQ(added.exit_code, 0) << added.output;
    EXPECT_EQ(added.output,
              "backup\tdocs\t/docs\t\t\nline\tdocs\t" + path("home/docs") + "\twith sub folders\n");
    ASSERT_EQ(vault("defs remove upper").exit_code, 0);

    ASSERT_NO_FATAL_FAILURE(log_in_again());
    xml after;
    ASSERT_EQ(DataMan::load_backup_definitions(after), 0) << get_last_error();
    std::string text;
    ASSERT_EQ(after.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    const std::size_t made = text.find("<backup><line>");
    ASSERT_NE(made, std::string::npos) << text;
    const std::size_t id_at = text.find("<destination_id/>", made) + 17;
    const std::string destination = text.substr(id_at, text.find('<', id_at) - id_at);
    EXPECT_EQ(destination.size(), 11u) << text;
    // The definition as the tool has always written it: its line first, then its own fields.
    EXPECT_EQ(text, "<backups>" + foreign.substr(foreign.find("<backup><name/>spelled")) +
                        "<backup><line><dirname/>" + path("home/docs") +
                        "<subdir/>yes</><name/>docs"
                        "<destination_id/>" +
                        destination + "<compression_type/>2</></>");
}

// A pack made elsewhere may name its members with "\", which extraction turns into folders:
// the check for files that exist looks where extraction writes, so such a member never
// replaces a file without --overwrite; a name that climbs out of DIR writes nothing.
class VaultToolCraftedPackTest : public VaultToolOnClientStoreTest {
protected:
    // A pack of one member with that name, sealed under the coffer's key, stored in the root.
    void store_crafted(const std::string& name, const std::string& bytes) {
        Secret key;
        ASSERT_EQ(DataMan::unmask_coffer_key(key), 0);
        std::string member;
        ASSERT_EQ(compress_buffer(bytes, name, 0, COMPRESS_STORED, member), 0);
        uint8_t length[PACK_LENGTH_FIELD];
        pack_length_encode(static_cast<uint32_t>(member.size()), length);
        testsupport::write_file(
            path("plain"),
            std::string(reinterpret_cast<char*>(length), PACK_LENGTH_FIELD) + member + std::string(4, '\0'));
        PackInfo info;
        info.title = "crafted";
        info.owner = testsupport::VAULT_LOGIN;
        PackMember m;
        m.name = name;
        m.size = bytes.size();
        info.members.push_back(m);
        std::string text, sealed;
        ASSERT_EQ(pack_info_build(info, text), 0);
        ASSERT_EQ(pack_info_seal(text, key.c_str(), sealed), 0);
        ASSERT_EQ(encrypt_file(path("plain"), path("crafted.pck"), key.c_str(), sealed.c_str(),
                               FIRST_STORE_COFFER, nullptr),
                  0);
        ASSERT_EQ(DataMan::new_pack(testsupport::temp_copy(path("crafted.pck")), std::string()), 0)
            << get_last_error();
    }
    // The id of the one pack in the root, from the tool's listing.
    std::string pack_id() {
        const CommandRun listed = vault("ls /");
        const size_t at = listed.output.find("pack\t");
        EXPECT_NE(at, std::string::npos) << listed.output;
        return at == std::string::npos ? std::string() : listed.output.substr(at + 5, 11);
    }
};

TEST_F(VaultToolCraftedPackTest, AMemberNamedWithBackslashesReplacesNothingWithoutOverwrite) {
    store_crafted("sub\\b.txt", "from the pack\n");
    const std::string id = pack_id();
    fs::create_directories(path("out/sub"));
    testsupport::write_file(path("out/sub/b.txt"), "mine\n");
    const CommandRun refused = vault("get " + id + " '" + path("out") + "'");
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find("error 10303: Already exist: " + path("out/sub/b.txt")), std::string::npos)
        << refused.output;
    EXPECT_EQ(testsupport::read_file(path("out/sub/b.txt")), "mine\n");
    const CommandRun overwritten = vault("get " + id + " '" + path("out") + "' --overwrite");
    EXPECT_EQ(overwritten.exit_code, 0) << overwritten.output;
    EXPECT_EQ(testsupport::read_file(path("out/sub/b.txt")), "from the pack\n");
}

TEST_F(VaultToolCraftedPackTest, AMemberThatClimbsOutOfTheFolderWritesNothing) {
    store_crafted("..\\escaped.txt", "from the pack\n");
    const std::string id = pack_id();
    fs::create_directories(path("out"));
    for (const char* overwrite : {"", " --overwrite"}) {
        const CommandRun refused = vault("get " + id + " '" + path("out") + "'" + overwrite);
        // The member is named as left out and the rest of the pack (nothing here) is written.
        EXPECT_EQ(refused.exit_code, 3) << refused.output;
        EXPECT_NE(refused.output.find("left out: ..\\\\escaped.txt"), std::string::npos) << refused.output;
        EXPECT_FALSE(fs::exists(path("escaped.txt")));
        EXPECT_TRUE(fs::is_empty(path("out")));
    }
}

// A pack whose description does not read names itself, by id, title when known and folder,
// and blocks nothing else. A pack stored damaged has no readable description in the catalog
// either; one damaged later in every container keeps its title there.
class VaultToolDamagedPackTest : public VaultToolOnClientStoreTest {
protected:
    VaultToolDamagedPackTest() { containers = 2; }

    // The folder with the packs a.txt, b.txt and c.txt, and one damaged: a fourth pack, a
    // copy of c.txt's stored damaged, or c.txt's own pack damaged in every container. Its id,
    // and the start of the message that names it.
    void make_folder_with_damaged_pack(const std::string& folder, bool stored_damaged,
                                       std::string& damaged_id, std::string& named) {
        const CommandRun made = vault("mkdir " + folder);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        const std::string folder_id = made.output.substr(7, 11);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            const std::string source = path(folder.substr(1) + "-src/" + name);
            fs::create_directories(fs::path(source).parent_path());
            testsupport::write_file(source, std::string("content of ") + name + "\n");
            const CommandRun put = vault("put " + source + " --to " + folder);
            ASSERT_EQ(put.exit_code, 0) << put.output;
            damaged_id = put.output.substr(4, 11);
        }
        ASSERT_NO_FATAL_FAILURE(log_in_again());
        Secret held;
        ASSERT_EQ(DataMan::unmask_coffer_key(held), 0);
        const std::string key(held.view());
        const std::vector<std::string> stored =
            testsupport::stored_pack_files({container(0), container(1)}, damaged_id);
        ASSERT_EQ(stored.size(), 2u);
        named = "The pack " + damaged_id + " \"c.txt\" in the folder " + folder + " is damaged";
        if (!stored_damaged) {
            for (const std::string& file : stored)
                ASSERT_NO_FATAL_FAILURE(testsupport::damage_pack_seal(file, key));
            return;
        }
        const std::string copy = path("damaged.pck");
        fs::copy_file(stored[0], copy, fs::copy_options::overwrite_existing);
        ASSERT_NO_FATAL_FAILURE(testsupport::damage_pack_seal(copy, key));
        std::set<std::string> before;
        for (const auto& p : DataMan::catalog_packs_in("/" + folder_id)) before.insert(p.id);
        ASSERT_EQ(DataMan::new_pack(testsupport::temp_copy(copy), folder_id), 0) << get_last_error();
        for (const auto& p : DataMan::catalog_packs_in("/" + folder_id))
            if (!before.count(p.id)) damaged_id = p.id;
        named = "The pack " + damaged_id + " in the folder " + folder + " is damaged";
    }
};

// A get of the folder writes every other pack and exits 3 naming the damaged one; a get of
// that pack alone fails naming it.
TEST_F(VaultToolDamagedPackTest, GetNamesTheDamagedPackAndWritesTheOthers) {
    struct Case {
        const char* folder;
        bool stored_damaged;
    };
    for (const Case c : {Case{"/D", true}, Case{"/E", false}}) {
        SCOPED_TRACE(c.folder);
        std::string id, named;
        ASSERT_NO_FATAL_FAILURE(make_folder_with_damaged_pack(c.folder, c.stored_damaged, id, named));
        const std::string out = path(std::string(c.folder + 1) + "-out");
        const CommandRun whole = vault("get " + std::string(c.folder) + " " + out);
        EXPECT_EQ(whole.exit_code, 3) << whole.output;
        EXPECT_NE(whole.output.find("skipped\t" + id + "\t"), std::string::npos) << whole.output;
        EXPECT_NE(whole.output.find(named), std::string::npos) << whole.output;
        for (const char* name : {"a.txt", "b.txt"})
            EXPECT_EQ(testsupport::read_file(out + "/" + name), std::string("content of ") + name + "\n");
        EXPECT_EQ(fs::exists(out + "/c.txt"), c.stored_damaged);

        const CommandRun alone = vault("get " + id + " " + path("alone"));
        EXPECT_EQ(alone.exit_code, 1) << alone.output;
        EXPECT_NE(alone.output.find("error 10104: " + named), std::string::npos) << alone.output;
        EXPECT_FALSE(fs::exists(path("alone/c.txt")));
    }
}

// A restore writes every other file back and exits 3, naming the pack damaged since the backup.
TEST_F(VaultToolDamagedPackTest, RestoreWritesTheOtherFilesAndExitsThree) {
    const std::string local = path("home/docs");
    fs::create_directories(local);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) testsupport::write_file(local + "/" + name, name);
    ASSERT_EQ(vault("defs add docs " + local).exit_code, 0);
    const CommandRun backup = vault("backup docs");
    ASSERT_EQ(backup.exit_code, 0) << backup.output;
    ASSERT_NO_FATAL_FAILURE(log_in_again());
    std::string id;
    for (const xml::node* pack : xml_nodes::children(DataMan::cached_catalog(), "pack"))
        if (DataMan::pack_title(pack) == "c.txt") id = xml_nodes::child_text(pack, "pack_id");
    ASSERT_FALSE(id.empty());
    Secret held;
    ASSERT_EQ(DataMan::unmask_coffer_key(held), 0);
    for (const std::string& file : testsupport::stored_pack_files({container(0), container(1)}, id))
        ASSERT_NO_FATAL_FAILURE(testsupport::damage_pack_seal(file, std::string(held.view())));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) fs::remove(local + "/" + name);

    const CommandRun restored = vault("restore docs");
    EXPECT_EQ(restored.exit_code, 3) << restored.output;
    EXPECT_NE(restored.output.find("skipped\t" + id + "\tThe pack " + id + " \"c.txt\" in the folder "),
              std::string::npos)
        << restored.output;
    EXPECT_NE(restored.output.find("packs restored 2\n"), std::string::npos) << restored.output;
    EXPECT_EQ(testsupport::read_file(local + "/a.txt"), "a.txt");
    EXPECT_EQ(testsupport::read_file(local + "/b.txt"), "b.txt");
    EXPECT_FALSE(fs::exists(local + "/c.txt"));
}

// A pack file of which no container holds a whole copy (one bit flipped in each, or gone
// from each) is named as damaged like one whose description does not read: the folder's get
// writes the packs before and after it and exits 3, its own get fails naming it.
TEST_F(VaultToolDamagedPackTest, NoWholeCopyOfAPackFileIsNamedAndTheOthersAreWritten) {
    struct Case {
        const char* folder;
        bool gone;
    };
    for (const Case c : {Case{"/R", false}, Case{"/G", true}}) {
        SCOPED_TRACE(c.folder);
        const CommandRun made = vault(std::string("mkdir ") + c.folder);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        std::string middle;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            const std::string source = path(std::string(c.folder + 1) + "-src/" + name);
            fs::create_directories(fs::path(source).parent_path());
            testsupport::write_file(source, std::string("content of ") + name + "\n");
            const CommandRun put = vault("put " + source + " --to " + c.folder);
            ASSERT_EQ(put.exit_code, 0) << put.output;
            if (std::string(name) == "b.txt") middle = put.output.substr(4, 11);
        }
        const std::vector<std::string> stored =
            testsupport::stored_pack_files({container(0), container(1)}, middle);
        ASSERT_EQ(stored.size(), 2u);
        for (const std::string& file : stored) {
            if (c.gone) {
                fs::remove(file);
                continue;
            }
            std::string bytes = testsupport::read_file(file);
            bytes[bytes.size() / 2] ^= 0x01;
            testsupport::write_file(file, bytes);
        }
        const std::string named = "The pack " + middle + " \"b.txt\" in the folder " + c.folder +
                                  " is damaged: no container holds a whole copy of its file.";

        const std::string out = path(std::string(c.folder + 1) + "-out");
        const CommandRun whole = vault(std::string("get ") + c.folder + " " + out);
        EXPECT_EQ(whole.exit_code, 3) << whole.output;
        EXPECT_NE(whole.output.find("skipped\t" + middle + "\t"), std::string::npos) << whole.output;
        EXPECT_NE(whole.output.find(named), std::string::npos) << whole.output;
        for (const char* name : {"a.txt", "c.txt"})
            EXPECT_EQ(testsupport::read_file(out + "/" + name), std::string("content of ") + name + "\n");
        EXPECT_FALSE(fs::exists(out + "/b.txt"));

        const CommandRun alone = vault("get " + middle + " " + path("alone"));
        EXPECT_EQ(alone.exit_code, 1) << alone.output;
        EXPECT_NE(alone.output.find("error 28403: " + named), std::string::npos) << alone.output;
        // The error line says it all: no note that only says something failed.
        EXPECT_EQ(alone.output.find("note: Operation failed"), std::string::npos) << alone.output;
        EXPECT_FALSE(fs::exists(path("alone/b.txt")));
    }
}

// What only reads the catalog names the pack: a folder's listing beside its row without a
// title; the pack's own listing, which has no files to show, and check fail naming it.
TEST_F(VaultToolDamagedPackTest, ListingsAndCheckNameThePack) {
    std::string id, named;
    ASSERT_NO_FATAL_FAILURE(make_folder_with_damaged_pack("/D", true, id, named));
    struct Case {
        std::string arguments;
        int exit_code;
        std::vector<std::string> words;
        std::string absent;
    };
    const Case cases[] = {
        {"ls /D", 0, {"note: " + named, "pack\t" + id + "\t"}, "error"},
        {"ls " + id, 1, {"error 10104: " + named}, "file\t"},
        {"check", 1, {"error 10104: " + named}, "consistency check done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = vault(c.arguments);
        expect_run(run, c.exit_code, c.words);
        EXPECT_EQ(run.output.find(c.absent), std::string::npos) << run.output;
    }
}

// A backup that skipped entries and a restore that kept newer local files did their work,
// named what they left, and exit 3.
TEST_F(VaultToolTest, PartialBackupAndRestoreExitThree) {
    fs::create_directories(path("home/docs"));
    testsupport::write_file(path("home/docs/a.txt"), "first\n");
    testsupport::write_file(path("home/docs/b.txt"), "second\n");
    testsupport::write_file(path("home/docs/bad\\name.txt"), "left out\n");
    // Backed up an hour old: the edit below is newer to the second however fast the runs are.
    fs::last_write_time(path("home/docs/a.txt"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(vault("defs add docs '" + path("home/docs") + "'").exit_code, 0);
    const CommandRun plan = vault("plan docs");
    ASSERT_EQ(plan.exit_code, 0) << plan.output;
    EXPECT_NE(plan.output.find("skipped\t" + printed(path("home/docs/bad\\name.txt"))), std::string::npos)
        << plan.output;
    const CommandRun backup = vault("backup docs");
    EXPECT_EQ(backup.exit_code, 3) << backup.output;
    EXPECT_NE(backup.output.find("skipped\t" + printed(path("home/docs/bad\\name.txt"))), std::string::npos)
        << backup.output;
    EXPECT_NE(backup.output.find("files sent 2\n"), std::string::npos) << backup.output;

    fs::remove(path("home/docs/bad\\name.txt"));
    ASSERT_EQ(vault("backup docs").exit_code, 0);

    // a.txt is edited after the backup (now), b.txt is gone.
    testsupport::write_file(path("home/docs/a.txt"), "edited later\n");
    // Later than the backup by more than the comparison's tolerance, however fast the runs.
    fs::last_write_time(path("home/docs/a.txt"), fs::file_time_type::clock::now() + std::chrono::minutes(10));
    fs::remove(path("home/docs/b.txt"));
    const CommandRun kept = vault("restore docs");
    EXPECT_EQ(kept.exit_code, 3) << kept.output;
    EXPECT_NE(kept.output.find("kept newer\t" + path("home/docs/a.txt") + "\n"), std::string::npos)
        << kept.output;
    EXPECT_EQ(testsupport::read_file(path("home/docs/a.txt")), "edited later\n");
    EXPECT_EQ(testsupport::read_file(path("home/docs/b.txt")), "second\n");

    const CommandRun replaced = vault("restore docs --replace-newer");
    EXPECT_EQ(replaced.exit_code, 0) << replaced.output;
    EXPECT_EQ(testsupport::read_file(path("home/docs/a.txt")), "first\n");
}

}  // namespace
