// The first store: three containers, each with the key file and the first catalog, the
// catalog's key stamp checked with openssl against the key the user's key file holds; and
// the export of key files.
#include "client/first_store.h"
#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/new_store_folders.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/setup_checks.h"
#include "client/store_start.h"
#include "client/write_checks.h"
#include "codec/document_file.h"
#include "codec/key_file.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/text_table.h"
#include "core/xml_nodes.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class FirstStoreTest : public testsupport::VaultFixture {
protected:
    FirstStoreTest() { containers = 3; }
    std::string store_file(int i, const std::string& name) {
        return container(i) + "/" + store_file_folder(name) + "/" + name;
    }
};

TEST_F(FirstStoreTest, EveryContainerHoldsTheKeyFileAndTheStampedCatalog) {
    EXPECT_EQ(primary, container(0));
    char key[33] = "";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string key_file = store_file(i, user_key_file_name("alice"));
        ASSERT_TRUE(fs::exists(key_file));
        ASSERT_EQ(read_key_file("Cofferette", key_file, testsupport::VAULT_PASSWORD, key, sizeof key), 0);
        EXPECT_NE(read_key_file("Cofferette", key_file, "wrong-pass", key + 0, sizeof key), 0);
        ASSERT_EQ(read_key_file("Cofferette", key_file, testsupport::VAULT_PASSWORD, key, sizeof key), 0);
        xml catalog;
        ASSERT_EQ(xml_load_from_encrypted_file(
                      catalog, nullptr, store_file(i, coffer_catalog_file_name(FIRST_STORE_COFFER)).c_str(),
                      "coffer_catalog", nullptr),
                  0);
        const std::string stamp = xml_nodes::child_text(catalog.root(), "coffer_key_stamp");
        EXPECT_EQ(stamp,
                  testsupport::run_openssl(root(), "base64 -A",
                                           testsupport::run_openssl(root(), "dgst -sha1 -binary",
                                                                    std::string(key) + "/Cofferette")));
    }
    // The key the client was given at login is the one in the key files.
    char held[33] = "";
    ASSERT_EQ(DataMan::get_coffer_key(held, sizeof held), 0);
    EXPECT_STREQ(held, key);
    // The password is nowhere in the containers in the clear.
    for (const auto& e : fs::recursive_directory_iterator(path("disk0"))) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(testsupport::read_file(e.path()).find(testsupport::VAULT_PASSWORD), std::string::npos)
            << e.path();
    }
}

