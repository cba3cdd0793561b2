// The order of a store's copies, driven with `cofferette-tool vault` as a script drives it:
// a container that missed writes or left the store never wins over a newer copy, whatever
// folder a later command names and whichever containers are away.
#include "client/first_store.h"
#include "core/text_ids.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;

constexpr const char* PASSWORD = "VaultPass1";
constexpr const char* NEW_PASSWORD = "ChangedPass2";

class VaultCopyOrderTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return;
        // The texts the tool prints are compared with the table's.
        register_text_table();
        // Password files are read only when their owner alone may read them.
        for (const auto& [file, text] :
             {std::pair{"password", PASSWORD}, std::pair{"new-password", NEW_PASSWORD}}) {
            testsupport::write_file(path(file), std::string(text) + "\n");
            fs::permissions(path(file), fs::perms::owner_read | fs::perms::owner_write);
        }
        const CommandRun made = testsupport::run_tool("vault create --container " + path("d0") +
                                                      " --login alice --password-file " + path("password"));
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }

    // Container folder of disk i.
    std::string container(int i) { return path("d" + std::to_string(i)) + "/" + CONTAINER_FOLDER_NAME; }

    CommandRun vault(int through, const std::string& arguments, const char* password_file = "password") {
        return testsupport::run_command(account + testsupport::tool_path() + " vault " + arguments +
                                        " --container " + container(through) +
                                        " --login alice --password-file " + path(password_file) + " 2>&1");
    }

    // The disk of container i goes away (or comes back).
    void unplug(int i) { fs::rename(path("d" + std::to_string(i)), path("away" + std::to_string(i))); }
    void plug(int i) { fs::rename(path("away" + std::to_string(i)), path("d" + std::to_string(i))); }

    // Container i can no longer take new copies of the store file: a folder stands where
    // its new copy would be made, so opening it fails, as on a disk that fails after the
    // start; reading the old copy still works. healed() takes it away again.
    void break_writes(int i, const std::string& name) {
        fs::create_directories(store_file_path(container(i), name + "-$"));
        broken.push_back(store_file_path(container(i), name + "-$"));
    }
    void healed() {
        for (const std::string& b : broken) fs::remove_all(b);
        broken.clear();
    }

    void put(int through, const std::string& name, const std::string& extra = "") {
        testsupport::write_file(path(name), name + " text\n");
        const CommandRun run = vault(through, "put " + path(name) + extra);
        ASSERT_EQ(run.exit_code, 0) << run.output;
    }
    bool listed(int through, const std::string& name, const std::string& extra = "") {
        const CommandRun run = vault(through, "ls" + extra);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return run.output.find("\t" + name + "\n") != std::string::npos;
    }

    // The password changed through container 0, from the old one to the new.
    void change_password() {
        const CommandRun changed = testsupport::run_tool(
            "vault passwd --container " + container(0) + " --login alice --password-file " +
            path("password") + " --new-password-file " + path("new-password"));
        ASSERT_EQ(changed.exit_code, 0) << changed.output;
    }

    // Container 1 misses both files of a password change: the database and the key file.
    // Unhealed, container 1 goes on missing those files' later writes too.
    void change_password_that_1_misses(bool heal = true) {
        std::vector<std::string> missed{authent_database_file_name()};
        for (const auto& entry : fs::recursive_directory_iterator(container(1)))
            if (entry.path().extension() == ".cfy") missed.push_back(entry.path().filename().string());
        ASSERT_EQ(missed.size(), 2u);
        for (const std::string& name : missed) break_writes(1, name);
        change_password();
        if (heal) healed();
    }

    // The old password opens the store through container i no more.
    void expect_old_password_refused(int through, const std::string& extra = "") {
        const CommandRun with_old = vault(through, "ls" + extra);
        EXPECT_EQ(with_old.exit_code, 1) << with_old.output;
        EXPECT_NE(with_old.output.find("error 11120"), std::string::npos) << with_old.output;
    }

    // The new password opens the store (one.txt in it) through container 0; the old one, through
    // container 1, no more.
    void expect_only_new_password_opens() {
        const CommandRun with_new = vault(0, "ls", "new-password");
        EXPECT_EQ(with_new.exit_code, 0) << with_new.output;
        EXPECT_NE(with_new.output.find("\tone.txt\n"), std::string::npos) << with_new.output;
        expect_old_password_refused(1);
    }

    // A start refused because a copy newer than those it could read holds other passwords,
    // container 0's.
    void expect_passwords_replaced(const CommandRun& refused) {
        EXPECT_EQ(refused.exit_code, 1) << refused.output;
        EXPECT_NE(refused.output.find("error 28364"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find(tr_format(TEXT_PASSWORDS_REPLACED, container(0))), std::string::npos)
            << refused.output;
    }

    // Container 0, named again after it left the store, is refused, and the store's containers
    // are named.
    CommandRun refused_as_left(const std::string& containers) {
        const CommandRun named = vault(0, "ls");
        EXPECT_EQ(named.exit_code, 1) << named.output;
        EXPECT_NE(named.output.find("error 27383: The folder " + container(0) + " is no longer a container"),
                  std::string::npos)
            << named.output;
        EXPECT_NE(named.output.find("The store's containers are: " + containers + "."), std::string::npos)
            << named.output;
        return named;
    }

    // The store's identity as container i's record names it (empty, and a failure, without one).
    std::string identity_in_record(int i) {
        const std::string text = testsupport::read_file(container(i) + "/" + COPY_RECORD_NAME);
        const size_t at = text.find("store ");
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? std::string() : text.substr(at + 6, 16);
    }

    // The pack id a put printed first.
    static std::string put_id(const CommandRun& put) {
        return put.output.substr(4, put.output.find('\t', 4) - 4);
    }

    // With container 0 away, who opens the store and through which container: the account
    // that wrote last names the one it knows, another account (its own settings, so it
    // remembers nothing of this store) the copy left, container 1.
    std::vector<std::pair<std::string, int>> accounts_after_0_left() {
        fs::create_directories(path("other-account"));
        return {{std::string(), 0}, {"COFFERETTE_CONFIG_DIR=" + path("other-account") + " ", 1}};
    }

    std::vector<std::string> broken;
    // Settings of another account ("COFFERETTE_CONFIG_DIR=... "), or empty for the test's own.
    std::string account;
};

// A dropped primary that comes back and is named again: refused with the store's containers
// and the way back, and its old catalogs go nowhere; the put made without it stays, and
// check neither calls its pack unreferenced nor removes it.
TEST_F(VaultCopyOrderTest, ADroppedPrimaryNamedAgainIsRefusedAndTheLaterPutStays) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    unplug(0);
    put(1, "two.txt", " --remove-unavailable");
    plug(0);
    const std::string old_catalog =
        testsupport::read_file(store_file_path(container(0), coffer_catalog_file_name(FIRST_STORE_COFFER)));

    const CommandRun named = refused_as_left(container(1));
    EXPECT_NE(named.output.find("as a new container"), std::string::npos) << named.output;
    // Nothing of the left container was written anywhere.
    EXPECT_EQ(
        testsupport::read_file(store_file_path(container(0), coffer_catalog_file_name(FIRST_STORE_COFFER))),
        old_catalog);

    EXPECT_TRUE(listed(1, "two.txt"));
    EXPECT_TRUE(listed(1, "one.txt"));
    const CommandRun checked = vault(1, "check --remove-unreferenced");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_EQ(checked.output.find("unreferenced\t"), std::string::npos) << checked.output;
    ASSERT_EQ(vault(1, "get /two.txt " + path("out")).exit_code, 0);
    EXPECT_EQ(testsupport::read_file(path("out/two.txt")), "two.txt text\n");

    // Named for a new container, the folder is recognised: without --reuse it is left as it
    // is, with it the folder is a container of the store again, brought in line.
    const CommandRun asked = vault(1, "containers add " + path("d0"));
    EXPECT_EQ(asked.exit_code, 1) << asked.output;
    EXPECT_NE(asked.output.find(tr_format(TEXT_CONTAINER_LEFT_REUSE, container(0))), std::string::npos)
        << asked.output;
    EXPECT_NE(asked.output.find("--reuse"), std::string::npos) << asked.output;
    EXPECT_EQ(
        testsupport::read_file(store_file_path(container(0), coffer_catalog_file_name(FIRST_STORE_COFFER))),
        old_catalog);
    const CommandRun taken_back = vault(1, "containers add " + path("d0") + " --reuse");
    ASSERT_EQ(taken_back.exit_code, 0) << taken_back.output;
    EXPECT_TRUE(listed(0, "two.txt"));
    EXPECT_TRUE(listed(1, "one.txt"));
}

// A copy that missed a put, with the primary away and dropped: the newest copy left is the
// reference, and the one that missed the put is repaired from it, never the reverse.
TEST_F(VaultCopyOrderTest, ACopyThatMissedAPutNeverBecomesTheReference) {
    for (int i : {1, 2}) ASSERT_EQ(vault(0, "containers add " + path("d" + std::to_string(i))).exit_code, 0);
    put(0, "one.txt");
    break_writes(1, coffer_catalog_file_name(FIRST_STORE_COFFER));
    put(0, "two.txt");
    healed();
    unplug(0);
    EXPECT_TRUE(listed(0, "two.txt", " --remove-unavailable"));
    // Both copies left hold the put now, and a later start through either finds it.
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(listed(i, "two.txt"));
    }
    const CommandRun checked = vault(1, "check");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
}

// The same with a password change: after the drop the new password opens the store and the
// old one is refused.
TEST_F(VaultCopyOrderTest, APasswordChangeThatACopyMissedIsNeverUndone) {
    for (int i : {1, 2}) ASSERT_EQ(vault(0, "containers add " + path("d" + std::to_string(i))).exit_code, 0);
    put(0, "one.txt");
    break_writes(1, authent_database_file_name());
    change_password();
    healed();
    unplug(0);
    const CommandRun dropped = vault(0, "ls --remove-unavailable", "new-password");
    EXPECT_EQ(dropped.exit_code, 0) << dropped.output;
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        const CommandRun with_new = vault(i, "ls", "new-password");
        EXPECT_EQ(with_new.exit_code, 0) << with_new.output;
        expect_old_password_refused(i);
    }
}

// A put and a password change that no container can order: container 1 takes no store file
// and no record of the others can be written. Both fail, saying why; with the primary away
// and dropped later, the store holds what was reported done before them and nothing of them.
TEST_F(VaultCopyOrderTest, AWriteThatNoContainerCanOrderFailsAndLeavesWhatWasDone) {
    // A tool run as root passes a closed folder unless it runs without those rights.
    const bool root = ::geteuid() == 0;
    if (root && testsupport::run_command("command -v setpriv >/dev/null").exit_code != 0)
        GTEST_SKIP() << "setpriv is needed to run the tool without root's file rights";
    for (int i : {1, 2}) ASSERT_EQ(vault(0, "containers add " + path("d" + std::to_string(i))).exit_code, 0);
    testsupport::write_file(path("one.txt"), "one.txt text\n");
    const CommandRun put_one = vault(0, "put " + path("one.txt"));
    ASSERT_EQ(put_one.exit_code, 0) << put_one.output;
    const std::string one_pack = pack_file_name(put_id(put_one));
    const CommandRun changed = vault(0, "passwd --new-password-file " + path("new-password"));
    ASSERT_EQ(changed.exit_code, 0) << changed.output;

    testsupport::write_file(path("two.txt"), "two.txt text\n");
    for (const std::string& command :
         {"put " + path("two.txt"), "passwd --new-password-file " + path("password")}) {
        SCOPED_TRACE(command);
        // Container 1's folders closed but the one of its store catalog (without it the start
        // would take the folder for no copy of the store), a folder where each other
        // container's new record would be made.
        const std::string catalog_at = store_file_path(container(1), store_catalog_file_name());
        std::vector<fs::path> closed;
        for (const auto& entry : fs::directory_iterator(container(1)))
            if (entry.is_directory() && !catalog_at.starts_with(entry.path().string() + "/"))
                closed.push_back(entry.path());
        for (const fs::path& folder : closed) fs::permissions(folder, fs::perms::none);
        for (int i : {0, 2}) fs::create_directories(container(i) + "/" + COPY_RECORD_TEMP_NAME);
        const CommandRun run = testsupport::run_command(
            std::string(root ? "setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search "
                             : "") +
            testsupport::tool_path() + " vault " + command + " --container " + container(0) +
            " --login alice --password-file " + path("new-password") + " 2>&1");
        for (const fs::path& folder : closed) fs::permissions(folder, fs::perms::owner_all);
        for (int i : {0, 2}) fs::remove(container(i) + "/" + COPY_RECORD_TEMP_NAME);
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find("error " + std::to_string(TEXT_COPY_ORDER_NOT_RECORDED) + ": " +
                                  std::string(tr(TEXT_COPY_ORDER_NOT_RECORDED))),
                  std::string::npos)
            << run.output;
    }

    unplug(0);
    const CommandRun dropped = vault(0, "ls --remove-unavailable", "new-password");
    EXPECT_EQ(dropped.exit_code, 0) << dropped.output;
    EXPECT_NE(dropped.output.find("\tone.txt\n"), std::string::npos) << dropped.output;
    EXPECT_EQ(dropped.output.find("\ttwo.txt\n"), std::string::npos) << dropped.output;
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vault(i, "ls").exit_code, 1);
        const CommandRun got = vault(i, "get /one.txt " + path("out" + std::to_string(i)), "new-password");
        ASSERT_EQ(got.exit_code, 0) << got.output;
        EXPECT_EQ(testsupport::read_file(path("out" + std::to_string(i) + "/one.txt")), "one.txt text\n");
        EXPECT_TRUE(fs::exists(store_file_path(container(i), one_pack)));
    }
}

// Only a copy that missed a put is left: the store opens read-only, naming the newer
// container, and nothing is written; with --accept-loss it opens from the older copy.
TEST_F(VaultCopyOrderTest, OnlyAnOlderCopyLeftOpensReadOnlyUnlessTheLossIsAccepted) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    break_writes(1, coffer_catalog_file_name(FIRST_STORE_COFFER));
    put(0, "two.txt");
    healed();
    unplug(0);
    const std::string before =
        testsupport::read_file(store_file_path(container(1), store_catalog_file_name()));

    const CommandRun read_only = vault(0, "ls --remove-unavailable");
    EXPECT_EQ(read_only.exit_code, 0) << read_only.output;
    EXPECT_NE(
        read_only.output.find("The newest copy of the store, in " + container(0) + ", is not available"),
        std::string::npos)
        << read_only.output;
    EXPECT_NE(read_only.output.find("read-only"), std::string::npos) << read_only.output;
    EXPECT_NE(read_only.output.find("\tone.txt\n"), std::string::npos) << read_only.output;
    testsupport::write_file(path("three.txt"), "three\n");
    const CommandRun refused = vault(0, "put " + path("three.txt") + " --remove-unavailable");
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find("error 27385"), std::string::npos) << refused.output;
    EXPECT_EQ(testsupport::read_file(store_file_path(container(1), store_catalog_file_name())), before);

    // Accepting the loss: the older copy is the store now, and the dropped one is out.
    const CommandRun accepted = vault(0, "ls --remove-unavailable --accept-loss");
    EXPECT_EQ(accepted.exit_code, 0) << accepted.output;
    EXPECT_NE(accepted.output.find("\tone.txt\n"), std::string::npos) << accepted.output;
    EXPECT_EQ(accepted.output.find("\ttwo.txt\n"), std::string::npos) << accepted.output;
    put(1, "three.txt");
    EXPECT_TRUE(listed(1, "three.txt"));
    // The dropped copy is out for good now.
    plug(0);
    EXPECT_EQ(vault(0, "ls").exit_code, 1);
}