TEST_F(FirstStoreTest, ExportedKeyFileGoesIntoAFolderOrToTheNamedFile) {
    char key[33];
    ASSERT_EQ(DataMan::get_coffer_key(key, sizeof key), 0);
    fs::create_directories(path("export"));
    ASSERT_EQ(DataMan::export_key_file("Cofferette", path("export"), Secret(key), Secret("export-pw")), 0);
    char back[33] = "";
    EXPECT_EQ(
        read_key_file("Cofferette", path("export/Cofferette.CofferetteKey"), "export-pw", back, sizeof back),
        0);
    EXPECT_STREQ(back, key);
    ASSERT_EQ(
        DataMan::export_key_file("Cofferette", path("export/mine.key"), Secret(key), Secret("export-pw")), 0);
    EXPECT_TRUE(fs::exists(path("export/mine.key")));
    // A dot in a folder name does not make the folder a file.
    fs::create_directories(path("v1.0/keys"));
    ASSERT_EQ(DataMan::export_key_file("Cofferette", path("v1.0/keys"), Secret(key), Secret("export-pw")), 0);
    EXPECT_TRUE(fs::exists(path("v1.0/keys/Cofferette.CofferetteKey")));

    recorder->clear();
    EXPECT_EQ(DataMan::export_key_file("Cofferette", path("export"), Secret("short"), Secret("export-pw")),
              1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(DataMan::export_key_file("", path("export"), Secret(key), Secret("export-pw")), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    // A login name that is no file name is refused, never made a path.
    EXPECT_EQ(DataMan::export_key_file("../up", path("export"), Secret(key), Secret("export-pw")), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_FALSE(fs::exists(path("up.CofferetteKey")));
    ASSERT_EQ(recorder->shown().size(), 3u);
    for (const auto& m : recorder->shown()) EXPECT_EQ(m.text_id, ERR_FAILED);
}

TEST(FirstStoreArguments, RefusesWhatCannotMakeAStore) {
    FirstStoreSettings s;
    s.name = "A";
    s.login_name = "alice";
    s.password.assign("alicepass1");
    std::string primary;
    EXPECT_EQ(create_first_store(s, primary), 1);  // no folder
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    s.folders = {"/a", "/b", "/c", "/d"};
    EXPECT_EQ(create_first_store(s, primary), 1);
    EXPECT_TRUE(primary.empty());
}

TEST_F(FirstStoreTest, TheFirstUserMayWritePacksAnywhere) {
    ASSERT_EQ(DataMan::select_cur_dir(""), 0);
    ASSERT_EQ(DataMan::open_cur_dir(), 0);
    EXPECT_TRUE(DataMan::may_write_folder(std::string()));
    EXPECT_EQ(DataMan::text_at(DataMan::BM_RIGHTS, "rights/user_rights/coffer_right"), "w");
}

// The one rule of every password that is set, in every front end: 6 to 16 characters,
// each an ASCII letter or digit. Length is judged first (a letter of several bytes counting
// as one), so a refusal names the piece that is wrong.
TEST(PasswordRule, SixToSixteenLettersAndDigits) {
    auto repeat = [](const std::string& letter, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += letter;
        return out;
    };
    const struct {
        std::string password;
        int code;
    } cases[] = {
        {"", TEXT_PASSWORD_TOO_SHORT},
        {"five5", TEXT_PASSWORD_TOO_SHORT},
        {repeat("\xC3\xA9", 5), TEXT_PASSWORD_TOO_SHORT},
        {"sixsix", 0},
        {"Abc123xyZ", 0},
        {"0123456789", 0},
        {repeat("p", 16), 0},
        {repeat("p", 17), TEXT_PASSWORD_TOO_LONG},
        {repeat("\xC3\xA9", 17), TEXT_PASSWORD_TOO_LONG},
        {std::string("abcdef\0gh", 9), TEXT_PASSWORD_TOO_LONG},
        // What the command line took before and the desktop's fields never let through.
        {"Desk-Pass7", TEXT_PASSWORD_CHARACTERS},
        {"with space", TEXT_PASSWORD_CHARACTERS},
        {"tab\tpass1", TEXT_PASSWORD_CHARACTERS},
        {"under_score", TEXT_PASSWORD_CHARACTERS},
        {repeat("\xC3\xA9", 6), TEXT_PASSWORD_CHARACTERS},
        {"caf\xC3\xA9"
         "123",
         TEXT_PASSWORD_CHARACTERS},
        {repeat("\xE2\x82\xAC", 16), TEXT_PASSWORD_CHARACTERS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        set_last_error(0);
        EXPECT_EQ(check_new_password(c.password), c.code ? 1 : 0);
        EXPECT_EQ(get_last_error(), c.code);
    }
    EXPECT_EQ(check_password_fits("abc"), 0);
    EXPECT_EQ(check_password_fits("Desk-Pass7"), 0);
    register_text_table();
    EXPECT_EQ(password_rule_message(TEXT_PASSWORD_TOO_LONG),
              "Your password may be at most 16 characters long.");
    EXPECT_EQ(password_rule_message(TEXT_PASSWORD_TOO_SHORT),
              "Your password has to be at least 6 characters long.");
    EXPECT_EQ(password_rule_message(TEXT_PASSWORD_CHARACTERS),
              "Your password may contain only digits (0-9) and letters of the English alphabet (A-Z, a-z).");
}

// A password set before the rule may hold any character but a control character: the
// desktop's login field lets those through.
TEST(PasswordRule, ExistingPasswordsKeepEveryCharacterButControls) {
    for (char32_t c : {U'a', U'Z', U'7', U'-', U' ', U'_', U'!', U'~', U'\u00e9', U'\u20ac', U'\U0001F600'})
        EXPECT_TRUE(is_existing_password_character(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'\0', U'\t', U'\n', U'\r', U'\x1b', U'\x7f', U'\u0085'})
        EXPECT_FALSE(is_existing_password_character(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'a', U'z', U'A', U'Z', U'0', U'9'}) EXPECT_TRUE(is_new_password_character(c));
    for (char32_t c : {U'-', U' ', U'_', U'\u00e9', U'\t'}) EXPECT_FALSE(is_new_password_character(c));
}

// The setup's field rules, shared by the setup dialog and the command line.
TEST(SetupChecks, NameLoginAndContainerCount) {
    const struct {
        const char* what;
        int result;
        int code;
    } cases[] = {
        {"", check_holder_name(""), TEXT_NAME_MANDATORY},
        {"40 bytes", check_holder_name(std::string(40, 'n')), 0},
        {"41 bytes", check_holder_name(std::string(41, 'n')), ERR_BUFFER_LENGTH},
        {"no login", check_login_name(""), TEXT_LOGIN_MANDATORY},
        {"a_b_9", check_login_name("a_b_9"), 0},
        {"16 letters", check_login_name(std::string(16, 'a')), 0},
        {"17 letters", check_login_name(std::string(17, 'a')), TEXT_ILLEGAL_LOGIN},
        {"admin", check_login_name("admin"), TEXT_ILLEGAL_LOGIN},
        {"a__b", check_login_name("a__b"), TEXT_ILLEGAL_LOGIN},
        {"Alice", check_login_name("Alice"), TEXT_ILLEGAL_LOGIN},
        {"al.ice", check_login_name("al.ice"), TEXT_ILLEGAL_LOGIN},
        {"no folder", check_container_count({}), TEXT_MAIN_CONTAINER_MANDATORY},
        {"three folders", check_container_count({"/a", "/b", "/c"}), 0},
        {"four folders", check_container_count({"/a", "/b", "/c", "/d"}), ERR_BAD_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.code ? 1 : 0);
    }
    set_last_error(0);
    EXPECT_EQ(check_login_name("a__b"), 1);
    EXPECT_EQ(get_last_error(), TEXT_ILLEGAL_LOGIN);
}

// A folder that already holds a container is refused, naming which one and whether it is
// the main folder.
TEST_F(FirstStoreTest, FoldersHoldingAContainerAreRefused) {
    fs::create_directories(path("fresh0"));
    fs::create_directories(path("fresh1"));
    int refused = 7;
    EXPECT_EQ(check_no_existing_container({path("fresh0"), path("fresh1")}, refused), 0);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(check_no_existing_container({path("disk0"), path("fresh0")}, refused), 1);
    EXPECT_EQ(get_last_error(), TEXT_FOLDER_UNUSABLE);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(check_no_existing_container({path("fresh0"), path("fresh1"), path("disk2")}, refused), 1);
    EXPECT_EQ(get_last_error(), TEXT_SECONDARY_HAS_CONTAINER);
    EXPECT_EQ(refused, 2);
}

TEST(AbsoluteFolder, RelativeFoldersAreTakenFromTheCurrentFolder) {
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    const std::string cwd = here;
    EXPECT_EQ(absolute_folder("d0"), cwd + "/d0");
    EXPECT_EQ(absolute_folder("./a/./b/../c/"), cwd + "/a/c");
    EXPECT_EQ(absolute_folder("/x//y/./z/.."), "/x/y");
    EXPECT_EQ(absolute_folder("/.."), "/");
    EXPECT_EQ(absolute_folder(""), "");
}

class FirstStoreRefusalTest : public testsupport::TempDirTest {
protected:
    FirstStoreSettings settings(std::vector<std::string> folders) {
        FirstStoreSettings s;
        s.name = "Alice";
        s.login_name = "alice";
        s.password.assign("alicepass1");
        s.folders = std::move(folders);
        s.home_dir = path("tmp/Cofferette");
        return s;
    }
    // No container, no home: the refusal made nothing.
    void expect_nothing_made() {
        for (const auto& e : fs::recursive_directory_iterator(root()))
            EXPECT_NE(e.path().filename(), CONTAINER_FOLDER_NAME) << e.path();
        EXPECT_FALSE(fs::exists(path("tmp/Cofferette")));
    }
};

// One folder given twice (under any spelling or through a link), a folder inside another,
// or a container in the engine's home would make one copy count as two; removing either
// would delete the only store.
TEST_F(FirstStoreRefusalTest, FoldersOfOnePlaceMakeNoStore) {
    fs::create_directories(path("d0/sub"));
    fs::create_directory_symlink(path("d0"), path("link"));
    const struct {
        const char* what;
        std::vector<std::string> folders;
        int refused;
        int reason;
    } cases[] = {
        {"the same folder twice", {path("d0"), path("d0")}, 1, TEXT_FOLDER_GIVEN_TWICE},
        {"a trailing slash", {path("d0"), path("d0/")}, 1, TEXT_FOLDER_GIVEN_TWICE},
        {"a dot step", {path("d0"), path("d0/./")}, 1, TEXT_FOLDER_GIVEN_TWICE},
        {"a dot-dot step", {path("d0/sub/.."), path("d1"), path("d0")}, 2, TEXT_FOLDER_GIVEN_TWICE},
        {"through a link", {path("d0"), path("d1"), path("link")}, 2, TEXT_FOLDER_GIVEN_TWICE},
        {"inside the first container",
         {path("d0"), path("d0") + "/" + CONTAINER_FOLDER_NAME},
         1,
         TEXT_FOLDER_INSIDE_CONTAINER},
        {"around the home", {path("tmp/Cofferette")}, 0, TEXT_FOLDER_UNUSABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> containers;
        int refused = -1;
        set_last_error(0);
        EXPECT_EQ(new_store_containers(c.folders, path("tmp/Cofferette"), containers, refused), 1);
        EXPECT_EQ(get_last_error(), c.reason);
        EXPECT_EQ(refused, c.refused);
        EXPECT_TRUE(containers.empty());

        std::string primary;
        set_last_error(0);
        EXPECT_EQ(create_first_store(settings(c.folders), primary), 1);
        EXPECT_EQ(get_last_error(), c.reason);
        EXPECT_TRUE(primary.empty());
        expect_nothing_made();
    }
    std::vector<std::string> containers;
    int refused = -1;
    ASSERT_EQ(new_store_containers({path("d0"), path("d0/sub")}, path("tmp/Cofferette"), containers, refused),
              0);
    EXPECT_EQ(containers, (std::vector<std::string>{path("d0") + "/" + CONTAINER_FOLDER_NAME,
                                                    path("d0/sub") + "/" + CONTAINER_FOLDER_NAME}));
}

TEST_F(FirstStoreRefusalTest, APasswordOutsideTheRuleMakesNoStore) {
    const std::pair<const char*, int> cases[] = {{"five5", TEXT_PASSWORD_TOO_SHORT},
                                                 {"seventeen-chars-x", TEXT_PASSWORD_TOO_LONG},
                                                 {"Desk-Pass7", TEXT_PASSWORD_CHARACTERS}};
    for (const auto& [password, code] : cases) {
        SCOPED_TRACE(password);
        FirstStoreSettings s = settings({path("d0")});
        s.password.assign(password);
        std::string primary;
        EXPECT_EQ(create_first_store(s, primary), 1);
        EXPECT_EQ(get_last_error(), code);
        expect_nothing_made();
        EXPECT_FALSE(fs::exists(path("d0")));
    }
}

// "admin" would be an administrator who may not write a pack: no such first store is made.
class FirstStoreAdminTest : public testsupport::TempDirTest {};

TEST_F(FirstStoreAdminTest, AdminAsLoginNameMakesNoStore) {
    FirstStoreSettings s;
    s.name = "A";
    s.login_name = "admin";
    s.password.assign("admin-pass");
    s.folders = {path("disk0")};
    s.home_dir = path("tmp/Cofferette");
    std::string primary;
    EXPECT_EQ(create_first_store(s, primary), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(primary.empty());
    EXPECT_FALSE(fs::exists(path("disk0") + "/" + CONTAINER_FOLDER_NAME));
}

// Start-up finds the store by the folder the user picked or the container itself, reads
// the holder's name, and names the file that is missing or the container whose files
// cannot be read.
TEST_F(FirstStoreTest, StartUpChecksNameTheMissingFileAndReadTheHolder) {
    EXPECT_EQ(container_folder(path("disk0")), primary);
    EXPECT_EQ(container_folder(primary), primary);
    EXPECT_EQ(container_folder(path("elsewhere")), path("elsewhere"));
    std::string holder, subject;
    ASSERT_EQ(check_store_files(primary, holder, subject), 0);
    EXPECT_EQ(holder, testsupport::VAULT_USER_NAME);
    EXPECT_EQ(subject, "");

    // A file missing or unreadable in the primary is read from a copy; only one that no
    // container gives is refused.
    const std::string coffer = store_file(0, coffer_catalog_file_name(FIRST_STORE_COFFER));
    fs::rename(coffer, coffer + ".away");
    EXPECT_EQ(check_store_files(primary, holder, subject), 0);
    for (int i = 1; i < 3; ++i) fs::remove(store_file(i, coffer_catalog_file_name(FIRST_STORE_COFFER)));
    EXPECT_EQ(check_store_files(primary, holder, subject), 1);
    EXPECT_EQ(get_last_error(), TEXT_REQUIRED_FILE_MISSING);
    EXPECT_EQ(subject, coffer);
    fs::rename(coffer + ".away", coffer);

    for (int i = 0; i < 3; ++i)
        testsupport::write_file(store_file(i, authent_database_file_name()), "not a database");
    EXPECT_EQ(check_store_files(primary, holder, subject), 1);
    EXPECT_EQ(get_last_error(), TEXT_REQUIRED_FILE_MISSING);
    EXPECT_EQ(subject, primary);
    EXPECT_EQ(check_store_files(path("elsewhere"), holder, subject), 1);
    EXPECT_EQ(subject, store_file_path(path("elsewhere"), store_catalog_file_name()));
}

}  // namespace

// Taking over an existing container: only a store whose files this login's password opens.
TEST_F(FirstStoreTest, TakeoverNeedsTheWholeStoreOfThisLogin) {
    const struct {
        const char* login;
        const char* password;
        int refusal;
    } cases[] = {
        {"alice", testsupport::VAULT_PASSWORD, 0},
        {"alice", "wrongpw1", TEXT_CONTAINER_NOT_YOURS},             // the key file does not open
        {"bob", testsupport::VAULT_PASSWORD, TEXT_FOLDER_UNUSABLE},  // no key file of this login
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login + std::string("/") + c.password);
        const int rc = check_container_takeover(container(1), c.login, Secret(c.password));
        EXPECT_EQ(rc, c.refusal ? 1 : 0);
        if (c.refusal) {
            EXPECT_EQ(get_last_error(), c.refusal);
        }
    }
    fs::create_directories(path("empty"));
    EXPECT_EQ(check_container_takeover(path("empty"), "alice", Secret(testsupport::VAULT_PASSWORD)), 1);
    EXPECT_EQ(get_last_error(), TEXT_FOLDER_UNUSABLE);
    // A store file that does not decrypt is no store of this user's.
    const std::string catalog = store_file(1, store_catalog_file_name());
    fs::resize_file(catalog, fs::file_size(catalog) / 2);
    EXPECT_EQ(check_container_takeover(container(1), "alice", Secret(testsupport::VAULT_PASSWORD)), 1);
    EXPECT_EQ(get_last_error(), TEXT_CONTAINER_NOT_YOURS);
}

// The write probe makes what is missing, writes a file into each container folder and leaves
// the disk as it found it, also when one folder fails.
TEST_F(FirstStoreTest, WriteProbeLeavesNothingBehind) {
    int refused = -1;
    const std::vector<std::string> fresh = {path("new/a/") + CONTAINER_FOLDER_NAME, container_in(path("b"))};
    ASSERT_EQ(probe_container_folders(fresh, refused), 0) << get_last_error();
    EXPECT_FALSE(fs::exists(path("new")));
    EXPECT_FALSE(fs::exists(path("b")));

    std::ofstream(path("plain")) << "x";
    const struct {
        std::vector<std::string> containers;
        int refused;
    } cases[] = {
        {{container_in(path("c")), container_in(path("c"))}, 1},      // one place twice
        {{container_in(path("d")), container_in(path("plain"))}, 1},  // under a file
        {{container_in(path("plain/e"))}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.containers.back());
        EXPECT_EQ(probe_container_folders(c.containers, refused), 1);
        EXPECT_EQ(get_last_error(), TEXT_FOLDER_NOT_WRITABLE);
        EXPECT_EQ(refused, c.refused);
        EXPECT_FALSE(fs::exists(path("c")));
        EXPECT_FALSE(fs::exists(path("d")));
    }
    // An existing container keeps everything it holds; only the probe file goes.
    const auto before = std::distance(fs::recursive_directory_iterator(container(0)), {});
    ASSERT_EQ(probe_container_folders({container(0)}, refused), 0);
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(container(0)), {}), before);
}