// Every command that writes is refused while the store is read-only, and no byte of the
// older copy changes: no file made, removed or rewritten.
TEST_F(VaultCopyOrderTest, ReadOnlyRefusesEveryWriteAndLeavesTheCopyAsItIs) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    break_writes(1, coffer_catalog_file_name(FIRST_STORE_COFFER));
    put(0, "two.txt");
    healed();
    unplug(0);
    ASSERT_EQ(vault(0, "ls --remove-unavailable").exit_code, 0);
    // Every file under the disk with its bytes, every folder by its name.
    const auto tree = [&] {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(path("d1")))
            out[entry.path().string()] = entry.is_regular_file() ? testsupport::read_file(entry.path()) : "/";
        return out;
    };
    const auto before = tree();
    testsupport::write_file(path("three.txt"), "three\n");
    const char* writes[] = {"put THREE",
                            "mkdir /Docs",
                            "rm /one.txt",
                            "passwd --new-password-file NEW",
                            "containers add D2",
                            "check",
                            "check --remove-unreferenced"};
    for (std::string command : writes) {
        SCOPED_TRACE(command);
        for (const auto& [word, value] : {std::pair<std::string, std::string>{"THREE", path("three.txt")},
                                          {"NEW", path("new-password")},
                                          {"D2", path("d2")}})
            if (const size_t at = command.find(word); at != std::string::npos)
                command.replace(at, word.size(), value);
        const CommandRun run = vault(0, command + " --remove-unavailable");
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find("error 27385"), std::string::npos) << run.output;
        EXPECT_TRUE(tree() == before);
    }
    EXPECT_FALSE(fs::exists(path("d2")));
    EXPECT_TRUE(listed(0, "one.txt", " --remove-unavailable"));
}

}  // namespace

namespace {

// A pack file that no catalog of the store names, but the catalog of a container that left
// the store does: check names it and fails, and --remove-unreferenced keeps it, saying so.
TEST_F(VaultCopyOrderTest, CheckKeepsAndNamesAPackThatALeftContainersCatalogNames) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    testsupport::write_file(path("one.txt"), "one\n");
    const CommandRun put_one = vault(0, "put " + path("one.txt"));
    ASSERT_EQ(put_one.exit_code, 0) << put_one.output;
    const std::string id = put_id(put_one);
    const std::string pack = pack_file_name(id);
    unplug(0);
    const CommandRun removed = vault(1, "rm /one.txt --remove-unavailable");
    ASSERT_EQ(removed.exit_code, 0) << removed.output;
    plug(0);
    // A copy of the pack the deletion left behind, as a container away at that time keeps.
    fs::create_directories(fs::path(store_file_path(container(1), pack)).parent_path());
    fs::copy_file(store_file_path(container(0), pack), store_file_path(container(1), pack));

    for (const char* how : {"check", "check --remove-unreferenced"}) {
        SCOPED_TRACE(how);
        const CommandRun checked = vault(1, how);
        EXPECT_EQ(checked.exit_code, 1) << checked.output;
        EXPECT_NE(
            checked.output.find("error: the pack file " + pack + " is named by no catalog of the store"),
            std::string::npos)
            << checked.output;
        EXPECT_EQ(checked.output.find("unreferenced\t" + pack), std::string::npos) << checked.output;
        EXPECT_TRUE(fs::exists(store_file_path(container(1), pack)));
    }
    // The left container's store catalog damaged too: nothing of it is rewritten by a start,
    // and the check removes nothing while it cannot be read.
    const std::string left_catalog = store_file_path(container(0), store_catalog_file_name());
    testsupport::write_file(left_catalog, "damaged\n");
    const CommandRun refused = vault(1, "check --remove-unreferenced");
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find("error: the catalog " + left_catalog + " could not be read"),
              std::string::npos)
        << refused.output;
    EXPECT_TRUE(fs::exists(store_file_path(container(1), pack)));
}

}  // namespace

namespace {

// A catalog of another container that is there but cannot be read: a pack file only it
// names would look unreferenced, so check --remove-unreferenced removes nothing and names
// the catalog. Once the check has mended it from the primary, the pack no catalog names goes.
TEST_F(VaultCopyOrderTest, RemoveUnreferencedDeletesNothingWhileAnotherContainersCatalogIsUnreadable) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    testsupport::write_file(path("one.txt"), "one\n");
    const CommandRun put_one = vault(0, "put " + path("one.txt"));
    ASSERT_EQ(put_one.exit_code, 0) << put_one.output;
    const std::string pack = pack_file_name(put_id(put_one));
    const std::string pack_bytes = testsupport::read_file(store_file_path(container(0), pack));
    const std::string coffer_catalog =
        store_file_path(container(1), coffer_catalog_file_name(FIRST_STORE_COFFER));
    ASSERT_EQ(vault(0, "rm /one.txt").exit_code, 0);
    // The pack back in the primary, where no catalog that reads names it.
    testsupport::write_file(store_file_path(container(0), pack), pack_bytes);

    testsupport::write_file(coffer_catalog, "damaged\n");
    const CommandRun checked = vault(0, "check --remove-unreferenced");
    EXPECT_EQ(checked.exit_code, 1) << checked.output;
    EXPECT_NE(checked.output.find(
                  "error: the catalog " + coffer_catalog +
                  " could not be read, so no pack file counts as unreferenced and none was removed"),
              std::string::npos)
        << checked.output;
    EXPECT_NE(checked.output.find("removed\t0"), std::string::npos) << checked.output;
    EXPECT_TRUE(fs::exists(store_file_path(container(0), pack)));
    const CommandRun mended = vault(0, "check --remove-unreferenced");
    EXPECT_EQ(mended.exit_code, 0) << mended.output;
    EXPECT_NE(mended.output.find("unreferenced\t" + pack), std::string::npos) << mended.output;
    EXPECT_FALSE(fs::exists(store_file_path(container(0), pack)));
}

}  // namespace

namespace {

// The newest copy of a store file that a write changed and the other container missed.
class VaultDamagedNewestTest : public VaultCopyOrderTest {
protected:
    // The store opened read-only with one.txt in it; check and a put are refused with the error.
    void expect_read_only_refusing(const CommandRun& opened, const std::string& error) {
        EXPECT_NE(opened.output.find("read-only"), std::string::npos) << opened.output;
        EXPECT_NE(opened.output.find("\tone.txt\n"), std::string::npos) << opened.output;
        testsupport::write_file(path("three.txt"), "three\n");
        for (const std::string& command : std::vector<std::string>{"check", "put " + path("three.txt")}) {
            SCOPED_TRACE(command);
            const CommandRun refused = vault(0, command);
            EXPECT_EQ(refused.exit_code, 1) << refused.output;
            EXPECT_NE(refused.output.find(error), std::string::npos) << refused.output;
        }
    }
    // d0 and d1; d1 misses the put of two.txt, then one bit of d0's coffer catalog turns.
    // Gives the whole bytes of that copy.
    std::string damage_newest_after_missed_put() {
        EXPECT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
        put(0, "one.txt");
        break_writes(1, catalog);
        put(0, "two.txt");
        healed();
        return flip_bit(newest());
    }
    // One bit of the file turns; gives its whole bytes.
    // The damage of a disk: the file keeps the time its write gave it.
    static std::string flip_bit(const std::string& file) {
        const auto written = fs::last_write_time(file);
        const std::string whole = testsupport::read_file(file);
        std::string damaged = whole;
        damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
        testsupport::write_file(file, damaged);
        fs::last_write_time(file, written);
        return whole;
    }
    std::string newest() { return store_file_path(container(0), catalog); }
    // Every pack file under both disks.
    std::vector<std::string> packs() {
        std::vector<std::string> out;
        for (const char* disk : {"d0", "d1"})
            for (const auto& entry : fs::recursive_directory_iterator(path(disk)))
                if (is_pack_file_name(entry.path().filename().string())) out.push_back(entry.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    const std::string catalog = coffer_catalog_file_name(FIRST_STORE_COFFER);
};

// The start names the damaged file and the older whole copy and opens read-only: no copy is
// overwritten, check and every write fail, and the put is still there once the bit is mended.
TEST_F(VaultDamagedNewestTest, OpensReadOnlyAndOverwritesNothing) {
    const std::string whole = damage_newest_after_missed_put();
    const std::string damaged = testsupport::read_file(newest());
    const std::string older = testsupport::read_file(store_file_path(container(1), catalog));
    const std::vector<std::string> packs_before = packs();
    ASSERT_EQ(packs_before.size(), 4u);

    const CommandRun opened = vault(0, "ls");
    EXPECT_EQ(opened.exit_code, 0) << opened.output;
    EXPECT_NE(opened.output.find("The newest copy of the store file " + catalog + ", in " + container(0) +
                                 ", is damaged"),
              std::string::npos)
        << opened.output;
    EXPECT_NE(opened.output.find("the newest whole copy, in " + container(1) + ", is older"),
              std::string::npos)
        << opened.output;
    expect_read_only_refusing(opened, "error 28362");
    EXPECT_EQ(testsupport::read_file(newest()), damaged);
    EXPECT_EQ(testsupport::read_file(store_file_path(container(1), catalog)), older);
    EXPECT_EQ(packs(), packs_before);

    testsupport::write_file(newest(), whole);
    EXPECT_TRUE(listed(0, "two.txt"));
    EXPECT_TRUE(listed(1, "one.txt"));
    const CommandRun checked = vault(0, "check");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    ASSERT_EQ(vault(1, "get /two.txt " + path("out")).exit_code, 0);
    EXPECT_EQ(testsupport::read_file(path("out/two.txt")), "two.txt text\n");
    EXPECT_EQ(packs(), packs_before);
}

// Only when the command accepts the loss is the older copy put in place of the damaged one;
// the pack of the put it lost is kept.
TEST_F(VaultDamagedNewestTest, TheOlderCopyReplacesItOnlyWhenTheLossIsAccepted) {
    (void)damage_newest_after_missed_put();
    const std::vector<std::string> packs_before = packs();
    const CommandRun accepted = vault(0, "ls --accept-loss");
    EXPECT_EQ(accepted.exit_code, 0) << accepted.output;
    EXPECT_NE(accepted.output.find("--accept-loss: the store is opened from the older copies"),
              std::string::npos)
        << accepted.output;
    EXPECT_NE(accepted.output.find("\tone.txt\n"), std::string::npos) << accepted.output;
    EXPECT_EQ(accepted.output.find("\ttwo.txt\n"), std::string::npos) << accepted.output;
    EXPECT_EQ(testsupport::read_file(newest()),
              testsupport::read_file(store_file_path(container(1), catalog)));
    put(0, "three.txt");
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(listed(i, "three.txt"));
    }
    for (const std::string& pack : packs_before) EXPECT_TRUE(fs::exists(pack)) << pack;
}

// No whole copy is left of a damaged newest key file (the other container missed the password
// change, and its copy is damaged too), alone or beside a damaged newest catalog that has an
// older whole copy: the command says what the store opens from, whether the loss is accepted
// or not, never that it opens from the older copies alone; no pack goes.
struct NoWholeCase {
    const char* name;
    bool catalog_too;    // the newest catalog is damaged too, after a put the other missed
    const char* opened;  // how the store opens once the loss is accepted
};

class VaultNoWholeCopyTest : public VaultDamagedNewestTest,
                             public testing::WithParamInterface<NoWholeCase> {};

TEST_P(VaultNoWholeCopyTest, TheCommandSaysWhatTheStoreOpensFrom) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    change_password_that_1_misses(!GetParam().catalog_too);
    // A put after the password change that container 1 misses too, while its passwords stay
    // behind: the start before the put cannot bring them up to date.
    if (GetParam().catalog_too) {
        break_writes(1, catalog);
        testsupport::write_file(path("two.txt"), "two.txt text\n");
        const CommandRun put_two = vault(0, "put " + path("two.txt"), "new-password");
        ASSERT_EQ(put_two.exit_code, 0) << put_two.output;
        healed();
        (void)flip_bit(newest());
    }
    for (int i : {0, 1})
        for (const auto& entry : fs::recursive_directory_iterator(container(i)))
            if (entry.path().extension() == ".cfy") (void)flip_bit(entry.path().string());
    const std::vector<std::string> packs_before = packs();
    const std::string opened = GetParam().opened;
    const CommandRun read_only = vault(0, "ls", "new-password");
    EXPECT_NE(
        read_only.output.find("(--accept-loss opens it " + opened + ", losing what only the newest held)"),
        std::string::npos)
        << read_only.output;
    const CommandRun accepted = vault(0, "ls --accept-loss", "new-password");
    EXPECT_NE(accepted.output.find("--accept-loss: the store is opened " + opened + "\n"), std::string::npos)
        << accepted.output;
    for (const CommandRun& run : {read_only, accepted}) {
        EXPECT_EQ(run.output.find("from the older copies,"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("from the older copies\n"), std::string::npos) << run.output;
    }
    EXPECT_EQ(packs(), packs_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VaultNoWholeCopyTest,
    testing::Values(
        NoWholeCase{"KeyFileAlone", false, "without the files named, as no whole copy of them is left"},
        NoWholeCase{"BesideACatalogWithAnOlderWholeCopy", true,
                    "from the older copies where a whole one is left, and without the other files "
                    "named"}),
    [](const testing::TestParamInfo<NoWholeCase>& info) { return info.param.name; });

// The newest copy of the catalog gone after a put the other container missed: the start
// names it and the older whole copy and opens read-only, check and every write fail, no copy
// is written; once it is back the put is there.
TEST_F(VaultDamagedNewestTest, AGoneNewestCopyOpensReadOnlyAndOverwritesNothing) {
    const std::string whole = damage_newest_after_missed_put();
    fs::remove(newest());
    const std::string older = testsupport::read_file(store_file_path(container(1), catalog));
    const std::vector<std::string> packs_before = packs();
    ASSERT_EQ(packs_before.size(), 4u);

    const CommandRun opened = vault(0, "ls");
    EXPECT_EQ(opened.exit_code, 0) << opened.output;
    EXPECT_NE(opened.output.find("The newest copy of the store file " + catalog + " is missing from " +
                                 container(0) +
                                 ", and the other containers missed changes made there: the "
                                 "newest whole copy, in " +
                                 container(1) + ", is older"),
              std::string::npos)
        << opened.output;
    expect_read_only_refusing(opened, "error 28372");
    EXPECT_FALSE(fs::exists(newest()));
    EXPECT_EQ(testsupport::read_file(store_file_path(container(1), catalog)), older);
    EXPECT_EQ(packs(), packs_before);

    // Put back, the newest copy leads again: the put is there in both containers.
    testsupport::write_file(newest(), whole);
    EXPECT_EQ(vault(0, "check").exit_code, 0);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(listed(i, "two.txt"));
    }
    EXPECT_EQ(packs(), packs_before);
}

// A pack file gone from the newest container while the other container, behind, still holds
// it: where the newest catalog names it, the start asks and opens read-only; where the pack
// was removed from the store (a deletion that container missed), it says nothing. Either way
// the other container's copy stays.
struct GonePackCase {
    const char* name;
    bool removed;  // two.txt was removed while container 1 missed the new catalog
    bool asks;
};

class VaultGonePackTest : public VaultDamagedNewestTest, public testing::WithParamInterface<GonePackCase> {};

TEST_P(VaultGonePackTest, OnlyAPackTheNewestCatalogNamesIsAskedFor) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    const std::vector<std::string> before_two = packs();
    put(0, "two.txt");
    std::string pack;
    for (const std::string& p : packs())
        if (std::find(before_two.begin(), before_two.end(), p) == before_two.end() &&
            p.find("/d1/") != std::string::npos)
            pack = fs::path(p).filename().string();
    ASSERT_FALSE(pack.empty());
    const std::string kept = testsupport::read_file(store_file_path(container(1), pack));
    break_writes(1, catalog);
    if (GetParam().removed) {
        ASSERT_EQ(vault(0, "rm /two.txt").exit_code, 0);
        testsupport::write_file(store_file_path(container(1), pack), kept);
    } else {
        put(0, "three.txt");
        fs::remove(store_file_path(container(0), pack));
    }
    healed();

    const CommandRun opened = vault(0, "ls");
    EXPECT_EQ(opened.exit_code, 0) << opened.output;
    const std::string question =
        "The newest copy of the store file " + pack + " is missing from " + container(0);
    EXPECT_EQ(opened.output.find(question) != std::string::npos, GetParam().asks) << opened.output;
    EXPECT_EQ(opened.output.find("read-only") != std::string::npos, GetParam().asks) << opened.output;
    EXPECT_EQ(testsupport::read_file(store_file_path(container(1), pack)), kept);
    EXPECT_FALSE(fs::exists(store_file_path(container(0), pack)));
}

INSTANTIATE_TEST_SUITE_P(Cases, VaultGonePackTest,
                         testing::Values(GonePackCase{"NamedByTheNewestCatalog", false, true},
                                         GonePackCase{"RemovedFromTheStore", true, false}),
                         [](const testing::TestParamInfo<GonePackCase>& info) { return info.param.name; });

// The newest database of passwords gone after a change the other copy missed: neither
// password opens the store and nothing is written; put back, the new password opens it.
TEST_F(VaultDamagedNewestTest, AGoneNewestPasswordDatabaseLetsNoOlderPasswordIn) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    change_password_that_1_misses();
    const std::string database = store_file_path(container(0), authent_database_file_name());
    const std::string whole = testsupport::read_file(database);
    fs::remove(database);
    for (const char* password : {"password", "new-password"}) {
        SCOPED_TRACE(password);
        const CommandRun refused = vault(0, "ls", password);
        EXPECT_EQ(refused.exit_code, 1) << refused.output;
        EXPECT_NE(refused.output.find("error 28364"), std::string::npos) << refused.output;
        EXPECT_FALSE(fs::exists(database));
    }
    testsupport::write_file(database, whole);
    const CommandRun with_new = vault(0, "ls", "new-password");
    EXPECT_EQ(with_new.exit_code, 0) << with_new.output;
    EXPECT_NE(with_new.output.find("\tone.txt\n"), std::string::npos) << with_new.output;
    const CommandRun with_old = vault(1, "ls");
    EXPECT_EQ(with_old.exit_code, 1) << with_old.output;
}

// The newest database of passwords damaged after a change the other copy missed: the store
// opens read-only and takes neither password, naming the damaged copy; nothing is
// overwritten, and once the bit is mended the new password opens the store.
TEST_F(VaultDamagedNewestTest, ADamagedNewestPasswordDatabaseLetsNoOlderPasswordIn) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    change_password_that_1_misses();
    const std::string database = store_file_path(container(0), authent_database_file_name());
    const std::string whole = flip_bit(database);
    const std::string damaged = testsupport::read_file(database);
    for (const char* password : {"password", "new-password"}) {
        SCOPED_TRACE(password);
        const CommandRun refused = vault(0, "ls", password);
        expect_passwords_replaced(refused);
        EXPECT_NE(refused.output.find("The newest copy of the store file " + authent_database_file_name() +
                                      ", in " + container(0) + ", is damaged"),
                  std::string::npos)
            << refused.output;
        EXPECT_EQ(testsupport::read_file(database), damaged);
    }
    testsupport::write_file(database, whole);
    expect_only_new_password_opens();
}

// A container that missed a put but took the password change after it: the new password
// opens the store read-only from it (the old one does not), with nothing of a refusal, for the
// account that wrote last and for another.
TEST_F(VaultCopyOrderTest, AReadOnlyOpeningTakesTheNewPasswordACopyBehindTook) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    const std::string catalog = coffer_catalog_file_name(FIRST_STORE_COFFER);
    // Container 1 misses the put, and its catalog stays behind through the password change.
    break_writes(1, catalog);
    put(0, "two.txt");
    change_password();
    healed();
    unplug(0);
    for (const auto& [settings, through] : accounts_after_0_left()) {
        SCOPED_TRACE(settings.empty() ? "the account that wrote last" : "another account");
        account = settings;
        const CommandRun with_new = vault(through, "ls --remove-unavailable", "new-password");
        EXPECT_EQ(with_new.exit_code, 0) << with_new.output;
        EXPECT_NE(with_new.output.find("read-only"), std::string::npos) << with_new.output;
        EXPECT_NE(with_new.output.find("\tone.txt\n"), std::string::npos) << with_new.output;
        EXPECT_EQ(with_new.output.find("error 28364"), std::string::npos) << with_new.output;
        expect_old_password_refused(through, " --remove-unavailable");
    }
    account.clear();
}

// A password change that the copy left missed: the old password no longer opens the store,
// not even read-only, and the refusal names the newer container, for the account that wrote
// last and for another (the copy's own record says what it missed); with it back, the new
// password opens the store and the old one is refused.
TEST_F(VaultCopyOrderTest, AReadOnlyOpeningTakesNoPasswordANewerCopyReplaced) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    change_password_that_1_misses();
    unplug(0);
    for (const auto& [settings, through] : accounts_after_0_left()) {
        SCOPED_TRACE(settings.empty() ? "the account that wrote last" : "another account");
        account = settings;
        for (const char* password : {"password", "new-password"}) {
            SCOPED_TRACE(password);
            const CommandRun refused = vault(through, "ls --remove-unavailable", password);
            expect_passwords_replaced(refused);
            EXPECT_EQ(refused.output.find("\tone.txt\n"), std::string::npos) << refused.output;
        }
    }
    account.clear();
    plug(0);
    expect_only_new_password_opens();
}

// The catalogs of every container stale (a put they all missed), so the put's pack file is
// the only copy of its bytes and no catalog names it: check --remove-unreferenced takes it
// out of the store without deleting a byte, names where each copy went, and the move it
// prints puts it back, after which the put is whole again.
TEST_F(VaultCopyOrderTest, RemoveUnreferencedKeepsTheOnlyCopyAndAMovePutsItBack) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    const std::string catalog = coffer_catalog_file_name(FIRST_STORE_COFFER);
    const std::string before = testsupport::read_file(store_file_path(container(0), catalog));
    testsupport::write_file(path("two.txt"), "two.txt text\n");
    const CommandRun put_two = vault(0, "put " + path("two.txt"));
    ASSERT_EQ(put_two.exit_code, 0) << put_two.output;
    const std::string pack = pack_file_name(put_id(put_two));
    const std::string pack_bytes = testsupport::read_file(store_file_path(container(0), pack));
    std::map<int, std::string> newer;
    for (int c : {0, 1}) {
        newer[c] = testsupport::read_file(store_file_path(container(c), catalog));
        testsupport::write_file(store_file_path(container(c), catalog), before);
    }

    const CommandRun checked = vault(0, "check --remove-unreferenced");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_NE(checked.output.find("unreferenced\t" + pack + "\nremoved\t1\n"), std::string::npos)
        << checked.output;
    for (int c : {0, 1}) {
        SCOPED_TRACE(c);
        const std::string from = store_file_path(container(c), pack);
        const std::string to = store_file_path(container(c) + "/" + UNREFERENCED_FOLDER_NAME, pack);
        EXPECT_NE(checked.output.find("set aside\t" + from + "\t" + to + "\n"), std::string::npos)
            << checked.output;
        EXPECT_NE(checked.output.find(" " + container(c) + "/" + UNREFERENCED_FOLDER_NAME), std::string::npos)
            << checked.output;
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(testsupport::read_file(to), pack_bytes);
    }
    EXPECT_NE(checked.output.find("\"mv SET_ASIDE_PATH FIRST_PATH\""), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find("\"ls -R"), std::string::npos) << checked.output;

    for (int c : {0, 1}) {
        fs::rename(store_file_path(container(c) + "/" + UNREFERENCED_FOLDER_NAME, pack),
                   store_file_path(container(c), pack));
        testsupport::write_file(store_file_path(container(c), catalog), newer[c]);
    }
    ASSERT_EQ(vault(0, "get /two.txt " + path("out")).exit_code, 0);
    EXPECT_EQ(testsupport::read_file(path("out/two.txt")), "two.txt text\n");
    const CommandRun clean = vault(1, "check --remove-unreferenced");
    EXPECT_EQ(clean.exit_code, 0) << clean.output;
    EXPECT_EQ(clean.output.find("unreferenced\t"), std::string::npos) << clean.output;
}

}  // namespace

namespace {

// Every pack file of the container, by name.
std::vector<std::string> pack_files(const std::string& container) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(container))
        if (entry.is_regular_file() && is_pack_file_name(entry.path().filename().string()))
            out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A container dropped while away by a writer that keeps no record (an older build, or
// another installation): every record says generation 1 and none names it, or the store has
// no record at all (then read by an account that remembers nothing of it). The other
// containers' catalogs no longer list it while its own lists them: named again, it is
// refused, its stale catalogs go nowhere, and the put made without it stays.
class VaultOlderWriterTest : public VaultCopyOrderTest, public testing::WithParamInterface<bool> {};

TEST_P(VaultOlderWriterTest, AContainerDroppedWithoutARecordIsKnownAsLeftByTheCatalogs) {
    const bool records = GetParam();
    for (int i : {1, 2}) ASSERT_EQ(vault(0, "containers add " + path("d" + std::to_string(i))).exit_code, 0);
    put(0, "one.txt");
    unplug(0);
    put(1, "two.txt", " --remove-unavailable");
    // The records as a writer that keeps none leaves them: as they were before the drop.
    const std::string identity = identity_in_record(1);
    ASSERT_FALSE(identity.empty());
    for (const std::string& folder :
         {container(1), container(2), path("away0") + "/" + CONTAINER_FOLDER_NAME}) {
        fs::remove(folder + "/" + COPY_RECORD_NAME);
        if (records)
            testsupport::write_file(folder + "/" + COPY_RECORD_NAME,
                                    "cofferette copy record 1\nstore " + identity + "\ngeneration 1\n");
    }
    if (!records) {
        fs::create_directories(path("other-account"));
        account = "COFFERETTE_CONFIG_DIR=" + path("other-account") + " ";
    }
    plug(0);
    const std::string old_catalog =
        testsupport::read_file(store_file_path(container(0), coffer_catalog_file_name(FIRST_STORE_COFFER)));
    const std::vector<std::string> packs = pack_files(container(1));

    refused_as_left(container(1) + ", " + container(2));
    EXPECT_EQ(
        testsupport::read_file(store_file_path(container(0), coffer_catalog_file_name(FIRST_STORE_COFFER))),
        old_catalog);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(listed(i, "one.txt"));
        EXPECT_TRUE(listed(i, "two.txt"));
    }
    const CommandRun checked = vault(1, "check --remove-unreferenced");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_EQ(checked.output.find("unreferenced\t"), std::string::npos) << checked.output;
    EXPECT_EQ(pack_files(container(1)), packs);
}

INSTANTIATE_TEST_SUITE_P(Records, VaultOlderWriterTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AllAtGenerationOne" : "None");
                         });

// A record whose `left` line names the live primary, while every catalog still lists it:
// the catalogs are believed, and the store opens through the primary as before.
TEST_F(VaultCopyOrderTest, ALeftLineThatTheCatalogsContradictLocksNoContainerOut) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    struct Case {
        const char* name;
        const char* primary_record;  // empty: none
        const char* left_generation;
    };
    const Case cases[] = {
        {"primary without a record", "", "1"},
        {"primary with an older record", "generation 1\n", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = "cofferette copy record 1\nstore 0123456789abcdef\n";
        fs::remove(container(0) + "/" + COPY_RECORD_NAME);
        if (*c.primary_record)
            testsupport::write_file(container(0) + "/" + COPY_RECORD_NAME, head + c.primary_record);
        testsupport::write_file(container(1) + "/" + COPY_RECORD_NAME,
                                head + "generation 1\nleft " + c.left_generation + " " + container(0) + "\n");
        const CommandRun run = vault(0, "ls");
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("\tone.txt\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("27383"), std::string::npos) << run.output;
    }
}

// A container whose own record holds the very generation at which the others' records say it
// left: it left at or after what it holds, so it is refused at a start and offered back
// as a container that left, never called a stranger's.
TEST_F(VaultCopyOrderTest, AContainerThatLeftAtItsOwnGenerationIsOfferedBackNotCalledAStranger) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    unplug(0);
    put(1, "two.txt", " --remove-unavailable");
    plug(0);
    const std::string record = testsupport::read_file(container(1) + "/" + COPY_RECORD_NAME);
    const size_t left = record.find("left ");
    ASSERT_NE(left, std::string::npos) << record;
    const std::string generation = record.substr(left + 5, record.find(' ', left + 5) - left - 5);
    testsupport::write_file(container(0) + "/" + COPY_RECORD_NAME,
                            record.substr(0, record.find("generation ")) + "generation " + generation + "\n");

    const CommandRun named = vault(0, "ls");
    EXPECT_EQ(named.exit_code, 1) << named.output;
    EXPECT_NE(named.output.find("error 27383"), std::string::npos) << named.output;
    const CommandRun asked = vault(1, "containers add " + path("d0"));
    EXPECT_EQ(asked.exit_code, 1) << asked.output;
    EXPECT_NE(asked.output.find(tr_format(TEXT_CONTAINER_LEFT_REUSE, container(0))), std::string::npos)
        << asked.output;
    EXPECT_NE(asked.output.find("--reuse"), std::string::npos) << asked.output;
    EXPECT_EQ(asked.output.find("16211"), std::string::npos) << asked.output;
    EXPECT_TRUE(listed(1, "two.txt"));
}

}  // namespace

namespace {

// A record crafted into a copy that missed a password change and a put. One that claims
// the copy is newest while the others hold newer store files is not believed: the store
// opens read-only and says that the copies disagree. One of another store, or with a line
// said twice, counts as none: that copy is behind and is repaired. Either way the new
// password and the later put stay in force, and no pack file goes.
struct CraftedRecord {
    const char* name;
    const char* lines;  // after the header; ID stands for the store's identity
    bool disagree;
};

void PrintTo(const CraftedRecord& c, std::ostream* out) {
    *out << c.name;
}

class VaultCraftedRecordTest : public VaultCopyOrderTest,
                               public testing::WithParamInterface<CraftedRecord> {};

TEST_P(VaultCraftedRecordTest, ACraftedRecordNeverRollsTheStoreBack) {
    const CraftedRecord& c = GetParam();
    for (int i : {1, 2}) ASSERT_EQ(vault(0, "containers add " + path("d" + std::to_string(i))).exit_code, 0);
    put(0, "one.txt");
    break_writes(1, authent_database_file_name());
    change_password();
    healed();
    break_writes(1, coffer_catalog_file_name(FIRST_STORE_COFFER));
    testsupport::write_file(path("two.txt"), "two\n");
    const CommandRun put_two = vault(0, "put " + path("two.txt"), "new-password");
    ASSERT_EQ(put_two.exit_code, 0) << put_two.output;
    healed();

    const std::string identity = identity_in_record(0);
    ASSERT_FALSE(identity.empty());
    std::string lines = c.lines;
    if (const size_t at = lines.find("ID"); at != std::string::npos) lines.replace(at, 2, identity);
    testsupport::write_file(container(1) + "/" + COPY_RECORD_NAME, "cofferette copy record 1\n" + lines);
    const std::vector<std::string> packs = pack_files(container(0));

    const CommandRun opened = vault(0, "ls", "new-password");
    EXPECT_EQ(opened.exit_code, 0) << opened.output;
    EXPECT_NE(opened.output.find("\ttwo.txt\n"), std::string::npos) << opened.output;
    EXPECT_EQ(opened.output.find("The copies of the store disagree: the record in " + container(1)) !=
                  std::string::npos,
              c.disagree)
        << opened.output;
    const CommandRun old_password = vault(0, "ls");
    EXPECT_EQ(old_password.exit_code, 1) << old_password.output;
    testsupport::write_file(path("three.txt"), "three\n");
    const CommandRun more = vault(0, "put " + path("three.txt"), "new-password");
    if (c.disagree) {
        // Refused for what it is, not for a newest container that is away, and told the way out.
        EXPECT_EQ(more.exit_code, 1) << more.output;
        EXPECT_NE(more.output.find("error 28321"), std::string::npos) << more.output;
        EXPECT_NE(opened.output.find("disconnect that folder"), std::string::npos) << opened.output;
    } else {
        EXPECT_EQ(more.exit_code, 0) << more.output;
    }
    // A start through the copy whose record is not believed is read-only too.
    for (int i : {0, 1, 2}) {
        SCOPED_TRACE(i);
        if (c.disagree && i == 1) {
            EXPECT_NE(vault(i, "ls", "new-password").output.find("disagree"), std::string::npos);
            continue;
        }
        const CommandRun with_new = vault(i, "ls", "new-password");
        EXPECT_EQ(with_new.exit_code, 0) << with_new.output;
        EXPECT_NE(with_new.output.find("\ttwo.txt\n"), std::string::npos) << with_new.output;
    }
    const std::vector<std::string> after = pack_files(container(0));
    EXPECT_TRUE(std::includes(after.begin(), after.end(), packs.begin(), packs.end()));
    if (!c.disagree) return;
    // That way out: without the copy whose record claims too much the store opens
    // writable, and the others go on.
    unplug(1);
    const CommandRun without = vault(0, "put " + path("three.txt") + " --remove-unavailable", "new-password");
    EXPECT_EQ(without.exit_code, 0) << without.output;
    plug(1);
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        const CommandRun run = vault(i, "ls", "new-password");
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("\tthree.txt\n"), std::string::npos) << run.output;
    }
}

const CraftedRecord CRAFTED_RECORDS[] = {
    {"NewerGeneration", "store ID\ngeneration 5\n", true},
    {"TheBound", "store ID\ngeneration 999999999999999999\n", true},
    {"AnotherStore", "store 0123456789abcdef\ngeneration 5\n", false},
    {"GenerationTwice", "store ID\ngeneration 1\ngeneration 5\n", false},
};

// A copy that took neither the password change nor the put, and whose record claims it is
// the newest: opened through it, the store is read-only from its files, and its replaced
// password opens nothing, for any account; the refusal names the copy with the newer one.
TEST_F(VaultCopyOrderTest, ACopyClaimingToBeNewestLetsNoReplacedPasswordIn) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    for (const auto& entry : fs::recursive_directory_iterator(container(1)))
        if (entry.is_regular_file() && entry.path().filename() != COPY_RECORD_NAME)
            break_writes(1, entry.path().filename().string());
    ASSERT_EQ(vault(0, "passwd --new-password-file " + path("new-password")).exit_code, 0);
    testsupport::write_file(path("two.txt"), "two\n");
    const CommandRun put_two = vault(0, "put " + path("two.txt"), "new-password");
    healed();
    ASSERT_EQ(put_two.exit_code, 0) << put_two.output;
    const std::string own = testsupport::read_file(container(0) + "/" + COPY_RECORD_NAME);
    ASSERT_NE(own.find("store "), std::string::npos) << own;
    testsupport::write_file(
        container(1) + "/" + COPY_RECORD_NAME,
        "cofferette copy record 1\nstore " + own.substr(own.find("store ") + 6, 16) + "\ngeneration 5\n");

    for (const std::string& settings :
         {std::string(), "COFFERETTE_CONFIG_DIR=" + path("other-account") + " "}) {
        SCOPED_TRACE(settings);
        account = settings;
        const CommandRun stale = vault(1, "ls");
        EXPECT_EQ(stale.exit_code, 1) << stale.output;
        EXPECT_NE(stale.output.find(tr_format(TEXT_PASSWORDS_REPLACED, container(0))), std::string::npos)
            << stale.output;
    }
    account.clear();
    // Through the copy that holds the newer passwords the store still opens, read-only.
    const CommandRun newer = vault(0, "ls", "new-password");
    EXPECT_EQ(newer.exit_code, 0) << newer.output;
    EXPECT_NE(newer.output.find("\ttwo.txt\n"), std::string::npos) << newer.output;
}

INSTANTIATE_TEST_SUITE_P(Records, VaultCraftedRecordTest, testing::ValuesIn(CRAFTED_RECORDS),
                         [](const testing::TestParamInfo<CraftedRecord>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A copy that missed a put, opened while the copy that took it is away, by the account that
// wrote last or by another (its own settings, so it remembers nothing of this store): the
// same read-only opening and the same note for both, and nothing is written. Once the newer
// copy is back, every put reported done is there, and no pack file went.
TEST_F(VaultCopyOrderTest, ACopyBehindOpensReadOnlyForEveryAccount) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    break_writes(1, store_catalog_file_name());
    break_writes(1, coffer_catalog_file_name(FIRST_STORE_COFFER));
    put(0, "two.txt");
    healed();
    const std::vector<std::string> packs = pack_files(container(0));
    unplug(0);
    fs::create_directories(path("other-account"));
    const std::string other = "COFFERETTE_CONFIG_DIR=" + path("other-account") + " ";
    const std::string before =
        testsupport::read_file(store_file_path(container(1), store_catalog_file_name()));
    testsupport::write_file(path("three.txt"), "three\n");
    for (const std::string& settings : {std::string(), other}) {
        SCOPED_TRACE(settings.empty() ? "the account that wrote last" : "another account");
        account = settings;
        const CommandRun refused = vault(1, "put " + path("three.txt") + " --remove-unavailable");
        EXPECT_EQ(refused.exit_code, 1) << refused.output;
        EXPECT_NE(
            refused.output.find("The newest copy of the store, in " + container(0) + ", is not available"),
            std::string::npos)
            << refused.output;
        EXPECT_NE(refused.output.find("error 27385"), std::string::npos) << refused.output;
        EXPECT_EQ(testsupport::read_file(store_file_path(container(1), store_catalog_file_name())), before);
    }
    plug(0);
    account.clear();
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(listed(i, "one.txt"));
        EXPECT_TRUE(listed(i, "two.txt"));
    }
    const CommandRun checked = vault(0, "check");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_EQ(pack_files(container(0)), packs);
}

}  // namespace

namespace {

// Honest ways in which one copy's store files get other stamps than another's: copies made
// by adding a container or by the start's repair, a disk whose file system keeps times in
// whole 2 seconds (FAT), and a copy the user put back from a backup of its folder with a
// plain `cp -r` (every file stamped with the time of the copy). None is a disagreement:
// the store opens writable through either container, and what was put stays. The copy that
// misses a put makes the records tell the copies apart.
enum class Restamp { None, TwoSecondDisk, CopiedBack };

struct HonestCase {
    const char* name;
    bool added_later;  // d1 joins after the first put, else at once
    bool missed_put;   // d1 misses the second put: behind by the records, repaired at the start
    Restamp restamp;   // what happens to the stamps before that start (TwoSecondDisk: d0's)
};

void PrintTo(const HonestCase& c, std::ostream* out) {
    *out << c.name;
}

// Every file under the folder gets the stamp that `change` makes of its own.
template <class Change>
void restamp_files(const std::string& folder, Change change) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        struct stat st;
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        const struct timespec times[2] = {st.st_atim, change(st.st_mtim)};
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
    }
}

class VaultHonestStampsTest : public VaultCopyOrderTest, public testing::WithParamInterface<HonestCase> {};

TEST_P(VaultHonestStampsTest, HonestCopiesNeverDisagree) {
    const HonestCase& c = GetParam();
    const auto add_d1 = [&] { ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0); };
    if (!c.added_later) add_d1();
    put(0, "one.txt");
    if (c.added_later) add_d1();
    if (c.restamp == Restamp::CopiedBack) fs::copy(container(1), path("backup"), fs::copy_options::recursive);
    if (c.missed_put) break_writes(1, coffer_catalog_file_name(FIRST_STORE_COFFER));
    put(0, "two.txt");
    healed();
    switch (c.restamp) {
        case Restamp::None:
            break;
        case Restamp::TwoSecondDisk:
            restamp_files(container(0), [](struct timespec t) {
                return timespec{t.tv_sec - t.tv_sec % 2, 0};
            });
            break;
        case Restamp::CopiedBack:
            fs::remove_all(container(1));
            fs::copy(path("backup"), container(1), fs::copy_options::recursive);
            restamp_files(container(1), [](struct timespec) { return timespec{0, UTIME_NOW}; });
            break;
    }

    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const CommandRun run = vault(i, "ls");
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(run.output.find("disagree"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\ttwo.txt\n"), std::string::npos) << run.output;
        put(i, "three" + std::to_string(i) + ".txt");
    }
    const CommandRun checked = vault(1, "check");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(listed(i, "three0.txt"));
        EXPECT_TRUE(listed(i, "three1.txt"));
    }
}

const HonestCase HONEST_CASES[] = {
    {"AddedLater", true, false, Restamp::None},
    {"RepairedAtStart", false, true, Restamp::None},
    {"AddedLaterAndRepaired", true, true, Restamp::None},
    {"TwoSecondDisk", false, true, Restamp::TwoSecondDisk},
    {"CopiedBackWithNewStamps", true, true, Restamp::CopiedBack},
};

INSTANTIATE_TEST_SUITE_P(Cases, VaultHonestStampsTest, testing::ValuesIn(HONEST_CASES),
                         [](const testing::TestParamInfo<HonestCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// The id that an `ls` line gives the pack of that name; empty when none does.
std::string pack_id_in(const std::string& listing, const std::string& name) {
    const size_t end = listing.find("\t" + name + "\n");
    if (end == std::string::npos) return {};
    const size_t line = listing.rfind('\n', end);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    const size_t tab = listing.find('\t', start);
    return listing.substr(tab + 1, listing.find('\t', tab + 1) - tab - 1);
}

// A copy that missed a put whole (catalogs and pack), opened by another account while the
// copy that took it is away, with the loss accepted: the next put takes no id that the
// newer copy already gave, so when that copy comes back its pack keeps its bytes.
TEST_F(VaultCopyOrderTest, AnAcceptedLossTakesNoIdTheNewerCopyGave) {
    ASSERT_EQ(vault(0, "containers add " + path("d1")).exit_code, 0);
    put(0, "one.txt");
    break_writes(1, store_catalog_file_name());
    break_writes(1, coffer_catalog_file_name(FIRST_STORE_COFFER));
    testsupport::write_file(path("two.txt"), "two\n");
    const CommandRun put_two = vault(0, "put " + path("two.txt"));
    ASSERT_EQ(put_two.exit_code, 0) << put_two.output;
    healed();
    // "put <id> /two.txt"
    const size_t at = put_two.output.find("put\t");
    ASSERT_NE(at, std::string::npos) << put_two.output;
    const std::string two = put_two.output.substr(at + 4, put_two.output.find('\t', at + 4) - at - 4);
    // That copy's disk failed for the pack too.
    ASSERT_TRUE(fs::remove(store_file_path(container(1), pack_file_name(two))));
    const std::string two_bytes = testsupport::read_file(store_file_path(container(0), pack_file_name(two)));
    unplug(0);

    fs::create_directories(path("other-account"));
    account = "COFFERETTE_CONFIG_DIR=" + path("other-account") + " ";
    put(1, "three.txt", " --remove-unavailable --accept-loss");
    const std::string three = pack_id_in(vault(1, "ls").output, "three.txt");
    ASSERT_FALSE(three.empty());
    EXPECT_NE(three, two);
    plug(0);
    const CommandRun back = vault(1, "containers add " + path("d0") + " --reuse");
    EXPECT_EQ(back.exit_code, 0) << back.output;
    EXPECT_EQ(testsupport::read_file(store_file_path(container(0), pack_file_name(two))), two_bytes);
    ASSERT_EQ(vault(1, "get /three.txt " + path("out")).exit_code, 0);
    EXPECT_EQ(testsupport::read_file(path("out/three.txt")), "three.txt text\n");
}

}  // namespace
